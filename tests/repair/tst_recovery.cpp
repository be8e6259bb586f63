// The read-only recovery and the log rebuild against the simulator, each
// generation: the statements sent, the report left in LastError, the
// database's state afterwards and the files in the data folder. A file
// system that refuses deletions stands in for a log file the server holds.
#include "repair/dbstate.h"
#include "repair/recovery.h"
#include "repairfixture.h"

using namespace repairtest;

namespace {

const QString Db = QStringLiteral("ZADUDO_001_2009");
const QString DataMissing = QStringLiteral("错误：未找到数据文件");

QString logPathQuery(const QString &name)
{
    return "select b.filename from sysdatabases as a inner join sysaltfiles as b on "
           "a.dbid=b.dbid where b.fileid=2 and a.name='" +
           name + "'";
}
QString logNameQuery(const QString &name)
{
    return "select b.name as filename from sysdatabases as a inner join sysaltfiles as b on "
           "a.dbid=b.dbid where b.fileid=2 and a.name='" +
           name + "'";
}
QString dataPathQuery(const QString &name)
{
    return "select b.filename from sysdatabases as a inner join sysaltfiles as b on "
           "a.dbid=b.dbid where b.fileid=1 and a.name='" +
           name + "'";
}

// The 2005 log rebuild of Db with the catalogue's logical name, up to and
// including the first rebuild.
QStringList rebuild2005(const QString &logName = QString())
{
    QStringList statements{logPathQuery(Db)};
    if (logName.isEmpty())
        statements << logNameQuery(Db);
    statements << "alter database ZADUDO_001_2009 set emergency "
               << "alter database ZADUDO_001_2009 set single_user with rollback immediate "
               << "alter database ZADUDO_001_2009 Rebuild Log on (name=" +
                      (logName.isEmpty() ? Db + "_Log" : logName) + ",filename='{L}') ";
    return statements;
}
const QStringList BackOnline2005 = {"alter database ZADUDO_001_2009 set multi_user",
                                    "alter database ZADUDO_001_2009 set ONLINE"};

const QStringList AllowUpdatesOn = {"sp_configure 'allow updates',1", "reconfigure with override"};
const QStringList AllowUpdatesOff = {"sp_configure 'allow updates',0", "reconfigure with override"};
QStringList rebuild2000(const QString &target = QStringLiteral("{P2}"))
{
    return QStringList{logPathQuery(Db)} + AllowUpdatesOn +
           QStringList{"update sysdatabases set status=-32768 where dbid=DB_ID('ZADUDO_001_2009') ",
                       "dbcc rebuild_log('ZADUDO_001_2009 ','" + target + "')"};
}
const QStringList Finish2000 =
    QStringList{"sp_dboption 'ZADUDO_001_2009 ','dbo use only','false'"} + AllowUpdatesOff;

QJsonObject fault(const QString &match, const QString &message, int times = -1, int number = 50000)
{
    return {{"match", match},
            {"times", times},
            {"error", QJsonObject{{"number", number}, {"message", message}}}};
}

// "file|times|description" entries, file relative to the data folder.
void applyHolds(HoldingFileSystem &files, const SimulatedServer &sim, const QStringList &holds)
{
    for (const QString &hold : holds) {
        const QStringList parts = hold.split(QLatin1Char('|'));
        files.hold(sim.dataFile(parts.at(0)), parts.value(1, "-1").toInt(),
                   parts.value(2, FileErrors::PermissionDenied.toString()));
    }
}

QStringList expand(QStringList statements, const QHash<QString, QString> &values)
{
    for (QString &statement : statements)
        for (auto it = values.begin(); it != values.end(); ++it)
            statement.replace(it.key(), it.value());
    return statements;
}

struct Started
{
    std::unique_ptr<SimulatedServer> sim = std::make_unique<SimulatedServer>();
    std::shared_ptr<HoldingFileSystem> files = std::make_shared<HoldingFileSystem>();
    QString dataPath; // upper case, as the driver hands it over
    QHash<QString, QString> placeholders;
};

Started startWith(const QString &version, const QJsonObject &fields, const QJsonArray &faults,
                  const QStringList &holds, const QString &kind)
{
    Started s;
    const QByteArray json = scenario(version, {database(Db, fields)}, {{"faults", faults}});
    if (!s.sim->start(json))
        qFatal("sqlsim: %s", qPrintable(s.sim->error()));
    s.sim->app.ProductKind = kind;
    s.sim->app.Files = s.files;
    applyHolds(*s.files, *s.sim, holds);
    const QJsonObject dataFile = fields.value("dataFile").toObject();
    const QJsonObject logFile = fields.value("logFile").toObject();
    s.dataPath = s.sim->dataFile(dataFile.value("name").toString(Db + ".mdf")).toUpper();
    QString derived = s.dataPath;
    derived.replace("MDF", "LDF");
    QString logName = logFile.value("name").toString(Db + "_log.ldf");
    if (fields.value("recordedCase").toString() == QLatin1String("upper"))
        logName = logName.toUpper(); // as a Windows server often records it
    s.placeholders = {{"{L}", s.sim->dataFile(logName)}, {"{P2}", derived}, {"{P}", s.dataPath}};
    s.sim->markLog();
    return s;
}

} // namespace

