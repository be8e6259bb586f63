// What the simulator plays for a damaged database beyond its state: DBCC
// CHECKDB and the errors it finds, the refusals of a log rebuild, the kind
// of file the catalogue records (sys.master_files.type, the log bit of
// sysaltfiles.status), the messages of a failed SET ONLINE, and a fault
// that runs its statement and then loses the answer.
#include "tst_engine_support.h"

#include <QDir>
#include <QFileInfo>

using namespace sqlsim;
using namespace enginetest;

namespace {

// One database D on a server of the given version; `fields` are added to
// D's scenario object (JSON text without braces).
QByteArray scenario(const QString &version, const QString &fields,
                    const QString &language = QStringLiteral("en"),
                    const QString &faults = QStringLiteral("[]"))
{
    return QStringLiteral(R"json({
        "version": "%1", "language": "%2",
        "logins": [{"name": "sa", "password": "pw", "sysadmin": true}],
        "databases": [{"name": "D"%3}],
        "faults": %4})json")
        .arg(version, language, fields.isEmpty() ? QString() : QStringLiteral(", ") + fields,
             faults)
        .toUtf8();
}

QStringList numbersAndSeverities(const StatementResult &result)
{
    QStringList out;
    for (const Message &message : result.messages)
        out << QStringLiteral("%1/%2").arg(message.number).arg(message.severity);
    return out;
}

const Message *findMessage(const StatementResult &result, int number)
{
    for (const Message &message : result.messages) {
        if (message.number == number)
            return &message;
    }
    return nullptr;
}

} // namespace

class EngineDamageTest : public QObject
{
    Q_OBJECT

private slots:
    void checkdb_data();
    void checkdb();
    void checkdbSummaryInChinese();
    void rebuildRefusal_data();
    void rebuildRefusal();
    void catalogueFileKinds_data();
    void catalogueFileKinds();
    void setOnlineWithoutLog_data();
    void setOnlineWithoutLog();
    void lostReplyRunsTheStatement();
    void scenarioChecks_data();
    void scenarioChecks();
};

void EngineDamageTest::checkdb_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("fields");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QStringList>("messages"); // number/severity in order

    const QString quiet = QStringLiteral("DBCC CHECKDB (N'D') WITH NO_INFOMSGS, ALL_ERRORMSGS");
    QTest::newRow("clean, quiet: no message at all") << "9.00.3042.00"
                                                     << "" << quiet << false << QStringList{};
    QTest::newRow("clean, with informational messages")
        << "9.00.3042.00"
        << ""
        << "DBCC CHECKDB (N'D')" << false << QStringList{"8989/10", "2528/10"};
    QTest::newRow("three consistency errors")
        << "9.00.3042.00"
        << R"("consistencyErrors": 3)" << quiet << true
        << QStringList{"8939/16", "8939/16", "8939/16", "8989/10", "8958/10"};
    QTest::newRow("allocation and consistency errors on 2000")
        << "8.00.2039"
        << R"("allocationErrors": 2, "consistencyErrors": 1)" << quiet << true
        << QStringList{"8905/16", "8905/16", "8939/16", "8989/10", "8958/10"};
    QTest::newRow("the database named as an identifier")
        << "10.0.2531.0"
        << R"("consistencyErrors": 1)"
        << "dbcc checkdb (D) with no_infomsgs" << true
        << QStringList{"8939/16", "8989/10", "8958/10"};
    QTest::newRow("unknown database")
        << "9.00.3042.00"
        << ""
        << "DBCC CHECKDB (N'X') WITH NO_INFOMSGS" << true << QStringList{"2520/16"};
    QTest::newRow("suspect database cannot be opened")
        << "9.00.3042.00"
        << R"("state": "SUSPECT", "consistencyErrors": 2)" << quiet << true
        << QStringList{"926/14"};
    QTest::newRow("emergency database is checked for the administrator")
        << "9.00.3042.00"
        << R"("state": "EMERGENCY", "consistencyErrors": 1)" << quiet << true
        << QStringList{"8939/16", "8989/10", "8958/10"};
}

void EngineDamageTest::checkdb()
{
    QFETCH(QString, version);
    QFETCH(QString, fields);
    QFETCH(QString, sql);
    QFETCH(bool, failed);
    QFETCH(QStringList, messages);
    Server server;
    QVERIFY2(server.start(scenario(version, fields)), qPrintable(server.error()));
    Session session;
    QVERIFY(server.connect(session));
    const StatementResult result = server.run(session, sql);
    QCOMPARE(result.failed, failed);
    QCOMPARE(numbersAndSeverities(result), messages);
    if (const Message *summary = findMessage(result, 8989)) {
        // The counts the scenario gave, in the summary's wording.
        const QString expected =
            fields.contains(u"allocationErrors")
                ? QStringLiteral("CHECKDB found 2 allocation errors and 1 consistency errors")
                : QStringLiteral("CHECKDB found 0 allocation errors and %1 consistency errors")
                      .arg(result.messages.size() - 2);
        QVERIFY2(summary->text.startsWith(expected) && summary->text.endsWith(u"database 'D'."),
                 qPrintable(summary->text));
    }
}

