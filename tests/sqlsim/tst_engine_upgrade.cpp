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

    // @@ROWCOUNT after the batches, run in order on an account connection:
    // the rows the connection's previous statement returned or changed, in
    // the same batch and in the next one; 0 after a failure or a USE.
    void rowCount_data()
    {
        QTest::addColumn<QStringList>("batches");
        QTest::addColumn<QString>("count");
        const QString touchBoth = "update accinformation set cValue=cValue where csysid='AA'";
        QTest::newRow("update of two rows, read in the same batch")
            << QStringList{touchBoth + "\r\nselect @@ROWCOUNT as n"} << "2";
        QTest::newRow("update of two rows, read in the next batch")
            << QStringList{touchBoth, "select @@ROWCOUNT as n"} << "2";
        QTest::newRow("update of no row")
            << QStringList{touchBoth,
                           "update accinformation set ccaption='Q' where csysid='AA' and "
                           "cID='101'\r\nselect @@rowcount as n"}
            << "0";
        QTest::newRow("select of one row")
            << QStringList{"select cValue from accinformation where cID='99'",
                           "select @@ROWCOUNT as n"}
            << "1";
        QTest::newRow("failed statement")
            << QStringList{touchBoth, "select * from NoSuchTable", "select @@ROWCOUNT as n"} << "0";
        QTest::newRow("USE") << QStringList{touchBoth + " use ZADUDO_001_2009 select @@ROWCOUNT"}
                             << "0";
    }
    void rowCount()
    {
        QFETCH(QStringList, batches);
        QFETCH(QString, count);
        Session account;
        QVERIFY(m_server.connect(account, QStringLiteral("ZADUDO_001_2009")));
        BatchResult last;
        for (const QString &batch : batches)
            last = m_server.engine().execute(account, batch);
        QVERIFY(!last.statements.empty());
        const StatementResult &read = last.statements.back();
        QVERIFY2(!read.failed && read.resultSet, qPrintable(allMessages(read)));
        QCOMPARE(rowsText(*read.resultSet), QStringList{count});
        QCOMPARE(m_server.value(account, "select count(*) from accinformation where cCaption='Q'"),
                 QStringLiteral("0"));
    }

    // sp_rename of a table in the current database keeps its rows under the
    // new name; a missing table or a taken name is refused.
    void renameTable()
    {
        for (const char *step : {"select cast('x' as varchar(10)) as c into RenameA",
                                 "select cast('y' as varchar(10)) as c into RenameTaken"}) {
            const StatementResult result = m_server.run(m_session, step);
            QVERIFY2(!result.failed, qPrintable(allMessages(result)));
        }
        const StatementResult renamed =
            m_server.run(m_session, "exec sp_rename 'dbo.RenameA','RenameB'");
        QVERIFY2(!renamed.failed, qPrintable(allMessages(renamed)));
        QCOMPARE(renamed.messages.size(), size_t(1));
        QCOMPARE(renamed.messages.front().number, 15477);
        QVERIFY(!renamed.messages.front().isError());
        QCOMPARE(m_server.value(m_session, "select c from RenameB"), QStringLiteral("x"));
        QCOMPARE(m_server.value(m_session, "select count(*) from sysobjects where name='RenameA'"),
                 QStringLiteral("0"));
        QCOMPARE(m_server.value(m_session, "select name from sysobjects where name='renameb'"),
                 QStringLiteral("RenameB"));

        QCOMPARE(errorNumber(m_server.run(m_session, "exec sp_rename 'RenameA','RenameC'")), 15248);
        QCOMPARE(errorNumber(m_server.run(m_session, "exec sp_rename 'RenameB','renametaken'")),
                 15335);
        QCOMPARE(m_server.value(m_session, "select c from RenameTaken"), QStringLiteral("y"));
        QCOMPARE(m_server.value(m_session, "select c from RenameB"), QStringLiteral("x"));
    }

private:
    Server m_server;
    Session m_session;
};

QTEST_GUILESS_MAIN(EngineUpgradeTest)
#include "tst_engine_upgrade.moc"
