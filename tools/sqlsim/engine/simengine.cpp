// The Engine behind every connection: login checks, batch parsing, fault
// injection and statement execution under one lock.
#include "engine.h"

#include "executor.h"
#include "parser.h"
#include "scenario.h"

#include <QDir>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>

namespace sqlsim {

namespace {

class SimulatedEngine final : public Engine
{
public:
    explicit SimulatedEngine(std::unique_ptr<QTemporaryDir> temporary)
        : m_temporary(std::move(temporary)), m_executor(m_model, m_sessions)
    {
    }

    ServerModel &model() { return m_model; }

    int majorVersion() const override { return m_model.major; }
    QString productVersion() const override { return m_model.productVersion; }
    bool chineseMessages() const override { return m_model.chinese; }

    LoginOutcome login(Session &session, const LoginRequest &request) override
    {
        QMutexLocker lock(&m_mutex);
        LoginOutcome outcome;
        const Login *login = m_model.findLogin(request.user);
        if (!login || login->password != request.password) {
            outcome.messages.push_back(m_executor.message(18456, {request.user}));
            return outcome;
        }
        const QString wanted =
            request.database.isEmpty() ? login->defaultDatabase : request.database;
        Session probe = session;
        probe.user = login->name;
        if (probe.spid == 0)
            probe.spid = m_nextSpid;
        const Database *database = m_model.find(wanted);
        if (!database || m_executor.openError(probe, *database)) {
            outcome.messages.push_back(m_executor.message(4060, {wanted}));
            outcome.messages.push_back(m_executor.message(18456, {request.user}));
            return outcome;
        }
        if (session.spid == 0)
            session.spid = m_nextSpid++;
        session.user = login->name;
        session.database = database->name;
        m_sessions.databaseOf.insert(session.spid, nameKey(database->name));
        m_sessions.killed.remove(session.spid);
        outcome.ok = true;
        return outcome;
    }

    BatchResult execute(Session &session, const QString &sql) override
    {
        QMutexLocker lock(&m_mutex);
        BatchResult batch;
        if (m_sessions.killed.contains(session.spid)) {
            // ALTER DATABASE ... WITH ROLLBACK IMMEDIATE ended this connection.
            batch.dropConnection = true;
            return batch;
        }
        runBatch(session, sql, batch, 0);
        return batch;
    }

    void disconnect(Session &session) override
    {
        QMutexLocker lock(&m_mutex);
        m_sessions.databaseOf.remove(session.spid);
        m_sessions.killed.remove(session.spid);
    }

private:
    // The first fault whose text matches, counting down its uses.
    Fault *matchFault(const QString &text)
    {
        const QString trimmed = text.trimmed();
        for (Fault &fault : m_model.faults) {
            if (fault.remaining == 0)
                continue;
            const bool hit = fault.exact
                                 ? trimmed.compare(fault.match.trimmed(), Qt::CaseInsensitive) == 0
                                 : trimmed.contains(fault.match, Qt::CaseInsensitive);
            if (hit && fault.skip > 0) {
                --fault.skip;
                continue;
            }
            if (hit) {
                if (fault.remaining > 0)
                    --fault.remaining;
                ++m_model.faultsFired;
                return &fault;
            }
        }
        return nullptr;
    }

    void runBatch(Session &session, const QString &sql, BatchResult &batch, int depth)
    {
        std::vector<StatementPtr> statements;
        ParseError parseError;
        if (!parseBatch(sql, {m_model.major, m_model.codePage}, statements, &parseError)) {
            Fault *fault = matchFault(sql);
            if (fault && fault->holdSeconds > 0 && !hold(session, fault->holdSeconds)) {
                batch.cancelled = true;
                return;
            }
            if (fault && fault->holdSeconds == 0) {
                // A batch that does not parse has nothing to run first.
                if (fault->lostReply) {
                    batch.dropConnection = true;
                    return;
                }
                applyFault(*fault, batch);
                if (!batch.dropConnection)
                    endConnectionIfSevere(session, batch.statements.back());
                return;
            }
            StatementResult failed;
            failed.failed = true;
            // SQL Server 2000 words its syntax errors as 170, with the line.
            const int number =
                m_model.major == 8 && parseError.number == 102 ? 170 : parseError.number;
            failed.messages.push_back(m_executor.message(number, {parseError.near}));
            batch.statements.push_back(std::move(failed));
            return;
        }
        for (StatementPtr &statement : statements) {
            if (m_sessions.killed.contains(session.spid))
                return; // a severe error ended the connection
            if (Fault *fault = matchFault(statement->text)) {
                if (fault->holdSeconds > 0) {
                    if (!hold(session, fault->holdSeconds)) {
                        batch.cancelled = true;
                        return;
                    }
                } else if (!fault->run.isEmpty()) {
                    BatchResult ignored;
                    runBatch(session, fault->run, ignored, depth + 1);
                } else if (fault->lostReply) {
                    runThenLoseReply(session, *statement, batch, depth);
                    return;
                } else {
                    session.rowCount = 0;
                    applyFault(*fault, batch);
                    if (batch.dropConnection)
                        return;
                    endConnectionIfSevere(session, batch.statements.back());
                    continue;
                }
            }
            if (statement->kind == Statement::Kind::Execute &&
                statement->name.compare(u"sp_executesql", Qt::CaseInsensitive) == 0 && depth < 8) {
                runExecuteSql(session, *statement, batch, depth);
                if (batch.cancelled)
                    return;
                continue;
            }
            StatementResult result = m_executor.run(session, *statement);
            // Statements that neither return nor change rows (USE, SET,
            // procedures without a result) leave 0, as a failed one does.
            session.rowCount = result.failed ? 0 : result.rowCount.value_or(0);
            const bool abortBatch = result.failed && !result.messages.empty() &&
                                    endsBatch(result.messages.front().number);
            endConnectionIfSevere(session, result);
            batch.statements.push_back(std::move(result));
            if (abortBatch)
                return;
        }
    }