void EngineDamageTest::checkdbSummaryInChinese()
{
    Server server;
    QVERIFY2(server.start(scenario("9.00.3042.00", R"("consistencyErrors": 4)", "zh-CN")),
             qPrintable(server.error()));
    Session session;
    QVERIFY(server.connect(session));
    const StatementResult result =
        server.run(session, QStringLiteral("DBCC CHECKDB (N'D') WITH NO_INFOMSGS, ALL_ERRORMSGS"));
    const Message *summary = findMessage(result, 8989);
    QVERIFY(summary);
    QCOMPARE(summary->text,
             QStringLiteral("CHECKDB 在数据库 'D' 中发现 0 个分配错误和 4 个一致性错误。"));
    const Message *level = findMessage(result, 8958);
    QVERIFY(level);
    QVERIFY2(level->text.startsWith(u"repair_allow_data_loss"), qPrintable(level->text));
}

void EngineDamageTest::rebuildRefusal_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("refusal");
    QTest::addColumn<QStringList>("messages");

    const QString rebuild2005 = QStringLiteral("9.00.3042.00");
    QTest::newRow("5129 read-only primary file")
        << rebuild2005 << "EMERGENCY" << 5129 << QStringList{"5129/10", "5069/16"};
    QTest::newRow("5131 more than one log file")
        << rebuild2005 << "SUSPECT" << 5131 << QStringList{"5131/10", "5069/16"};
    QTest::newRow("5173 files do not match")
        << "10.0.2531.0"
        << "EMERGENCY" << 5173 << QStringList{"5173/16", "5069/16"};
    QTest::newRow("2000: 5129 as an error") << "8.00.2039"
                                            << "EMERGENCY" << 5129 << QStringList{"5129/16"};
    QTest::newRow("2000: 5173") << "8.00.2039"
                                << "EMERGENCY" << 5173 << QStringList{"5173/16"};
}

// A refused rebuild makes no log file and leaves the database as it was.
void EngineDamageTest::rebuildRefusal()
{
    QFETCH(QString, version);
    QFETCH(QString, state);
    QFETCH(int, refusal);
    QFETCH(QStringList, messages);
    Server server;
    const QString fields =
        QStringLiteral(R"("state": "%1", "rebuildRefusal": %2, "logFile": {"exists": false})")
            .arg(state)
            .arg(refusal);
    QVERIFY2(server.start(scenario(version, fields)), qPrintable(server.error()));
    Session session;
    QVERIFY(server.connect(session));
    const QString logPath = QDir(server.dataDir()).filePath(QStringLiteral("D_log.ldf"));
    const bool is2000 = version.startsWith(u'8');
    const QString sql = is2000 ? QStringLiteral("dbcc rebuild_log(N'D ',N'%1')").arg(logPath)
                               : QStringLiteral("alter database D Rebuild Log on "
                                                "(name=D_Log,filename=N'%1') ")
                                     .arg(logPath);
    const QString before =
        server.value(session, QStringLiteral("select status from sysdatabases where name='D'"));
    const StatementResult result = server.run(session, sql);
    QVERIFY(result.failed);
    QCOMPARE(numbersAndSeverities(result), messages);
    QVERIFY(!QFileInfo::exists(logPath));
    QCOMPARE(
        server.value(session, QStringLiteral("select status from sysdatabases where name='D'")),
        before);
}

void EngineDamageTest::catalogueFileKinds_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("fields");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("rows");

    const QString masterFiles =
        QStringLiteral("select file_id, type, type_desc, data_space_id from sys.master_files "
                       "where database_id=DB_ID(N'D') order by file_id");
    QTest::newRow("2005: data file and log")
        << "9.00.3042.00"
        << "" << masterFiles << QStringList{"1|0|ROWS|1", "2|1|LOG|0"};
    QTest::newRow("2008: file 2 recorded as a data file")
        << "10.0.2531.0"
        << R"("logFile": {"type": "ROWS"})" << masterFiles
        << QStringList{"1|0|ROWS|1", "2|0|ROWS|1"};
    const QString altFiles = QStringLiteral(
        "select b.fileid, b.status & 64 as logbit, b.groupid from sysdatabases as a inner join "
        "sysaltfiles as b on a.dbid=b.dbid where a.name=N'D' order by b.fileid");
    QTest::newRow("2000: the log bit 0x40 of sysaltfiles.status")
        << "8.00.2039"
        << "" << altFiles << QStringList{"1|0|1", "2|64|0"};
    QTest::newRow("2000: file 2 recorded as a data file")
        << "8.00.2039"
        << R"("logFile": {"type": "ROWS"})" << altFiles << QStringList{"1|0|1", "2|0|1"};
    QTest::newRow("2005: the physical name as the catalogue records it")
        << "9.00.3042.00"
        << R"("recordedCase": "upper")"
        << "select physical_name from sys.master_files where database_id=DB_ID(N'D') and "
           "file_id=2"
        << QStringList{"%DATA%/D_LOG.LDF"};
}

