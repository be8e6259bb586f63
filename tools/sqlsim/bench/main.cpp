// sqlsim_bench: how much the TDS server and a real client (unixODBC with the
// FreeTDS driver) add on top of the simulator's in-process engine. Prints, in
// one run: statements per second for a small query, the time to list 20,000
// databases, and the server's share of a 2,000-row result.
#include "engine/engine.h"
#include "protocol/server.h"
#include "protocol/tokens.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sql.h>
#include <sqlext.h>

using namespace sqlsim;

namespace {

constexpr int databaseCount = 20000;
constexpr int tableRows = 2000;
constexpr char smallQuery[] = "select id, name from BENCH..t where id = 7";
constexpr char listQuery[] = "select name from master..sysdatabases";
constexpr char tableQuery[] = "select id, name from BENCH..t";

QByteArray scenarioJson()
{
    QByteArray rows;
    for (int i = 1; i <= tableRows; ++i)
        rows += QStringLiteral("%1[%2, \"科目 %2\"]").arg(i > 1 ? "," : "").arg(i).toUtf8();
    return QString::fromUtf8(R"--({
  "version": "9.00.3042.00",
  "logins": [{"name": "sa", "password": "bench", "sysadmin": true}],
  "databases": [{"name": "BENCH", "tables": [{"name": "t",
    "columns": [{"name": "id", "type": "int"}, {"name": "name", "type": "nvarchar(40)"}],
    "rows": [%1]}]}],
  "generate": {"prefix": "DB_", "count": %2, "digits": 5}
})--")
        .arg(QString::fromUtf8(rows))
        .arg(databaseCount)
        .toUtf8();
}

[[noreturn]] void die(const QString &message)
{
    std::fprintf(stderr, "sqlsim_bench: %s\n", qPrintable(message));
    std::exit(1);
}

// A minimal ODBC client: one connection, plain SQLExecDirectW batches, every
// value read as text, as the repair tool reads them.
class OdbcClient
{
public:
    explicit OdbcClient(const QString &connectionString)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env);
        SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc);
        const SQLRETURN rc = SQLDriverConnectW(m_dbc, nullptr, text(connectionString), SQL_NTS,
                                               nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        if (!SQL_SUCCEEDED(rc))
            die(QStringLiteral("ODBC connect failed: %1").arg(diagnostic(SQL_HANDLE_DBC, m_dbc)));
        SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &m_stmt);
    }
    ~OdbcClient()
    {
        SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
        SQLDisconnect(m_dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, m_env);
    }

    // Runs the batch and reads every value of every result; returns the
    // number of rows read.
    qint64 run(const QString &sql)
    {
        SQLRETURN rc = SQLExecDirectW(m_stmt, text(sql), SQL_NTS);
        if (!SQL_SUCCEEDED(rc))
            die(QStringLiteral("%1: %2").arg(sql, diagnostic(SQL_HANDLE_STMT, m_stmt)));
        qint64 rows = 0;
        do {
            SQLSMALLINT columns = 0;
            SQLNumResultCols(m_stmt, &columns);
            while (columns > 0 && SQL_SUCCEEDED(SQLFetch(m_stmt))) {
                ++rows;
                for (SQLUSMALLINT c = 1; c <= columns; ++c) {
                    SQLWCHAR buffer[256];
                    SQLLEN indicator = 0;
                    SQLGetData(m_stmt, c, SQL_C_WCHAR, buffer, sizeof buffer, &indicator);
                }
            }
            rc = SQLMoreResults(m_stmt);
        } while (SQL_SUCCEEDED(rc));
        SQLFreeStmt(m_stmt, SQL_CLOSE);
        return rows;
    }

private:
    static SQLWCHAR *text(const QString &s)
    {
        return const_cast<SQLWCHAR *>(reinterpret_cast<const SQLWCHAR *>(s.utf16()));
    }
    static QString diagnostic(SQLSMALLINT type, SQLHANDLE handle)
    {
        SQLWCHAR state[6];
        SQLWCHAR message[1024];
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, 1, state, &native, message, 1024, &length)))
            return QStringLiteral("(no diagnostic)");
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(message), length);
    }

    SQLHENV m_env = SQL_NULL_HENV;
    SQLHDBC m_dbc = SQL_NULL_HDBC;
    SQLHSTMT m_stmt = SQL_NULL_HSTMT;
};

