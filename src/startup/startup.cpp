// The start-up steps of both programs: logins, the shared connections and the server's facts.

#include "startup.h"

#include "dbaccess/configconn.h"
#include "dbaccess/odbcconnection.h"
#include "dbaccess/productkind.h"
#include "dbaccess/serverversion.h"
#include "dbaccess/sqlconn.h"
#include "platform/programdir.h"
#include "product/clsrxlogin.h"
#include "session/sqllogin.h"

#include <exception>
#include <thread>

bool RunStartup(AppState &app, StartupSteps &steps, const std::function<void()> &whileSessionOpens)
{
    app.LastError.clear();
    if (steps.anotherInstanceRunning()) {
        app.LastError = QStringLiteral("您的计算机上已经运行了此程序");
        return false;
    }
    app.CommandTimeout = ReadCommandTimeout();
    if (!steps.ProductLogin(app, app.LastError)) {
        // A failed product login never reaches the final message.
        app.LastError.clear();
        if (!steps.SQLServerLogin(app, app.LastError))
            return false;
    }
    // The product line that the product login named, even one that did not
    // log in, is the product family; no lookup is made then.
    const QString loginVersion = RXLogin().Version();
    if (!whileSessionOpens) {
        OpenSession(app, loginVersion);
        return true;
    }
    // The connections wait mostly for the server; the caller's work meanwhile
    // is its own thread's. Both end before anything is raised, so no thread
    // outlives this call and no half-built window is shown.
    std::exception_ptr sessionFailure;
    std::thread session([&] {
        try {
            OpenSession(app, loginVersion);
        } catch (...) {
            sessionFailure = std::current_exception();
        }
    });
    std::exception_ptr callerFailure;
    try {
        whileSessionOpens();
    } catch (...) {
        callerFailure = std::current_exception();
    }
    session.join();
    if (sessionFailure)
        std::rethrow_exception(sessionFailure);
    if (callerFailure)
        std::rethrow_exception(callerFailure);
    return true;
}

void OpenSharedConnections(AppState &app)
{
    app.TempdbConn = OpenSQLConn(app, QStringLiteral("Tempdb"));
    // The login dialog's verified connection to master serves on when the
    // desktop start-up handed it over (UseVerifiedConnection).
    if (!app.MasterConn || !app.MasterConn->isOpen())
        app.MasterConn = OpenSQLConn(app, QStringLiteral("master"));
    app.ConfigConn = OpenConfigConn(ConfigDir(QStringLiteral("Config.mdb")));
}

void ReadServerFacts(AppState &app, const QString &loginVersion)
{
    // A connection that could not even be made is one that is not open: its
    // statements fail with that description.
    if (!app.MasterConn)
        app.MasterConn = std::make_shared<OdbcConnection>();
    const ServerVersionFacts version = ReadServerVersion(app.LastError, *app.MasterConn);
    app.ServerVersion = version.text;
    app.Generation = version.generation;
    app.ProductKind = GetProductKind(loginVersion, app.Generation, *app.MasterConn);
    app.SystemDB = SystemDBName(app.ProductKind);
    app.SystemConn = OpenSQLConn(app, app.SystemDB);
}

void OpenSession(AppState &app, const QString &loginVersion)
{
    OpenSharedConnections(app);
    ReadServerFacts(app, loginVersion);
}
