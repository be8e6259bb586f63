#pragma once
// What the commands of the upgrade wizard do, without the window: extract
// rebuilds the script catalogue, the two batch commands run batches J and K
// of version 8.520 against the account database, and each tells the operator
// the outcome through the message seam. The window wires its buttons to
// these and its labels and progress bar to the runner's signals.

#include "upgradebatch.h"

#include <QObject>

class UpgradeWizard : public QObject
{
    Q_OBJECT

public:
    explicit UpgradeWizard(AppState &app, UpgradeSettings settings = {}, QObject *parent = nullptr);

    const UpgradeSettings &settings() const { return m_settings; }
    // The runner of the batch commands; connect to its signals for the step
    // in progress and the progress bar.
    UpgradeBatchRunner &runner() { return m_runner; }

    // cmdSQL "提取": rebuilds the catalogue, then "脚本提取完毕" (kind 1); a
    // failure is shown as an error (kind 4) with its description. True when
    // the catalogue was rebuilt.
    bool Extract();
    // cmdCommand1: batch J with user data; says nothing when it ran whole,
    // shows the failed scripts as an error otherwise.
    bool RunBatchJ();
    // cmdCommand2: batch K with user data; "升级完毕" (kind 1) only when the
    // whole batch ran, otherwise the failed scripts as an error.
    bool RunBatchK();

    // One batch for any version and batch letter, as the two commands run
    // theirs; announceSuccess shows "升级完毕" when it ran whole.
    bool RunBatch(const QString &version, const QString &batch, int userData, bool announceSuccess);

private:
    AppState &m_app;
    UpgradeSettings m_settings;
    UpgradeBatchRunner m_runner;
};
