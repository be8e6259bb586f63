#pragma once
// frmTAccUpdate: the upgrade wizard. "提取" catalogues the product's upgrade
// scripts into Tempdb, the two "Command1" buttons run batches J and K of
// version 8.520 against the account database. The commands are
// UpgradeWizard's; the shared BackgroundRunner runs them while the window
// shows the step in progress and a progress bar that advances per script.

#include "dialogchrome.h"
#include "session/backgroundrunner.h"
#include "skinwidgets.h"
#include "upgrade/upgradewizard.h"

#include <atomic>
#include <functional>

class QProgressBar;

class frmTAccUpdate : public SkinnedDialog<QWidget>
{
    Q_OBJECT

public:
    explicit frmTAccUpdate(AppState &app, UpgradeSettings settings = {}, QWidget *parent = nullptr);
    // A command that is still running is waited for; a message it waits
    // for is answered "否".
    ~frmTAccUpdate() override = default;

    bool isRunning() const { return m_runner.isRunning(); }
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
    void commandFinished();
    void setRunning(bool running);

    AppState &m_app;
    UpgradeWizard m_wizard;
    std::atomic_bool m_succeeded = false;
    // After the wizard: destroyed before it, so a running command ends while
    // the wizard it uses is whole.
    BackgroundRunner m_runner;

    QLabel *m_labTask;
    QLabel *m_labState;
    QProgressBar *m_proStep;
    SkinButton *m_cmdSQL;
    SkinButton *m_cmdCommand1;
    SkinButton *m_cmdCommand2;
};