class TestRecovery : public QObject
{
    Q_OBJECT

private slots:
    void logRebuild2005_data();
    void logRebuild2005();
    void logRebuild2000_data();
    void logRebuild2000();
    void readOnly_data();
    void readOnly();
    void awkwardNames_data();
    void awkwardNames();
    void dataFileNeverDeleted_data();
    void dataFileNeverDeleted();
};

void TestRecovery::logRebuild2005_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QJsonObject>("fields");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("holds");
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("deletions");

    const QJsonObject suspect{{"state", "SUSPECT"}};
    QJsonObject logMissing = suspect;
    logMissing.insert("logFile", QJsonObject{{"exists", false}});
    QJsonObject dataMissing = suspect;
    dataMissing.insert("dataFile", QJsonObject{{"exists", false}});
    const QString log = Db + "_log.ldf";
    const QString exists = "应该重命名或删除它";
    const QString online = "ONLINE MULTI_USER";
    const QString leftBehind = "EMERGENCY SINGLE_USER";

    for (const char *version : {"9.00.3042.00", "10.0.2531.0"}) {
        const char *g = version[0] == '9' ? "2005" : "2008";
        QTest::addRow("%s log missing", g)
            << version << logMissing << "" << QStringList() << QJsonArray() << ""
            << rebuild2005() + BackOnline2005 << online << 0;
        QTest::addRow("%s log present", g)
            << version << suspect << "" << QStringList() << QJsonArray() << ""
            << rebuild2005() + BackOnline2005 << online << 1;
        QJsonObject recordedUpper = suspect;
        recordedUpper.insert("recordedCase", "upper");
        QTest::addRow("%s log present, recorded in upper case", g)
            << version << recordedUpper << "" << QStringList() << QJsonArray() << ""
            << rebuild2005() + BackOnline2005 << online << 1;
        QTest::addRow("%s V+ names the log MsSql_log", g)
            << version << suspect << "V+" << QStringList() << QJsonArray() << ""
            << rebuild2005("MsSql_log") + BackOnline2005 << online << 1;
        QTest::addRow("%s R5 names the log Rxmodel_LOG", g)
            << version << suspect << "R5" << QStringList() << QJsonArray() << ""
            << rebuild2005("Rxmodel_LOG") + BackOnline2005 << online << 1;
        QTest::addRow("%s log held once: refused, rebuild refused, retried", g)
            << version << suspect << "" << QStringList{log + "|1"} << QJsonArray() << ""
            << rebuild2005() + rebuild2005().mid(4) + BackOnline2005 << online << 2;
        // The second refusal is reported: no new log was made.
        QTest::addRow("%s log held for good", g)
            << version << suspect << "" << QStringList{log} << QJsonArray() << exists
            << rebuild2005() + rebuild2005().mid(4) << leftBehind << 2;
        QTest::addRow("%s deletion fails otherwise", g)
            << version << suspect << "" << QStringList{log + "|-1|路径/文件访问错误"}
            << QJsonArray() << "路径/文件访问错误" << QStringList{logPathQuery(Db)}
            << "SUSPECT MULTI_USER" << 1;
        QTest::addRow("%s rebuild fails for another reason", g)
            << version << logMissing << "" << QStringList()
            << QJsonArray{fault("Rebuild Log", "磁盘空间不足。")} << "磁盘空间不足。"
            << rebuild2005() << leftBehind << 0;
        QTest::addRow("%s data file missing", g)
            << version << dataMissing << "" << QStringList() << QJsonArray() << DataMissing
            << QStringList() << "SUSPECT MULTI_USER" << 0;
    }
}

