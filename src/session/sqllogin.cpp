// The SQL Server login form's logic: presets, verification and the failure texts.

#include "sqllogin.h"

#include "appstate.h"
#include "dbaccess/sqlconn.h"
#include "platform/filesystem.h"
#include "platform/inifile.h"
#include "platform/programdir.h"

#include <QDir>

SqlLoginForm::Entries SqlLoginForm::load()
{
    if (cUser.isEmpty())
        cUser = QStringLiteral("SA");
    if (cServer.isEmpty())
        cServer = QStringLiteral("127.0.0.1");
    Entries entries{cServer, cUser, cPwd, true};
    bSuccess = false;
    if (bSelf) {
        entries.server = QStringLiteral("(local)");
        entries.serverEditable = false;
    }
    if (cDBName.isEmpty())
        cDBName = QStringLiteral("master");
    return entries;
}

bool SqlLoginForm::ConnectDB(const QString &server, const QString &user, const QString &password,
                             QString &error)
{
    SqlSession attempt;
    attempt.ServerName = server;
    attempt.LoginName = user;
    attempt.LoginPassword = password;
    attempt.CommandTimeout = commandTimeout;
    cSQLConn = OpenSQLConn(attempt, cDBName);
    if (cSQLConn && cSQLConn->isOpen()) {
        error.clear();
        m_verifiedServer = server;
        m_verifiedUser = user;
        m_verifiedPassword = password;
        return true;
    }
    error = attempt.LastError;
    return false;
}

bool SqlLoginForm::confirm(const QString &server, const QString &user, const QString &password,
                           QString &message)
{
    QString error;
    if (!ConnectDB(server, user, password, error)) {
        message = LoginFailureMessage(error);
        return false;
    }
    message.clear();
    cServer = server;
    cUser = user;
    cPwd = password;
    bSuccess = true;
    return true;
}

QString SqlLoginForm::ConnSqlResult() const
{
    if (!cSQLConn || !cSQLConn->isOpen())
        return {};
    return SqlConnectionDescription(m_verifiedServer, cDBName, m_verifiedUser, m_verifiedPassword);
}

void UseVerifiedConnection(AppState &app, const SqlLoginForm &form)
{
    if (form.bSuccess && form.cSQLConn && form.cSQLConn->isOpen() &&
        form.cDBName.compare(QLatin1String("master"), Qt::CaseInsensitive) == 0)
        app.MasterConn = form.cSQLConn;
}

QString LoginFailureMessage(const QString &driverDescription)
{
    QString message = QStringLiteral("输入数据库用户名或密码有误, 请重新输入!");
    if (!driverDescription.isEmpty())
        message += u'\n' + driverDescription;
    return message;
}

int ReadCommandTimeout()
{
    const QString text =
        ReadIniValue(QStringLiteral("Options"), QStringLiteral("CommandTimeout"), {}, {});
    bool ok = false;
    const int seconds = text.toInt(&ok);
    if (!ok || seconds < 0 || seconds > 86400)
        return SqlSession::DefaultCommandTimeout;
    return seconds;
}

void LoadLoginPresets(SqlLoginForm &form)
{
    const QString fileName = QStringLiteral("Config.ini");
    if (!PathExists(QDir(ConfigDir(fileName)).filePath(fileName)))
        return;
    // The reader never fails: a value that is only a "//" comment reads as
    // empty, and the dialog then shows its own default for it.
    const QString section = QStringLiteral("Login");
    form.cServer =
        ReadIniValue(section, QStringLiteral("Server"), QStringLiteral("127.0.0.1"), {}).trimmed();
    form.cUser = ReadIniValue(section, QStringLiteral("Sa"), QStringLiteral("SA"), {}).trimmed();
    form.cPwd = ReadIniValue(section, QStringLiteral("Pwd"), QString(), {}).trimmed();
}
