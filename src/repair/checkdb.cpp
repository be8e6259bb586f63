#include "checkdb.h"

#include "dbaccess/dberror.h"
#include "dbaccess/odbcconnection.h"
#include "dbaccess/sqlnames.h"

#include <QRegularExpression>

namespace {

constexpr int CheckDbSummary = 8989;

// Sets a connection's statement time limit for the life of this object.
class NoTimeLimit
{
public:
    explicit NoTimeLimit(Connection &conn) : m_odbc(dynamic_cast<OdbcConnection *>(&conn))
    {
        if (m_odbc) {
            m_saved = m_odbc->commandTimeout();
            m_odbc->setCommandTimeout(0);
        }
    }
    ~NoTimeLimit()
    {
        if (m_odbc)
            m_odbc->setCommandTimeout(m_saved);
    }
    NoTimeLimit(const NoTimeLimit &) = delete;
    NoTimeLimit &operator=(const NoTimeLimit &) = delete;

private:
    OdbcConnection *m_odbc;
    int m_saved = 0;
};

} // namespace

QString CheckDbOutcome::text() const
{
    if (!ran)
        return QStringLiteral("未能运行：") + failure;
    return QStringLiteral("%1 个分配错误，%2 个一致性错误")
        .arg(allocationErrors)
        .arg(consistencyErrors);
}

QString CheckDbStatement(const QString &database)
{
    return QStringLiteral("DBCC CHECKDB (N'") + SqlLiteral(database) +
           QStringLiteral("') WITH NO_INFOMSGS, ALL_ERRORMSGS");
}

bool ReadCheckDbSummary(const QString &text, int &allocationErrors, int &consistencyErrors)
{
    // The database's name may hold digits: it is quoted, and left out.
    QString counts = text;
    counts.remove(QRegularExpression(QStringLiteral("'[^']*'")));
    static const QRegularExpression number(QStringLiteral("\\d+"));
    QRegularExpressionMatchIterator it = number.globalMatch(counts);
    QList<int> found;
    while (it.hasNext() && found.size() < 2)
        found.append(it.next().captured().toInt());
    if (found.size() < 2)
        return false;
    allocationErrors = found[0];
    consistencyErrors = found[1];
    return true;
}

CheckDbOutcome RunCheckDb(const QString &database, Connection &conn)
{
    CheckDbOutcome outcome;
    outcome.database = database;
    try {
        const NoTimeLimit unlimited(conn);
        // With NO_INFOMSGS a clean database sends no message at all.
        conn.execute(CheckDbStatement(database));
        outcome.ran = true;
        return outcome;
    } catch (const DbError &error) {
        // Errors found make the statement fail; its summary says how many.
        for (const DbDiagnostic &diagnostic : error.diagnostics()) {
            if (diagnostic.nativeError == CheckDbSummary &&
                ReadCheckDbSummary(diagnostic.message, outcome.allocationErrors,
                                   outcome.consistencyErrors)) {
                outcome.ran = !error.sessionEnded();
                if (outcome.ran)
                    return outcome;
            }
        }
        outcome.allocationErrors = outcome.consistencyErrors = 0;
        outcome.failure = describe(error);
    } catch (const std::exception &error) {
        outcome.failure = describe(error);
    }
    return outcome;
}

QString LogRebuiltNotice(const QStringList &databases, const QStringList &movedFiles)
{
    QString notice =
        QStringLiteral("以下数据库的日志已重建：") + databases.join(QStringLiteral("、")) +
        QStringLiteral("。\n事务一致性可能已经丢失，应运行 DBCC CHECKDB 检查这些数据库。");
    if (!movedFiles.isEmpty())
        notice += QStringLiteral("\n旧日志文件已移至：\n") + movedFiles.join(QLatin1Char('\n'));
    return notice;
}

QString LogRebuiltQuestion(const QStringList &databases, const QStringList &movedFiles)
{
    QString question =
        QStringLiteral("以下数据库的日志已重建，事务一致性可能已经丢失。是否现在运行 DBCC CHECKDB "
                       "检查？\n") +
        databases.join(QStringLiteral("、"));
    if (!movedFiles.isEmpty())
        question += QStringLiteral("\n旧日志文件已移至：\n") + movedFiles.join(QLatin1Char('\n'));
    return question;
}
