#pragma once
// Helpers shared by the engine tests: start an engine on an inline
// scenario, log in, run a statement, and read results as text.

#include "engine/engine.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

namespace enginetest {

// NULL reads as <NULL> so that it differs from empty text.
inline QString cellText(const sqlsim::Value &value)
{
    if (value.isNull())
        return QStringLiteral("<NULL>");
    return value.kind == sqlsim::Value::Kind::Int ? QString::number(value.integer) : value.text;
}

inline QStringList rowsText(const sqlsim::ResultSet &result)
{
    QStringList rows;
    for (const auto &row : result.rows) {
        QStringList cells;
        for (const auto &value : row)
            cells << cellText(value);
        rows << cells.join(u'|');
    }
    return rows;
}

// The first error number of a statement, 0 when it succeeded.
inline int errorNumber(const sqlsim::StatementResult &result)
{
    for (const auto &message : result.messages) {
        if (message.isError())
            return message.number;
    }
    return 0;
}

inline QString allMessages(const sqlsim::StatementResult &result)
{
    QStringList texts;
    for (const auto &message : result.messages)
        texts << QString::number(message.number) + u' ' + message.text;
    return texts.join(u'\n');
}

// An engine on a scenario written into a temporary folder; its data dir is
// <folder>/data.
class Server
{
public:
    bool start(const QByteArray &json)
    {
        if (!m_dir.isValid())
            return false;
        const QString path = m_dir.filePath(QStringLiteral("scenario.json"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(json);
        file.close();
        m_engine = sqlsim::Engine::fromScenario(path, dataDir(), &m_error);
        return m_engine != nullptr;
    }
    QString error() const { return m_error; }
    QString dataDir() const { return m_dir.filePath(QStringLiteral("data")); }
    sqlsim::Engine &engine() { return *m_engine; }

    // Logs in as sa/pw (the tests' administrator) into `database`.
    bool connect(sqlsim::Session &session, const QString &database = {},
                 const QString &user = QStringLiteral("sa"),
                 const QString &password = QStringLiteral("pw"))
    {
        return m_engine->login(session, {user, password, database, {}}).ok;
    }

    // Runs a batch of one statement and returns its result.
    sqlsim::StatementResult run(sqlsim::Session &session, const QString &sql)
    {
        const sqlsim::BatchResult batch = m_engine->execute(session, sql);
        if (batch.statements.size() != 1) {
            sqlsim::StatementResult odd;
            odd.failed = true;
            odd.messages.push_back({-1, 1, 16,
                                    QStringLiteral("expected one statement result, got %1")
                                        .arg(batch.statements.size())});
            return odd;
        }
        return batch.statements.front();
    }

    // The single value a query returns, as text; a failure as "error N".
    QString value(sqlsim::Session &session, const QString &sql)
    {
        const sqlsim::StatementResult result = run(session, sql);
        if (result.failed || !result.resultSet)
            return QStringLiteral("error %1").arg(errorNumber(result));
        if (result.resultSet->rows.empty())
            return QStringLiteral("<no row>");
        return cellText(result.resultSet->rows.front().front());
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<sqlsim::Engine> m_engine;
    QString m_error;
};

} // namespace enginetest
