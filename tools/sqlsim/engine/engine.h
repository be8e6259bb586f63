#pragma once
// The simulated server: catalogue, databases, files on disk, user tables and
// the SQL statements the repair tool sends. Thread-safe: every connection
// thread calls into one Engine.

#include "result.h"

#include <QString>
#include <functional>
#include <memory>

namespace sqlsim {

struct LoginRequest
{
    QString user;
    QString password;
    QString database; // empty: the login's default database (master)
    QString appName;
};

// Per-connection state, owned by the protocol layer.
struct Session
{
    int spid = 0;
    QString user;
    QString database;    // current database
    qint64 rowCount = 0; // @@ROWCOUNT: rows the previous statement returned or changed
    // How the connection waits while a statement is held (a fault with
    // "hold"): waits up to the given milliseconds and returns false as soon
    // as the client cancels the request (a TDS attention) or goes away.
    // Unset: the engine just sleeps.
    std::function<bool(int milliseconds)> waitUnlessCancelled;
};

struct LoginOutcome
{
    bool ok = false;
    std::vector<Message> messages; // errors on failure (4060, 18456 ...)
};

class Engine
{
public:
    virtual ~Engine() = default;

    // Loads a scenario file (documented in tools/sqlsim/README.md) and
    // creates missing database files under dataDir. On failure returns null
    // and puts a message naming the offending scenario field into *error.
    static std::unique_ptr<Engine> fromScenario(const QString &scenarioPath, const QString &dataDir,
                                                QString *error);

    virtual int majorVersion() const = 0;       // 8 (SQL Server 2000) and up
    virtual QString productVersion() const = 0; // e.g. 9.00.3042.00
    virtual bool chineseMessages() const = 0;

    virtual LoginOutcome login(Session &session, const LoginRequest &request) = 0;
    virtual BatchResult execute(Session &session, const QString &sql) = 0;
    virtual void disconnect(Session &session) = 0;
};

} // namespace sqlsim