void TestRecovery::logRebuild2005()
{
    QFETCH(QString, version);
    QFETCH(QJsonObject, fields);
    QFETCH(QString, kind);
    QFETCH(QStringList, holds);
    QFETCH(QJsonArray, faults);
    QFETCH(QString, error);
    QFETCH(QStringList, statements);
    QFETCH(QString, state);
    QFETCH(int, deletions);

    Started s = startWith(version, fields, faults, holds, kind);
    LiveRepairActions actions(*s.sim->app.MasterConn, *s.files);
    Recovery recovery(s.sim->app, actions);
    s.sim->app.LastError = QStringLiteral("先前的错误");
    recovery.ReShutdown(s.sim->app.Generation, Db, s.dataPath);

    if (error.isEmpty())
        QCOMPARE(s.sim->app.LastError, QString());
    else
        QVERIFY2(s.sim->app.LastError.contains(error), qPrintable(s.sim->app.LastError));
    QCOMPARE(s.sim->batches(), expand(statements, s.placeholders));
    QCOMPARE(s.sim->state(Db), state);
    QCOMPARE(s.files->deletions().size(), deletions);
    QVERIFY(s.sim->fileExists(Db + ".mdf") || error == DataMissing);
    if (state == QLatin1String("ONLINE MULTI_USER"))
        QVERIFY(s.files->pathExists(s.placeholders.value("{L}"))); // the new log
}

void TestRecovery::logRebuild2000_data()
{
    QTest::addColumn<QJsonObject>("fields");
    QTest::addColumn<QStringList>("holds");
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("newLog");

    const QJsonObject suspect{{"flags", QJsonArray{"suspect"}}};
    QJsonObject logMissing = suspect;
    logMissing.insert("logFile", QJsonObject{{"exists", false}});
    QJsonObject dataMissing = suspect;
    dataMissing.insert("dataFile", QJsonObject{{"exists", false}});
    // The log file sits at the derived path, so both deletions meet it.
    QJsonObject logAtDerivedPath = suspect;
    logAtDerivedPath.insert("logFile", QJsonObject{{"name", Db + ".ldf"}});

    QTest::newRow("log missing") << logMissing << QStringList() << QJsonArray() << ""
                                 << rebuild2000() + Finish2000 << "正常"
                                 << "{P2}";
    QTest::newRow("log present") << suspect << QStringList() << QJsonArray() << ""
                                 << rebuild2000() + Finish2000 << "正常"
                                 << "{P2}";
    QTest::newRow("log held, Chinese refusal")
        << suspect << QStringList{Db + "_log.ldf"} << QJsonArray() << ""
        << rebuild2000() + Finish2000 << "正常"
        << "{P2}";
    QTest::newRow("English refusal passes for L, fails for P2")
        << logAtDerivedPath << QStringList{Db + ".ldf|-1|Permission denied"} << QJsonArray()
        << "Permission denied" << QStringList{logPathQuery(Db)} << "可疑"
        << "";
    QTest::newRow("rebuild refused because the file exists, then retried")
        << logAtDerivedPath << QStringList{Db + ".ldf|2"} << QJsonArray() << ""
        << rebuild2000() + rebuild2000().mid(4) + Finish2000 << "正常"
        << "{P2}";
    QTest::newRow("rebuild fails for another reason: allow updates off again")
        << logMissing << QStringList() << QJsonArray{fault("rebuild_log", "磁盘空间不足。")}
        << "磁盘空间不足。" << rebuild2000() + AllowUpdatesOff << ""
        << "";
    QTest::newRow("catalogue update refused: the rebuild's failure counts")
        << logMissing << QStringList()
        << QJsonArray{fault("update sysdatabases", "拒绝了对象 'sysdatabases' 的 UPDATE 权限。", -1,
                            229)}
        << "数据库必须" << rebuild2000() + AllowUpdatesOff << "可疑"
        << "";
    QTest::newRow("data file missing")
        << dataMissing << QStringList() << QJsonArray() << DataMissing << QStringList() << "可疑"
        << "";
}

