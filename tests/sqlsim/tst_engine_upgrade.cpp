// The statements of the upgrade wizard and the version probe through the
// engine: date-time text in casts and smalldatetime columns, the catalogue
// table in tempdb, the upgrade list, the account information rows and the
// version records.
#include "tst_engine_support.h"

using namespace sqlsim;
using namespace enginetest;

namespace {

const QByteArray upgradeServer = R"json({
    "version": "9.00.3042.00", "language": "zh-CN",
    "logins": [{"name": "sa", "password": "pw", "sysadmin": true}],
    "databases": [
      {"name": "ZOZoriru", "tables": [
        {"name": "UA_Upgrade", "columns": [{"name": "cVer"}, {"name": "iIsUserData", "type": "int"},
            {"name": "cbatch"}, {"name": "iNo", "type": "int"}, {"name": "cFileShow"},
            {"name": "cFileName"}, {"name": "cType"}],
         "rows": [["8.520", 1, "K", 2, "二", "k2", "sql"], ["8.520", 1, "K", 1, "一", "k1", "sql"],
                  ["8.520", 0, "K", 3, "三", "k3", "sql"], ["8.520", 1, "J", 1, "J", "j1", "sql"]]},
        {"name": "UA_VersionUpdate", "columns": [{"name": "cVersionNo"},
                                                 {"name": "AutoID", "type": "int"}],
         "rows": [["8.61", 1], ["8.70", 3], ["8.65", 2]]},
        {"name": "UA_UpgradeBatch", "columns": [{"name": "iVer", "type": "int"},
                                                {"name": "cBatch"}, {"name": "iIndex", "type": "int"}],
         "rows": [[8520, "J", 1], [8520, "K", 2], [8510, "A", 9]]}]},
      {"name": "ZADUDO_001_2009", "tables": [
        {"name": "Accinformation", "columns": [{"name": "cSysID"}, {"name": "cID"},
                                               {"name": "cValue"}, {"name": "cCaption"}],
         "rows": [["AA", "99", "8.5200", "版本"], ["AA", "100", "", "I"]]}]}
    ]})json";

} // namespace

class EngineUpgradeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.start(upgradeServer), qPrintable(m_server.error()));
        QVERIFY(m_server.connect(m_session, QStringLiteral("tempdb")));
    }

    // CAST of text to the two date-time types: the forms read, the value
    // shown, and the errors of unreadable and out-of-range texts.
    void dateTimeCasts_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("value"); // "error N" for a failure
        QTest::newRow("ISO with T, seconds round to the minute")
            << "cast('2009-03-04T05:06:40' as smalldatetime)"
            << "2009-03-04 05:07:00";
        QTest::newRow("ISO, 29.998 seconds round down")
            << "cast('2009-03-04T05:06:29.998' as smalldatetime)"
            << "2009-03-04 05:06:00";
        QTest::newRow("ISO as datetime keeps seconds")
            << "cast('2009-03-04T05:06:40.5' as datetime)"
            << "2009-03-04 05:06:40.500";
        QTest::newRow("date alone") << "cast('1900-01-01' as smalldatetime)"
                                    << "1900-01-01 00:00:00";
        QTest::newRow("unseparated date and time") << "cast('20091231 23:59' as smalldatetime)"
                                                   << "2009-12-31 23:59:00";
        QTest::newRow("year first with slashes") << "cast('2009/3/4 5:06:40' as SmallDateTime)"
                                                 << "2009-03-04 05:07:00";
        QTest::newRow("month first is not read") << "cast('03/04/2009 05:06' as smalldatetime)"
                                                 << "error 295";
        QTest::newRow("no such day") << "cast('2009-02-30T00:00:00' as smalldatetime)"
                                     << "error 295";
        QTest::newRow("text") << "cast('soon' as datetime)"
                              << "error 241";
        QTest::newRow("beyond smalldatetime") << "cast('2080-01-01T00:00:00' as smalldatetime)"
                                              << "error 296";
        QTest::newRow("before datetime") << "cast('1700-01-01T00:00:00' as datetime)"
                                         << "error 242";
        QTest::newRow("NULL stays NULL") << "cast(NULL as smalldatetime)"
                                         << "<NULL>";
    }
    void dateTimeCasts()
    {
        QFETCH(QString, expression);
        QFETCH(QString, value);
        QCOMPARE(m_server.value(m_session, "select " + expression + " as v"), value);
    }

    // The catalogue table made by SELECT … INTO with casts keeps its
    // smalldatetime column: text written into it is read as a date-time, and
    // an unreadable one fails its statement and ends the batch.
    void catalogueTable()
    {
        const QStringList steps = {
            "select cast('0' as varchar(10)) as cFlag,cast('1900-01-01' as smalldatetime) as "
            "cDate into UpdateTable where 1=0",
            "insert into UpdateTable select 'Main' as cFlag,'2009-03-04T05:06:40' as cDate",
        };
        for (const QString &step : steps) {
            const StatementResult result = m_server.run(m_session, step);
            QVERIFY2(!result.failed, qPrintable(step + u'\n' + allMessages(result)));
        }
        QCOMPARE(m_server.value(m_session, "select cDate from UpdateTable"),
                 QStringLiteral("2009-03-04 05:07:00"));
        const BatchResult batch = m_server.engine().execute(
            m_session, "insert into UpdateTable select 'A','12/03/2009 10:00' "
                       "insert into UpdateTable select 'B','2009-01-01'");
        QCOMPARE(batch.statements.size(), size_t(1));
        QCOMPARE(errorNumber(batch.statements.front()), 295);
        QCOMPARE(m_server.value(m_session, "select count(*) from UpdateTable"),
                 QStringLiteral("1"));
        QCOMPARE(m_server.value(m_session, "select name from sysobjects where 1=1 and "
                                           "name='UpdateTable'"),
                 QStringLiteral("UpdateTable"));
        QVERIFY(!m_server.run(m_session, "Drop Table UpdateTable").failed);
        QCOMPARE(m_server.value(m_session, "select name from sysobjects where 1=1 and "
                                           "name='UpdateTable'"),
                 QStringLiteral("<no row>"));
        QCOMPARE(errorNumber(m_server.run(m_session, "Drop Table UpdateTable")), 3701);
    }

    // The product tables as the upgrade and the probe read and write them.
    void productTables_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("upgrade list of a batch, in running order")
            << "select cFileShow,cFileName from ZOZoriru..UA_Upgrade where cVer='8.520' and "
               "iIsUserData=1  and cbatch='K'  ORDER BY iNo"
            << QStringList{"一|k1", "二|k2"};
        QTest::newRow("latest version update")
            << "select top 1 cVersionNo as iVer,'' as cBatch from ZOZoriru..UA_VersionUpdate "
               "order by AutoID desc"
            << QStringList{"8.70|"};
        QTest::newRow("upgrade batches with 85 written as 8.5, ordered by the result")
            << "select REPLACE(REPLACE(iVer,'85','8.5'),'0','') as iVer,cBatch from "
               "ZOZoriru..UA_UpgradeBatch order by iVer desc,iIndex desc"
            << QStringList{"8.52|K", "8.52|J", "8.51|A"};
        QTest::newRow("account information in lower case")
            << "select ccaption from ZADUDO_001_2009..accinformation where csysid='AA' and "
               "cID='100'"
            << QStringList{"I"};
        QTest::newRow("account information as the probe names it")
            << "select cValue from ZADUDO_001_2009..Accinformation where 1=1 and cSysID='AA' and "
               "cID='99'"
            << QStringList{"8.5200"};
    }
    void productTables()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, rows);
        const StatementResult result = m_server.run(m_session, sql);
        QVERIFY2(!result.failed && result.resultSet, qPrintable(allMessages(result)));
        QCOMPARE(rowsText(*result.resultSet), rows);
    }

    void recordBatch()
    {
        Session account;
        QVERIFY(m_server.connect(account, QStringLiteral("ZADUDO_001_2009")));
        const StatementResult update = m_server.run(
            account, "update accinformation set ccaption='K' where csysid='AA' and cID='100'");
        QCOMPARE(update.rowCount.value_or(-1), 1);
        QCOMPARE(m_server.value(account, "select cCaption from Accinformation where cID='100'"),
                 QStringLiteral("K"));
    }

private:
    Server m_server;
    Session m_session;
};

QTEST_GUILESS_MAIN(EngineUpgradeTest)
#include "tst_engine_upgrade.moc"
