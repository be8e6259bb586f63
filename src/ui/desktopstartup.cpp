// The desktop program's start-up steps: the previous-instance test, the product
// login and the SQL Server login dialog.
#include "desktopstartup.h"

#include "dbaccess/sqlconn.h"
#include "frmmain.h"
#include "startup/productlogin.h"

#include <QTimer>

DesktopStartup::DesktopStartup() : m_instance(QStringLiteral("kuanbao")) {}

bool DesktopStartup::anotherInstanceRunning()
{
    return m_instance.anotherInstanceRunning();
}

bool DesktopStartup::ProductLogin(AppState &app, QString &error)
{
    // No product login component is registered on this platform, so this
    // fails silently, as on a machine without the product.
    return ::ProductLogin(app, error);
}

bool DesktopStartup::SQLServerLogin(AppState &app, QString &error)
{
    error.clear();
    m_login = std::make_unique<frmSQLLogin>(*app.Messages);
    LoadLoginPresets(*m_login);
    m_login->commandTimeout = app.CommandTimeout;
    m_login->ConnSql();
    if (!m_login->bSuccess)
        return false;
    app.ServerName = m_login->cServer;
    app.LoginName = m_login->cUser;
    app.LoginPassword = m_login->cPwd;
    UseVerifiedConnection(app, *m_login);
    return true;
}

std::unique_ptr<frmMain> StartDesktop(AppState &app, StartupSteps &steps)
{
    std::unique_ptr<frmMain> window;
    const auto make = [&app, &window] {
        if (!window)
            window = std::make_unique<frmMain>(app);
    };
    // Runs in the login dialog's event loop, once the dialog shows: the
    // window and the driver's library are ready by the time the operator
    // confirms. Without a dialog the window is made while the session opens.
    QObject guard;
    QTimer::singleShot(0, &guard, [&make] {
        make();
        PreloadSqlServerDriver();
    });
    if (!RunStartup(app, steps, make))
        return nullptr;
    return window;
}