void TestRecovery::logRebuild2000()
{
    QFETCH(QJsonObject, fields);
    QFETCH(QStringList, holds);
    QFETCH(QJsonArray, faults);
    QFETCH(QString, error);
    QFETCH(QStringList, statements);
    QFETCH(QString, state);
    QFETCH(QString, newLog);

    Started s = startWith("8.00.2039", fields, faults, holds, QString());
    LiveRepairActions actions(*s.sim->app.MasterConn, *s.files);
    Recovery recovery(s.sim->app, actions);
    recovery.ReShutdown(s.sim->app.Generation, Db, s.dataPath);

    if (error.isEmpty())
        QCOMPARE(s.sim->app.LastError, QString());
    else
        QVERIFY2(s.sim->app.LastError.contains(error), qPrintable(s.sim->app.LastError));
    QCOMPARE(s.sim->batches(), expand(statements, s.placeholders));
    QCOMPARE(s.sim->allowUpdates(), 0);
    if (!state.isEmpty()) {
        QString probeError;
        QCOMPARE(GetDBState_2000(Db, *s.sim->app.MasterConn, probeError), state);
    }
    if (!newLog.isEmpty())
        QVERIFY(s.files->pathExists(expand({newLog}, s.placeholders).first()));
}

void TestRecovery::readOnly_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QJsonObject>("fields");
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QString>("state");

    const QJsonObject emergency{{"state", "EMERGENCY"}};
    QJsonObject emergencyLogMissing = emergency;
    emergencyLogMissing.insert("logFile", QJsonObject{{"exists", false}});

    for (const char *version : {"9.00.3042.00", "10.0.2531.0"}) {
        const char *g = version[0] == '9' ? "2005" : "2008";
        QTest::addRow("%s intact", g)
            << version << emergency << QJsonArray() << "" << BackOnline2005 << "ONLINE MULTI_USER";
        // ONLINE fails naming the missing .ldf: the log rebuild takes over,
        // with the data file path from the catalogue.
        QTest::addRow("%s log file missing: LDF fallback", g)
            << version << emergencyLogMissing << QJsonArray() << ""
            << BackOnline2005 + QStringList{dataPathQuery(Db)} + rebuild2005() + BackOnline2005
            << "ONLINE MULTI_USER";
        QTest::addRow("%s lost connection: fallback", g)
            << version << emergency << QJsonArray{fault("set multi_user", "连接失败", 1)} << ""
            << BackOnline2005.mid(0, 1) + QStringList{dataPathQuery(Db)} + rebuild2005() +
                   BackOnline2005
            << "ONLINE MULTI_USER";
        // The server sees its files, this machine does not (a remote server).
        QTest::addRow("%s fallback without data file here", g)
            << version << emergencyLogMissing << QJsonArray() << DataMissing
            << BackOnline2005 + QStringList{dataPathQuery(Db)} << "EMERGENCY MULTI_USER";
        QTest::addRow("%s other failure: no fallback", g)
            << version << emergency
            << QJsonArray{fault("set multi_user", "数据库正在使用。", -1, 5070)}
            << "数据库正在使用。" << BackOnline2005.mid(0, 1) << "EMERGENCY MULTI_USER";
    }
    const QJsonObject emergency2000{{"flags", QJsonArray{"emergency", "standby", "detached"}}};
    const QString update = "update sysdatabases set status=4194328 where dbid=DB_ID('" + Db + "')";
    QTest::newRow("2000 emergency flags")
        << "8.00.2039" << emergency2000 << QJsonArray() << ""
        << AllowUpdatesOn +
               QStringList{update, "sp_dboption 'ZADUDO_001_2009 ','dbo use only','false'"} +
               AllowUpdatesOff
        << "正常";
    QTest::newRow("2000 catalogue update refused: allow updates off again")
        << "8.00.2039" << emergency2000
        << QJsonArray{fault("update sysdatabases", "拒绝了对象 'sysdatabases' 的 UPDATE 权限。", -1,
                            229)}
        << "拒绝了对象 'sysdatabases' 的 UPDATE 权限。"
        << AllowUpdatesOn + QStringList{update} + AllowUpdatesOff << "紧急\\只读\\脱机";
}

void TestRecovery::readOnly()
{
    QFETCH(QString, version);
    QFETCH(QJsonObject, fields);
    QFETCH(QJsonArray, faults);
    QFETCH(QString, error);
    QFETCH(QStringList, statements);
    QFETCH(QString, state);

    Started s = startWith(version, fields, faults, {}, QString());
    if (error == DataMissing)
        s.files->hide(s.sim->dataFile(Db + ".mdf"));
    LiveRepairActions actions(*s.sim->app.MasterConn, *s.files);
    Recovery recovery(s.sim->app, actions);
    recovery.ReReadOnly(s.sim->app.Generation, Db);

    if (error.isEmpty())
        QCOMPARE(s.sim->app.LastError, QString());
    else
        QVERIFY2(s.sim->app.LastError.contains(error), qPrintable(s.sim->app.LastError));
    QCOMPARE(s.sim->batches(), expand(statements, s.placeholders));
    if (version.startsWith(QLatin1Char('8'))) {
        QCOMPARE(s.sim->allowUpdates(), 0);
        QString probeError;
        QCOMPARE(GetDBState_2000(Db, *s.sim->app.MasterConn, probeError), state);
    } else {
        QCOMPARE(s.sim->state(Db), state);
    }
}

