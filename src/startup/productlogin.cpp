// The product login step of start-up.
#include "productlogin.h"

#include "dbaccess/dberror.h"
#include "dbaccess/odbcconnection.h"
#include "platform/automation.h"
#include "product/clsrxlogin.h"

namespace {

const QString NoServerMessage =
    QStringLiteral("您当前登录账套年度可能是以前版本等原因不能正常登录，请重新选择！");

} // namespace

bool ProductLogin(AppState &app, QString &error)
{
    try {
        // The account connection exists from here on, whatever the outcome;
        // later procedures open it on an account database.
        app.AccountConn = std::make_shared<OdbcConnection>();

        clsRXLogin &login = RXLogin();
        if (!login.hasMessageBox())
            login.setMessageBox(app.Messages);
        login.setRegistry(app.LocalRegistry);
        login.setAdmin(true);
        login.setOperator(false);
        QString subsystem, account, year, user, password, date, server;
        login.Regedit(subsystem, account, year, user, password, date, server);
        if (!login.Success())
            return false;
        app.ServerName = login.Server();
        app.LoginName = login.DBUser();
        app.LoginPassword = login.DBPwd();
        if (!app.ServerName.isEmpty())
            return true;
    } catch (const DbError &failure) {
        error = failure.description();
        return false;
    } catch (const AutomationError &failure) {
        error = failure.description();
        return false;
    }
    app.Messages->ShowMsg(MessageKind::Error, NoServerMessage);
    return false;
}
