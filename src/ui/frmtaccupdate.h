#pragma once
// frmTAccUpdate: the upgrade wizard. "提取" catalogues the product's upgrade
// scripts into Tempdb, the two "Command1" buttons run batches J and K of
// version 8.520 against the account database. The commands are
// UpgradeWizard's; they run on a thread of their own while the window shows
// the step in progress and a progress bar that advances per script.

#include "dialogchrome.h"
#include "upgrade/upgradewizard.h"

#include <functional>

class QProgressBar;
class QThread;

class frmTAccUpdate : public SkinnedDialog<QWidget>
{
    Q_OBJECT

public:
    explicit frmTAccUpdate(AppState &app, UpgradeSettings settings = {}, QWidget *parent = nullptr);
    // Waits for a command that is still running.
    ~frmTAccUpdate() override;

    bool isRunning() const { return m_thread != nullptr; }
    UpgradeWizard &wizard() { return m_wizard; }

signals:
    // A command has ended and the window takes commands again; succeeded
    // is the command's result.
    void runFinished(bool succeeded);

private:
    // Closing is the close image's only command; a window without a frame
    // could otherwise not be closed at all. It waits while a command runs.
    void closeClicked() override;
    void start(const QString &task, std::function<bool()> command);
    void setRunning(bool running);

    AppState &m_app;
    UpgradeWizard m_wizard;
    QThread *m_thread = nullptr;
    bool m_succeeded = false;
    // The seam the messages of a running command go through to the windows'
    // thread, and the one it replaces meanwhile.
    QObject *m_messageContext;
    std::shared_ptr<OperatorMessages> m_windowMessages;

    QLabel *m_labTask;
    QLabel *m_labState;
    QProgressBar *m_proStep;
    SkinButton *m_cmdSQL;
    SkinButton *m_cmdCommand1;
    SkinButton *m_cmdCommand2;
};
