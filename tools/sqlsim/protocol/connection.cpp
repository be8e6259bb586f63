// The per-connection protocol state machine.
#include "connection.h"

#include "batchlog.h"
#include "login.h"
#include "requests.h"

#include <QSysInfo>
#include <algorithm>

namespace sqlsim {

using namespace tds;

namespace {

constexpr qsizetype maxLoginBytes = 64 * 1024;
constexpr uint16_t selectCommand = 0xC1;

// SQL Server's "protocol stream is incorrect" error, used for requests
// whose framing is intact but whose content cannot be decoded.
constexpr int malformedStreamError = 4002;
// Raised for requests this server does not take (oversized batches,
// transaction manager requests); the number of a user-defined message.
constexpr int notSupportedError = 50000;
constexpr int loginPacketError = 17832;
constexpr int procedureNotFoundError = 2812;

Message message(int number, int severity, const QString &text, int state = 1)
{
    Message m;
    m.number = number;
    m.state = state;
    m.severity = severity;
    m.text = text;
    return m;
}

Message internalError(const char *what)
{
    return message(
        notSupportedError, 16,
        QStringLiteral("Internal error of the simulator: %1").arg(QString::fromUtf8(what)));
}

} // namespace

Connection::Connection(int socket, Engine &engine, BatchLog *log, uint16_t spid, BatchLog *loginLog)
    : m_channel(socket), m_engine(engine), m_log(log), m_loginLog(loginLog)
{
    m_session.spid = spid;
    m_session.waitUnlessCancelled = [this](int milliseconds) {
        return m_channel.waitWithoutAttention(milliseconds);
    };
    m_channel.setSpid(spid);
    m_context.tdsVersion = serverTdsVersion(engine.majorVersion());
    m_context.serverName = QSysInfo::machineHostName().toUpper();
    m_context.collation = serverCollation(engine.chineseMessages());
}

void Connection::run()
{
    if (!login())
        return;
    for (;;) {
        ClientMessage request;
        switch (m_channel.readMessage(request, maxRequestBytes)) {
        case Channel::ReadStatus::Closed:
            m_engine.disconnect(m_session);
            return;
        case Channel::ReadStatus::Malformed:
            // The packet boundaries are lost: answer once, then hang up.
            replyError(malformedStreamError, 20,
                       QStringLiteral("The incoming tabular data stream (TDS) protocol stream is "
                                      "incorrect. The packet header is invalid."));
            m_engine.disconnect(m_session);
            return;
        case Channel::ReadStatus::TooLarge:
            if (!replyError(notSupportedError, 16,
                            QStringLiteral("The request is larger than this server's limit of %1 "
                                           "bytes and was not run.")
                                .arg(maxRequestBytes))) {
                m_engine.disconnect(m_session);
                return;
            }
            continue;
        case Channel::ReadStatus::Ok:
            break;
        }
        if (!serveRequest(request)) {
            m_engine.disconnect(m_session);
            return;
        }
    }
}

bool Connection::login()
{
    ClientMessage request;
    if (m_channel.readMessage(request, maxLoginBytes) != Channel::ReadStatus::Ok)
        return false;
    const ProductVersion product = parseProductVersion(m_engine.productVersion());
    if (request.type == PreLoginPacket) {
        if (!parsePreLogin(request.payload))
            return false;
        m_channel.out().bytes(buildPreLoginReply(product, m_engine.majorVersion() > 8));
        if (!m_channel.finishMessage())
            return false;
        if (m_channel.readMessage(request, maxLoginBytes) != Channel::ReadStatus::Ok)
            return false;
    }
    if (request.type != Login7Packet)
        return false;

    QString reason;
    const auto login = parseLogin7(request.payload, &reason);
    if (!login) {
        replyError(loginPacketError, 20,
                   QStringLiteral("The login packet used to open the connection is structurally "
                                  "invalid; the connection has been closed. (%1)")
                       .arg(reason));
        return false;
    }
    m_context.tdsVersion = negotiateTdsVersion(login->tdsVersion, m_engine.majorVersion());
    const int packetSize =
        login->packetSize == 0 ? 4096 : int(std::clamp<uint32_t>(login->packetSize, 512, 32767));

    LoginRequest engineRequest;
    engineRequest.user = login->userName;
    engineRequest.password = login->password;
    engineRequest.database = login->database;
    engineRequest.appName = login->appName;
    LoginOutcome outcome;
    try {
        outcome = m_engine.login(m_session, engineRequest);
    } catch (const std::exception &e) {
        outcome = LoginOutcome{};
        outcome.messages.push_back(internalError(e.what()));
    }

    ByteWriter &out = m_channel.out();
    if (!outcome.ok) {
        // SQL Server answers a failed login and then closes the connection;
        // clients that misread the DONE would otherwise wait forever.
        for (const Message &m : outcome.messages)
            writeMessage(out, m, m_context);
        writeDone(out, DoneToken, DoneError, 0, 0, m_context.tdsVersion);
        m_channel.finishMessage();
        return false;
    }

    const bool chinese = m_engine.chineseMessages();
    const QString database =
        m_session.database.isEmpty() ? QStringLiteral("master") : m_session.database;
    const QString language = chinese ? QStringLiteral("简体中文") : QStringLiteral("us_english");
    writeEnvChange(out, EnvDatabase, database, QStringLiteral("master"));
    writeMessage(out,
                 message(5701, 0,
                         chinese
                             ? QStringLiteral("已将数据库上下文更改为 '%1'。").arg(database)
                             : QStringLiteral("Changed database context to '%1'.").arg(database),
                         2),
                 m_context);
    writeCollationChange(out, m_context.collation);
    writeEnvChange(out, EnvLanguage, language, QString());
    writeMessage(out,
                 message(5703, 0,
                         chinese ? QStringLiteral("已将语言设置更改为 %1。").arg(language)
                                 : QStringLiteral("Changed language setting to %1.").arg(language)),
                 m_context);
    for (const Message &m : outcome.messages)
        writeMessage(out, m, m_context);
    writeLoginAck(out, m_context.tdsVersion, product);
    writeEnvChange(out, EnvPacketSize, QString::number(packetSize), QString::number(packetSize));
    writeDone(out, DoneToken, DoneFinal, 0, 0, m_context.tdsVersion);
    // Recorded before the client hears of it, so that a client that goes on
    // at once and reads the log finds its login there.
    if (m_loginLog)
        m_loginLog->append(database);
    if (!m_channel.finishMessage()) {
        m_engine.disconnect(m_session);
        return false;
    }
    m_channel.setPacketSize(packetSize);
    m_loggedIn = true;
    return true;
}

bool Connection::serveRequest(const ClientMessage &request)
{
    if (request.ignore) {
        // The client abandoned the request while sending it.
        writeDone(m_channel.out(), DoneToken, DoneFinal, 0, 0, m_context.tdsVersion);
        return m_channel.finishMessage();
    }
    QString reason;
    switch (request.type) {
    case SqlBatchPacket: {
        const auto sql = parseSqlBatch(request.payload, m_context.tdsVersion, &reason);
        if (!sql)
            return replyError(malformedStreamError, 16,
                              QStringLiteral("The incoming tabular data stream (TDS) protocol "
                                             "stream is incorrect: %1.")
                                  .arg(reason));
        return runBatch(*sql, false);
    }
    case RpcPacket: {
        const auto call = parseRpc(request.payload, m_context.tdsVersion, &reason);
        if (!call)
            return replyError(malformedStreamError, 16,
                              QStringLiteral("The incoming tabular data stream (TDS) remote "
                                             "procedure call (RPC) protocol stream is incorrect: "
                                             "%1.")
                                  .arg(reason),
                              DoneProcToken);
        return runRpc(*call);
    }
    case AttentionPacket:
        return acknowledgeAttention();
    case TransactionManagerPacket:
        return replyError(notSupportedError, 16,
                          QStringLiteral("Transaction manager requests are not supported by this "
                                         "server; use BEGIN TRANSACTION in a batch."));
    default:
        // A second PRELOGIN/LOGIN7 or an unknown packet type: the client and
        // the server no longer agree on the conversation.
        replyError(malformedStreamError, 20,
                   QStringLiteral("The incoming tabular data stream (TDS) protocol stream is "
                                  "incorrect. Unexpected packet type 0x%1.")
                       .arg(request.type, 2, 16, QLatin1Char('0')));
        return false;
    }
}

void Connection::logBatch(const QString &sql)
{
    if (m_log)
        m_log->append(sql);
}

bool Connection::runBatch(const QString &sql, bool inProcedure,
                          const std::optional<OutputValue> &output)
{
    logBatch(sql);
    BatchResult result;
    const QString databaseBefore = m_session.database;
    try {
        result = m_engine.execute(m_session, sql);
    } catch (const std::exception &e) {
        // A fault of the simulator itself ends this batch, not the server.
        StatementResult failed;
        failed.failed = true;
        failed.messages.push_back(internalError(e.what()));
        result = BatchResult{};
        result.statements.push_back(failed);
    }
    if (result.dropConnection)
        return false;
    if (result.cancelled) {
        // Cancelled while a statement was held: the acknowledgement is the
        // whole reply; the client discards everything before it anyway.
        if (m_channel.broken())
            return false;
        m_channel.discardPending();
        return acknowledgeAttention();
    }
    if (m_session.database != databaseBefore)
        m_databaseChange = {databaseBefore, m_session.database};
    return sendResults(result, inProcedure, output);
}

bool Connection::runRpc(const RpcCall &call)
{
    const int id = call.wellKnownId();
    if (id == SpExecuteSql) {
        if (call.parameters.empty() || call.parameters[0].isNull)
            return replyError(214, 16,
                              QStringLiteral("Procedure expects parameter '@statement' of type "
                                             "'ntext/nchar/nvarchar'."),
                              DoneProcToken);
        // Parameterised statements are not modelled: running them with the
        // parameters unbound would give wrong answers silently.
        if (call.parameters.size() > 1 || !call.parametersComplete)
            return replyError(notSupportedError, 16,
                              QStringLiteral("sp_executesql with parameters is not supported by "
                                             "this server; send the statement without parameters."),
                              DoneProcToken);
        return runBatch(call.parameters[0].text, true);
    }
    if (id == SpPrepExec || id == SpPrepare || id == SpExecute || id == SpUnprepare)
        return runPrepared(call, id);
    return replyError(
        procedureNotFoundError, 16,
        QStringLiteral("Could not find stored procedure '%1'.").arg(call.displayName()),
        DoneProcToken);
}

bool Connection::runPrepared(const RpcCall &call, int procId)
{
    const auto &p = call.parameters;
    const auto notSupported = [&] {
        return replyError(notSupportedError, 16,
                          QStringLiteral("%1 with parameters is not supported by this server; "
                                         "send the statement without parameters.")
                              .arg(call.displayName()),
                          DoneProcToken);
    };
    if (!call.parametersComplete)
        return notSupported();

    if (procId == SpPrepExec || procId == SpPrepare) {
        // @handle OUTPUT, @params, @stmt [, @options for sp_prepare]
        const size_t expected = procId == SpPrepare ? 4 : 3;
        if (p.size() < 3 || p[2].isNull)
            return replyError(214, 16,
                              QStringLiteral("Procedure expects parameter '@stmt' of type "
                                             "'ntext/nchar/nvarchar'."),
                              DoneProcToken);
        if (p.size() > expected || !p[1].text.trimmed().isEmpty())
            return notSupported();
        const int handle = ++m_lastHandle;
        m_prepared[handle] = p[2].text;
        const OutputValue output{1, p[0].name, handle};
        if (procId == SpPrepare)
            return replyProcedureDone(output);
        return runBatch(p[2].text, true, output);
    }

    if (p.empty() || p[0].isNull)
        return replyError(214, 16,
                          QStringLiteral("Procedure expects parameter '@handle' of type 'int'."),
                          DoneProcToken);
    const auto found = m_prepared.find(int(p[0].integer));
    if (found == m_prepared.end())
        return replyError(
            8179, 16,
            QStringLiteral("Could not find prepared statement with handle %1.").arg(p[0].integer),
            DoneProcToken);
    if (procId == SpUnprepare) {
        m_prepared.erase(found);
        return replyProcedureDone(std::nullopt);
    }
    if (p.size() > 1)
        return notSupported();
    return runBatch(found->second, true);
}

bool Connection::replyProcedureDone(const std::optional<OutputValue> &output)
{
    ByteWriter &out = m_channel.out();
    writeReturnStatus(out, 0);
    if (output)
        writeReturnValue(out, output->ordinal, output->name, output->value, m_context.tdsVersion);
    writeDone(out, DoneProcToken, DoneFinal, 0, 0, m_context.tdsVersion);
    return m_channel.finishMessage();
}

bool Connection::sendResults(const BatchResult &result, bool inProcedure,
                             const std::optional<OutputValue> &output)
{
    ByteWriter &out = m_channel.out();
    const Token statementDone = inProcedure ? DoneInProcToken : DoneToken;
    bool anyFailed = false;
    const size_t count = result.statements.size();
    m_channel.checkForAttention();
    const bool announceChangeFirst =
        m_databaseChange &&
        std::none_of(result.statements.begin(), result.statements.end(), [](const auto &s) {
            return std::any_of(s.messages.begin(), s.messages.end(),
                               [](const Message &m) { return m.number == 5701; });
        });
    if (announceChangeFirst) {
        writeEnvChange(out, EnvDatabase, m_databaseChange->second, m_databaseChange->first);
        m_databaseChange.reset();
    }
    for (size_t i = 0; i < count && !m_channel.attentionPending(); ++i) {
        const StatementResult &statement = result.statements[i];
        for (const Message &m : statement.messages) {
            // Clients learn the current database from the ENVCHANGE that
            // precedes "Changed database context".
            if (m.number == 5701 && m_databaseChange) {
                writeEnvChange(out, EnvDatabase, m_databaseChange->second, m_databaseChange->first);
                m_databaseChange.reset();
            }
            writeMessage(out, m, m_context);
        }
        // An error of severity 20 or more ends the session: SQL Server sends
        // it and closes the connection, with no DONE after it, so the client
        // reads the error and then the end of the stream.
        if (std::any_of(statement.messages.begin(), statement.messages.end(),
                        [](const Message &m) { return m.severity >= 20; })) {
            m_channel.finishMessage();
            return false;
        }
        if (statement.resultSet) {
            const auto columns = wireColumns(*statement.resultSet);
            writeColMetadata(out, columns, m_context);
            for (const auto &row : statement.resultSet->rows) {
                writeRow(out, columns, row, m_context);
                if (out.size() > m_channel.packetSize()) {
                    if (!m_channel.sendFullPackets())
                        return false;
                    if (m_channel.attentionPending())
                        break;
                }
            }
            if (m_channel.attentionPending())
                break;
        }
        anyFailed = anyFailed || statement.failed;
        const bool last = i + 1 == count;
        uint16_t status = (last && !inProcedure) ? DoneFinal : DoneMore;
        if (statement.failed)
            status |= DoneError;
        std::optional<qint64> rows = statement.rowCount;
        if (!rows && statement.resultSet)
            rows = qint64(statement.resultSet->rows.size());
        if (rows)
            status |= DoneCount;
        writeDone(out, statementDone, status, statement.resultSet ? selectCommand : 0,
                  uint64_t(rows.value_or(0)), m_context.tdsVersion);
        if (!m_channel.sendFullPackets())
            return false;
    }
    if (m_channel.attentionPending()) {
        // Close the interrupted reply at a token boundary, then acknowledge
        // in a message of its own, which is what clients wait for.
        if (!m_channel.finishMessage())
            return false;
        return acknowledgeAttention();
    }
    if (inProcedure) {
        writeReturnStatus(out, anyFailed ? -6 : 0);
        if (output)
            writeReturnValue(out, output->ordinal, output->name, output->value,
                             m_context.tdsVersion);
        writeDone(out, DoneProcToken, anyFailed ? DoneError : DoneFinal, 0, 0,
                  m_context.tdsVersion);
    } else if (count == 0) {
        writeDone(out, DoneToken, DoneFinal, 0, 0, m_context.tdsVersion);
    }
    return m_channel.finishMessage();
}

bool Connection::acknowledgeAttention()
{
    m_channel.clearAttention();
    writeDone(m_channel.out(), DoneToken, DoneAttention, 0, 0, m_context.tdsVersion);
    return m_channel.finishMessage();
}

bool Connection::replyError(int number, int severity, const QString &text, Token done)
{
    ByteWriter &out = m_channel.out();
    writeMessage(out, message(number, severity, text), m_context);
    writeDone(out, done, DoneError, 0, 0, m_context.tdsVersion);
    return m_channel.finishMessage();
}

} // namespace sqlsim
