#pragma once
// The desktop program's start-up steps: the previous-instance test, the
// product login, and the SQL Server login dialog preset from "Config.INI".

#include "frmsqllogin.h"
#include "platform/singleinstance.h"
#include "startup/startup.h"

#include <memory>

class DesktopStartup : public StartupSteps
{
public:
    DesktopStartup();

    bool anotherInstanceRunning() override;
    bool ProductLogin(AppState &app, QString &error) override;
    bool SQLServerLogin(AppState &app, QString &error) override;

    // The process-wide login dialog of the last SQL Server login step.
    frmSQLLogin *loginDialog() const { return m_login.get(); }

private:
    SingleInstance m_instance;
    std::unique_ptr<frmSQLLogin> m_login;
};

class frmMain;

// The desktop program's start-up (RunStartup) together with its main window,
// made where nobody waits for it: while the login dialog waits for the
// operator or, when no dialog is shown, while the session's connections
// open. Returns the window, neither loaded nor shown, or null for the
// failure ending (LastError holds the text to show; empty: end without a
// message). Start-up's DbError is raised, as RunStartup raises it.
std::unique_ptr<frmMain> StartDesktop(AppState &app, StartupSteps &steps);
