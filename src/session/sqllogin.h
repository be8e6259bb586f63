#pragma once
// What the SQL Server login dialog does apart from drawing itself: its
// public members, the defaults it applies when it loads, one login attempt
// with the entered texts, and the confirm rule. The dialog window holds an
// instance and only wires its text boxes and buttons to it.

#include "dbaccess/connection.h"
#include "dbaccess/sqlconn.h"

#include <QString>
#include <memory>

struct AppState;

class SqlLoginForm
{
public:
    // Public members as callers preset and read them.
    QString cServer;
    QString cUser;
    QString cPwd;
    QString cAcc;
    QString cYear;
    bool bSuccess = false;
    QString cDBName;
    qint16 iConnType = 0;
    bool bSelf = false;
    // The test connection of the last attempt; stays open after a verified
    // login for as long as the form lives.
    std::shared_ptr<Connection> cSQLConn;
    // The statement time-out of the test connection, in seconds, so that it
    // can serve on as the session's own connection to cDBName.
    int commandTimeout = SqlSession::DefaultCommandTimeout;

    // The texts the three text boxes show once the dialog has loaded.
    struct Entries
    {
        QString server;
        QString user;
        QString password;
        bool serverEditable = true;
    };

    // Loading: "SA" and "127.0.0.1" for an empty login name and server,
    // bSuccess false, the local server when bSelf, "master" for an empty
    // database name. Returns what the text boxes show.
    Entries load();

    // One login attempt with the entered texts against cDBName. True when
    // the connection opened; otherwise error holds the driver's or server's
    // description.
    bool ConnectDB(const QString &server, const QString &user, const QString &password,
                   QString &error);

    // The confirm button: on a verified login the entered texts become
    // cServer, cUser and cPwd and bSuccess turns true. On failure the members
    // stay and the text to show the operator is returned in message.
    bool confirm(const QString &server, const QString &user, const QString &password,
                 QString &message);

    // The connection description of the verified test connection, or empty
    // text when the dialog was closed without one.
    QString ConnSqlResult() const;

private:
    QString m_verifiedServer;
    QString m_verifiedUser;
    QString m_verifiedPassword;
};

// The message the dialog shows for a failed attempt: the fixed text, and on
// a second line what the driver said, so that a wrong password can be told
// from a server that cannot be reached.
QString LoginFailureMessage(const QString &driverDescription);

// After a verified login: the form's open test connection to master becomes
// the session's MasterConn, so that the start-up does not log in to master a
// second time. Nothing changes when the form verified against another
// database or its connection is no longer open.
void UseVerifiedConnection(AppState &app, const SqlLoginForm &form);

// Fills the presets of the form from the [Login] section of "Config.INI" in
// the first configuration folder that holds it (ConfigDirs: the program's
// folder first), when there is one: Server (default "127.0.0.1"),
// Sa (default "SA") and Pwd (default empty), each stored right after it is
// read.
void LoadLoginPresets(SqlLoginForm &form);

// The statement time-out in seconds from "Config.INI", section [Options],
// key CommandTimeout (0: no limit), read as LoadLoginPresets reads its file;
// the default (300) when there is no such value or it is not a whole number
// from 0 to 86400.
int ReadCommandTimeout();