    // A held statement: the other connections go on meanwhile, so the
    // engine's lock is let go for the wait. False when the client cancelled.
    bool hold(Session &session, int seconds)
    {
        m_mutex.unlock();
        bool waited = true;
        if (session.waitUnlessCancelled)
            waited = session.waitUnlessCancelled(seconds * 1000);
        else
            QThread::sleep(static_cast<unsigned long>(seconds));
        m_mutex.lock();
        return waited;
    }

    // The statement runs with all its effects, then the connection closes
    // before any answer of the batch reaches the client.
    void runThenLoseReply(Session &session, Statement &statement, BatchResult &batch, int depth)
    {
        BatchResult discarded;
        if (statement.kind == Statement::Kind::Execute &&
            statement.name.compare(u"sp_executesql", Qt::CaseInsensitive) == 0 && depth < 8)
            runExecuteSql(session, statement, discarded, depth);
        else
            m_executor.run(session, statement);
        batch.dropConnection = true;
    }

    // Errors of severity 20 and above are fatal on SQL Server: the server
    // sends them and then closes the connection. Here the rest of the batch
    // is skipped and the connection's next request finds it closed.
    void endConnectionIfSevere(const Session &session, const StatementResult &result)
    {
        for (const Message &message : result.messages) {
            if (message.severity >= 20)
                m_sessions.killed.insert(session.spid);
        }
    }

    void runExecuteSql(Session &session, Statement &statement, BatchResult &batch, int depth)
    {
        if (statement.args.empty() || statement.args[0]->kind != Expr::Kind::Literal ||
            statement.args[0]->literal.kind != Value::Kind::Text) {
            StatementResult failed;
            failed.failed = true;
            failed.messages.push_back(m_executor.message(
                102, {QStringLiteral("sp_executesql")})); // only a literal statement is supported
            batch.statements.push_back(std::move(failed));
            return;
        }
        runBatch(session, statement.args[0]->literal.text, batch, depth + 1);
    }

    void applyFault(const Fault &fault, BatchResult &batch)
    {
        if (fault.drop) {
            batch.dropConnection = true;
            return;
        }
        StatementResult failed;
        failed.failed = true;
        if (!fault.messages.empty()) {
            failed.messages = fault.messages;
            batch.statements.push_back(std::move(failed));
            return;
        }
        Message message;
        message.number = fault.number;
        message.severity = fault.severity;
        message.state = fault.state;
        message.text = fault.message;
        failed.messages.push_back(message);
        batch.statements.push_back(std::move(failed));
    }

    std::unique_ptr<QTemporaryDir> m_temporary;
    QMutex m_mutex;
    ServerModel m_model;
    SessionRegistry m_sessions;
    Executor m_executor;
    int m_nextSpid = 51;
};

} // namespace

std::unique_ptr<Engine> Engine::fromScenario(const QString &scenarioPath, const QString &dataDir,
                                             QString *error)
{
    std::unique_ptr<QTemporaryDir> temporary;
    QString directory = dataDir;
    if (directory.isEmpty()) {
        temporary =
            std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/sqlsim-XXXXXX"));
        if (!temporary->isValid()) {
            if (error)
                *error = QStringLiteral("data dir: cannot create a temporary folder");
            return nullptr;
        }
        directory = temporary->path();
    } else {
        if (!QDir().mkpath(directory)) {
            if (error)
                *error = QStringLiteral("data dir: cannot create %1").arg(directory);
            return nullptr;
        }
        directory = QDir(directory).absolutePath();
    }
    auto engine = std::make_unique<SimulatedEngine>(std::move(temporary));
    QString message;
    if (!loadScenario(scenarioPath, directory, engine->model(), &message)) {
        if (error)
            *error = message;
        return nullptr;
    }
    return engine;
}

} // namespace sqlsim
