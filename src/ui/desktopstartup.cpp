#include "desktopstartup.h"

DesktopStartup::DesktopStartup() : m_instance(QStringLiteral("kuanbao")) {}

bool DesktopStartup::anotherInstanceRunning()
{
    return m_instance.anotherInstanceRunning();
}

bool DesktopStartup::ProductLogin(AppState &, QString &)
{
    // No product login component can be created on this platform: the
    // login fails silently, as on a machine without the product.
    return false;
}

bool DesktopStartup::SQLServerLogin(AppState &app, QString &error)
{
    error.clear();
    m_login = std::make_unique<frmSQLLogin>(*app.Messages);
    LoadLoginPresets(*m_login);
    m_login->ConnSql();
    if (!m_login->bSuccess)
        return false;
    app.ServerName = m_login->cServer;
    app.LoginName = m_login->cUser;
    app.LoginPassword = m_login->cPwd;
    return true;
}