void EngineDamageTest::catalogueFileKinds()
{
    QFETCH(QString, version);
    QFETCH(QString, fields);
    QFETCH(QString, sql);
    QFETCH(QStringList, rows);
    Server server;
    QVERIFY2(server.start(scenario(version, fields)), qPrintable(server.error()));
    Session session;
    QVERIFY(server.connect(session));
    const StatementResult result = server.run(session, sql);
    QVERIFY2(!result.failed, qPrintable(allMessages(result)));
    QVERIFY(result.resultSet);
    rows.replaceInStrings(QStringLiteral("%DATA%"), QDir(server.dataDir()).absolutePath());
    QCOMPARE(rowsText(*result.resultSet), rows);
}

void EngineDamageTest::setOnlineWithoutLog_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("2005") << "9.00.3042.00"
                          << "en" << QStringList{"5120/16", "5111/10", "945/14", "5069/16"};
    QTest::newRow("2008 Chinese") << "10.0.2531.0"
                                  << "zh-CN"
                                  << QStringList{"5120/16", "5111/10", "945/14", "5069/16"};
    QTest::newRow("2000") << "8.00.2039"
                          << "en" << QStringList{"5105/16", "945/14"};
}

// An emergency database whose log is missing: SET ONLINE fails with the
// server's file messages, each naming the log file.
void EngineDamageTest::setOnlineWithoutLog()
{
    QFETCH(QString, version);
    QFETCH(QString, language);
    QFETCH(QStringList, messages);
    Server server;
    QVERIFY2(server.start(scenario(version, R"("state": "EMERGENCY", "logFile": {"exists": false})",
                                   language)),
             qPrintable(server.error()));
    Session session;
    QVERIFY(server.connect(session));
    const StatementResult result =
        server.run(session, QStringLiteral("alter database D set ONLINE"));
    QVERIFY(result.failed);
    QCOMPARE(numbersAndSeverities(result), messages);
    for (int number : {5120, 5111, 5105}) {
        if (const Message *message = findMessage(result, number))
            QVERIFY2(message->text.contains(u"D_log.ldf"), qPrintable(message->text));
    }
    if (const Message *activation = findMessage(result, 5111)) {
        QCOMPARE(activation->text,
                 language == u"en"
                     ? QStringLiteral("File activation failure. The physical file name \"%1\" may "
                                      "be incorrect.")
                           .arg(QDir(server.dataDir()).absoluteFilePath("D_log.ldf"))
                     : QStringLiteral("文件激活失败。物理文件名称 \"%1\" 可能不正确。")
                           .arg(QDir(server.dataDir()).absoluteFilePath("D_log.ldf")));
    }
}

// The statement's change is made although its answer never arrives.
void EngineDamageTest::lostReplyRunsTheStatement()
{
    Server server;
    QVERIFY2(server.start(scenario(
                 "9.00.3042.00", R"("state": "EMERGENCY")", "en",
                 R"([{"match": "alter database D set ONLINE", "exact": true, "lostReply": true,
                      "times": 1}])")),
             qPrintable(server.error()));
    Session session;
    QVERIFY(server.connect(session));
    const BatchResult batch =
        server.engine().execute(session, QStringLiteral("alter database D set ONLINE"));
    QVERIFY(batch.dropConnection);
    QVERIFY(batch.statements.empty());
    Session observer;
    QVERIFY(server.connect(observer));
    QCOMPARE(server.value(observer, QStringLiteral("select state_desc from sys.databases where "
                                                   "name='D'")),
             QStringLiteral("ONLINE"));
    // Fired once: the next time the statement is answered.
    QCOMPARE(server.value(observer, QStringLiteral("select SERVERPROPERTY('SqlsimFaultsFired')")),
             QStringLiteral("1"));
}

void EngineDamageTest::scenarioChecks_data()
{
    QTest::addColumn<QString>("fields");
    QTest::addColumn<QString>("faults");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown refusal") << R"("rebuildRefusal": 5025)"
                                     << "[]"
                                     << "databases[0].rebuildRefusal: must be 5129, 5131 or 5173";
    QTest::newRow("negative error count") << R"("consistencyErrors": -1)"
                                          << "[]"
                                          << "databases[0].consistencyErrors: must be 0 to 1000";
    QTest::newRow("unknown file type") << R"("logFile": {"type": "FILESTREAM"})"
                                       << "[]"
                                       << "databases[0].logFile.type: must be LOG or ROWS";
    QTest::newRow("lost reply and an error together")
        << ""
        << R"([{"match": "x", "lostReply": true, "error": {"message": "e"}}])"
        << "faults[0]: give one of \"drop\": true, \"lostReply\": true, an \"error\", "
           "\"messages\", \"run\" or \"hold\"";
}

void EngineDamageTest::scenarioChecks()
{
    QFETCH(QString, fields);
    QFETCH(QString, faults);
    QFETCH(QString, error);
    Server server;
    QVERIFY(!server.start(scenario("9.00.3042.00", fields, "en", faults)));
    QCOMPARE(server.error(), error);
}

QTEST_GUILESS_MAIN(EngineDamageTest)
#include "tst_engine_damage.moc"
