#pragma once
// One client connection from PRELOGIN to disconnect: login, then requests
// (SQL batches, RPC calls, attentions) answered with the engine's results.

#include "channel.h"
#include "engine/engine.h"
#include "requests.h"
#include "tokens.h"

#include <map>
#include <optional>

namespace sqlsim {

class BatchLog;

class Connection
{
public:
    // The socket stays owned by the caller; the connection only uses it.
    // loginLog, when given, records the database of every accepted login.
    Connection(int socket, Engine &engine, BatchLog *log, uint16_t spid,
               BatchLog *loginLog = nullptr);
    // Serves the client until it leaves, the stream breaks or the engine asks
    // to drop the connection.
    void run();

    // Largest request payload accepted (a batch of about two million
    // characters); larger requests are read, dropped and answered with an error.
    static constexpr qsizetype maxRequestBytes = 4 * 1024 * 1024;

private:
    bool login();
    bool serveRequest(const tds::ClientMessage &message);
    // An int OUTPUT parameter returned after a procedure's results.
    struct OutputValue
    {
        int ordinal = 1;
        QString name;
        int value = 0;
    };

    bool runBatch(const QString &sql, bool inProcedure,
                  const std::optional<OutputValue> &output = {});
    bool runRpc(const tds::RpcCall &call);
    // sp_prepexec, sp_prepare, sp_execute and sp_unprepare, for statements
    // without parameters.
    bool runPrepared(const tds::RpcCall &call, int procId);
    // Streams a batch's results; stops early on an attention.
    bool sendResults(const BatchResult &result, bool inProcedure,
                     const std::optional<OutputValue> &output);
    bool replyProcedureDone(const std::optional<OutputValue> &output);
    bool acknowledgeAttention();
    // ERROR plus DONE with the error bit, as one reply message.
    bool replyError(int number, int severity, const QString &text,
                    tds::Token done = tds::DoneToken);
    void logBatch(const QString &sql);

    tds::Channel m_channel;
    Engine &m_engine;
    BatchLog *m_log;
    BatchLog *m_loginLog;
    Session m_session;
    tds::StreamContext m_context;
    bool m_loggedIn = false;
    // A USE in the last batch: (old, new) database, announced in the reply.
    std::optional<std::pair<QString, QString>> m_databaseChange;
    std::map<int, QString> m_prepared; // sp_prepare handle -> statement text
    int m_lastHandle = 0;
};

} // namespace sqlsim