qint64 rowsOf(const BatchResult &result)
{
    qint64 rows = 0;
    for (const StatementResult &s : result.statements) {
        if (s.failed)
            die(s.messages.empty() ? QStringLiteral("statement failed") : s.messages[0].text);
        if (s.resultSet)
            rows += qint64(s.resultSet->rows.size());
    }
    return rows;
}

// Best of `repeats` timings of `work`, in milliseconds.
template <typename Work> double bestMs(int repeats, Work work)
{
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    int statements = 2000;
    if (argc == 3 && QByteArray(argv[1]) == "--statements")
        statements = std::max(1, QByteArray(argv[2]).toInt());

    QTemporaryDir dir;
    const QString scenarioPath = dir.filePath(QStringLiteral("bench.json"));
    QFile file(scenarioPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(scenarioJson()) < 0)
        die(QStringLiteral("cannot write %1").arg(scenarioPath));
    file.close();

    QString error;
    std::fprintf(stdout, "loading a scenario with %d databases...\n", databaseCount);
    std::fflush(stdout);
    const auto engine =
        Engine::fromScenario(scenarioPath, dir.filePath(QStringLiteral("data")), &error);
    if (!engine)
        die(error);
    Server server(*engine);
    if (!server.start(0, &error))
        die(error);

    Session session;
    session.spid = 1;
    if (!engine->login(session, {QStringLiteral("sa"), QStringLiteral("bench"), {}, {}}).ok)
        die(QStringLiteral("in-process login failed"));
    OdbcClient odbc(QStringLiteral("DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=%1;UID=sa;PWD=bench;"
                                   "TDS_Version=7.2;ClientCharset=UTF-8;")
                        .arg(server.port()));

    const QString small = QString::fromLatin1(smallQuery);
    const QString list = QString::fromLatin1(listQuery);
    const QString table = QString::fromLatin1(tableQuery);

    // 1. A small query, many times on one connection.
    const double odbcSmall = bestMs(3, [&] {
        for (int i = 0; i < statements; ++i)
            odbc.run(small);
    });
    const double engineSmall = bestMs(3, [&] {
        for (int i = 0; i < statements; ++i)
            rowsOf(engine->execute(session, small));
    });

    // 2. Listing every database.
    qint64 listed = 0;
    const double odbcList = bestMs(3, [&] { listed = odbc.run(list); });
    const double engineList = bestMs(3, [&] { rowsOf(engine->execute(session, list)); });

    // 3. A 2,000-row result: what the server does for it (engine and token
    // encoding, everything but the socket writes) against what the client
    // needs to execute and read it.
    qint64 tableRowsRead = 0;
    const double odbcTable = bestMs(5, [&] { tableRowsRead = odbc.run(table); });
    const BatchResult tableResult = engine->execute(session, table);
    const double engineTable = bestMs(5, [&] { rowsOf(engine->execute(session, table)); });
    const double encodeTable = bestMs(5, [&] {
        tds::StreamContext context{tds::Tds72, QStringLiteral("BENCH"),
                                   tds::serverCollation(false)};
        tds::ByteWriter out;
        for (const StatementResult &s : tableResult.statements) {
            const auto columns = tds::wireColumns(*s.resultSet);
            tds::writeColMetadata(out, columns, context);
            for (const auto &row : s.resultSet->rows)
                tds::writeRow(out, columns, row, context);
            tds::writeDone(out, tds::DoneToken, tds::DoneCount, 0xC1, s.resultSet->rows.size(),
                           context.tdsVersion);
        }
    });
    const double serverTable = engineTable + encodeTable;

    std::printf("\n%-44s %14s %14s %8s\n", "measure", "ODBC+TDS", "in-process", "ratio");
    std::printf("%-44s %12.0f/s %12.0f/s %7.1fx\n",
                qPrintable(QStringLiteral("small query, %1 statements").arg(statements)),
                statements / odbcSmall * 1000, statements / engineSmall * 1000,
                odbcSmall / engineSmall);
    std::printf("%-44s %11.1f ms %11.1f ms %7.1fx\n",
                qPrintable(QStringLiteral("list %1 databases").arg(listed)), odbcList, engineList,
                odbcList / engineList);
    std::printf(
        "%-44s %11.1f ms %11.1f ms %7.1fx\n",
        qPrintable(
            QStringLiteral("%1-row result: client reads / server answers").arg(tableRowsRead)),
        odbcTable, serverTable, odbcTable / serverTable);
    std::printf("%-44s %14s %11.2f ms\n", "  of which the engine", "", engineTable);
    std::printf("%-44s %14s %11.2f ms\n", "  of which TDS encoding", "", encodeTable);
    server.stop();
    return 0;
}
