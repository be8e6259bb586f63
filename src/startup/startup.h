#pragma once
// The start-up sequence: refuse a second instance, log in through the
// product's login or the login dialog, open the shared connections in their
// order and work out the server version and product family. The desktop
// program, kuanbao-cli, the tests and the benchmarks all start through here.

#include "session/appstate.h"

#include <QString>

#include <functional>

// What start-up needs from outside the core: the platform's previous-instance
// test and the two ways of logging in. Each login writes ServerName,
// LoginName and LoginPassword on success and may leave a failure text in
// error. ProductLogin also creates the unopened AccountConn; the core's
// ::ProductLogin (startup/productlogin.h) does all of that, and an override
// calls it with "::" so as not to call itself.
class StartupSteps
{
public:
    virtual ~StartupSteps() = default;
    virtual bool anotherInstanceRunning() = 0;
    virtual bool ProductLogin(AppState &app, QString &error) = 0;
    virtual bool SQLServerLogin(AppState &app, QString &error) = 0;
};

// Runs the sequence up to the point where the main window is shown; the
// product family is the product line that the process-wide product login
// named, if any. True when it is to be shown; false for the failure ending,
// with the text to show in LastError (empty: end without a message). A raised DbError (the
// configuration database cannot be opened, the product family lookup fails)
// is left to the caller, which shows it and ends the program.
//
// When whileSessionOpens is given, the session (OpenSession) is opened on a
// thread of its own while whileSessionOpens runs on the calling thread: the
// desktop program makes its main window there instead of after the
// connections. It must not touch the AppState. Either one's exception is
// raised once both have ended, the session's first.
bool RunStartup(AppState &app, StartupSteps &steps,
                const std::function<void()> &whileSessionOpens = {});

// The connections that start-up opens once the login is known: TempdbConn on
// "Tempdb", then MasterConn on "master" (unless an open one is there
// already: the login dialog's, handed over), then ConfigConn on the
// configuration database beside the program. A connection that does not
// open leaves its failure in LastError; OpenConfigConn's DbError is raised.
void OpenSharedConnections(AppState &app);

// ServerVersion with the Generation, ProductKind, SystemDB and SystemConn,
// in this order. An unreadable version leaves ServerVersion empty and the
// Generation unknown; a failed product family
// lookup raises DbError. loginVersion is the family a product login named.
void ReadServerFacts(AppState &app, const QString &loginVersion = {});

// Both of the above: everything between a successful login and the main
// window.
void OpenSession(AppState &app, const QString &loginVersion = {});