void TestRecovery::awkwardNames_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("literal");
    for (const char *version : {"8.00.2039", "9.00.3042.00"}) {
        QTest::addRow("%s quote", version) << version << "O'Brien_2009"
                                           << "[O'Brien_2009]"
                                           << "O''Brien_2009";
        QTest::addRow("%s blank and bracket", version) << version << "my ]db"
                                                       << "[my ]]db]"
                                                       << "my ]db";
        QTest::addRow("%s statement in the name", version)
            << version << "x' drop database victim --"
            << "[x' drop database victim --]"
            << "x'' drop database victim --";
    }
}

void TestRecovery::awkwardNames()
{
    QFETCH(QString, version);
    QFETCH(QString, name);
    QFETCH(QString, identifier);
    QFETCH(QString, literal);
    const bool old = version.startsWith(QLatin1Char('8'));
    const QJsonObject suspect =
        old ? QJsonObject{{"flags", QJsonArray{"suspect"}}} : QJsonObject{{"state", "SUSPECT"}};
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario(version, {database(name, suspect), database("victim")})),
             qPrintable(sim.error()));
    sim.markLog();
    LiveRepairActions actions(*sim.app.MasterConn, *sim.app.Files);
    Recovery recovery(sim.app, actions);
    recovery.ReShutdown(sim.app.Generation, name, sim.dataFile(name + ".mdf").toUpper());

    QCOMPARE(sim.app.LastError, QString());
    const QStringList batches = sim.batches();
    QCOMPARE(batches.first(), logPathQuery(literal));
    if (old) {
        QVERIFY(batches.contains("sp_dboption '" + literal + " ','dbo use only','false'"));
        QString probeError;
        QCOMPARE(GetDBState_2000(name, *sim.app.MasterConn, probeError), QStringLiteral("正常"));
    } else {
        QVERIFY(batches.contains("alter database " + identifier + " set ONLINE"));
        QCOMPARE(sim.state(name), QStringLiteral("ONLINE MULTI_USER"));
    }
    QCOMPARE(sim.value("select name from master..sysdatabases where name='victim'", "name"),
             QStringLiteral("victim"));
}

void TestRecovery::dataFileNeverDeleted_data()
{
    QTest::addColumn<QString>("version");
    QTest::newRow("2000") << "8.00.2039";
    QTest::newRow("2005") << "9.00.3042.00";
}

// A data file whose name holds no "MDF" derives a "log" path equal to
// itself; it must survive, and the 2000 rebuild makes the log at the
// catalogue's log path instead.
void TestRecovery::dataFileNeverDeleted()
{
    QFETCH(QString, version);
    const bool old = version.startsWith(QLatin1Char('8'));
    QJsonObject fields =
        old ? QJsonObject{{"flags", QJsonArray{"suspect"}}} : QJsonObject{{"state", "SUSPECT"}};
    fields.insert("dataFile", QJsonObject{{"name", Db + ".dat"}});
    fields.insert("logFile", QJsonObject{{"exists", false}});
    Started s = startWith(version, fields, {}, {}, QString());
    LiveRepairActions actions(*s.sim->app.MasterConn, *s.files);
    Recovery recovery(s.sim->app, actions);
    recovery.ReShutdown(s.sim->app.Generation, Db, s.dataPath);

    QCOMPARE(s.sim->app.LastError, QString());
    QVERIFY(s.sim->fileExists(Db + ".dat"));
    for (const QString &deleted : s.files->deletions())
        QVERIFY(deleted.compare(s.dataPath, Qt::CaseInsensitive) != 0);
    if (old)
        QVERIFY(s.sim->batches().contains(
            expand({"dbcc rebuild_log('ZADUDO_001_2009 ','{L}')"}, s.placeholders).first()));
    QVERIFY(QFileInfo::exists(s.placeholders.value("{L}")));
}

QTEST_GUILESS_MAIN(TestRecovery)
#include "tst_recovery.moc"
