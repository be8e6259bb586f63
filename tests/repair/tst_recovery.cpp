// The read-only recovery and the log rebuild against the simulator, each
// generation: the statements sent, the report left in LastError, the
// database's state afterwards, the files moved aside and back, and no file
// of the data folder lost. A file system that refuses renames stands in for
// a log file the server holds.
#include "repair/dbstate.h"
#include "repair/recovery.h"
#include "repairfixture.h"

using namespace repairtest;

namespace {

const QString Db = QStringLiteral("ZADUDO_001_2009");
const QString DataMissing = QStringLiteral("错误：未找到数据文件");

QString literal(const QString &name)
{
    return QString(name).replace(QLatin1Char('\''), QLatin1String("\'\'"));
}
QString logFileQuery2005(const QString &name)
{
    return "select physical_name as filename, name, type from sys.master_files where "
           "database_id=DB_ID(N'" +
           literal(name) + "') and file_id=2";
}
QString logFileQuery2000(const QString &name)
{
    return "select b.filename, b.name, b.status from sysdatabases as a inner join sysaltfiles "
           "as b on a.dbid=b.dbid where b.fileid=2 and a.name=N'" +
           literal(name) + "'";
}
QString dataPathQuery(const QString &name)
{
    return "select physical_name as filename from sys.master_files where database_id=DB_ID(N'" +
           literal(name) + "') and file_id=1";
}
const QString Probe2005 =
    "SELECT case DATABASEPROPERTYEX (N'ZADUDO_001_2009', 'Status') when 'ONLINE' then N'在线' "
    "when 'OFFLINE'  then N'脱机' when 'RESTORING'  then N'还原' when 'RECOVERING'  then "
    "N'恢复' when 'SUSPECT'  then N'置疑' when 'EMERGENCY'  then N'紧急只读状态' Else N'正常' "
    "end as cValue";

// The 2005 log rebuild of Db, up to and including the first rebuild.
QStringList rebuild2005(const QString &logName = QString())
{
    return {logFileQuery2005(Db), "alter database ZADUDO_001_2009 set emergency ",
            "alter database ZADUDO_001_2009 set single_user with rollback immediate ",
            "alter database ZADUDO_001_2009 Rebuild Log on (name=" +
                (logName.isEmpty() ? Db + "_Log" : logName) + ",filename=N'{L}') "};
}
const QStringList BackOnline2005 = {"alter database ZADUDO_001_2009 set multi_user",
                                    "alter database ZADUDO_001_2009 set ONLINE"};

const QStringList AllowUpdatesOn = {"sp_configure 'allow updates',1", "reconfigure with override"};
const QStringList AllowUpdatesOff = {"sp_configure 'allow updates',0", "reconfigure with override"};
const QString Status2000 =
    "update sysdatabases set status=-32768 where dbid=DB_ID(N'ZADUDO_001_2009') ";
QStringList rebuild2000(const QString &target = QStringLiteral("{P2}"))
{
    return QStringList{logFileQuery2000(Db)} + AllowUpdatesOn +
           QStringList{Status2000, "dbcc rebuild_log(N'ZADUDO_001_2009 ',N'" + target + "')"};
}
const QString DboOff2000 = "sp_dboption N'ZADUDO_001_2009 ','dbo use only','false'";
const QStringList Finish2000 = QStringList{DboOff2000} + AllowUpdatesOff;

QJsonObject fault(const QString &match, const QString &message, int times = -1, int number = 50000)
{
    return {{"match", match},
            {"times", times},
            {"error", QJsonObject{{"number", number}, {"message", message}}}};
}
// The link dropped at the statement, before it runs.
QJsonObject drop(const QString &match, int times = 1)
{
    return {{"match", match}, {"times", times}, {"drop", true}};
}
// The statement runs, and its answer is lost with the link.
QJsonObject lostReply(const QString &match)
{
    return {{"match", match}, {"times", 1}, {"lostReply", true}};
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
    QHash<QString, QByteArray> marked; // every file of the data folder before the run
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
    s.marked = markFiles(s.sim->server.dataDir());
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
    void dataFileNeverMoved_data();
    void dataFileNeverMoved();
    void onlyOrdinaryLogFilesMove_data();
    void onlyOrdinaryLogFilesMove();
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
    QTest::addColumn<int>("renames");   // asked for, refused or not
    QTest::addColumn<int>("moved");     // files that stay moved aside
    QTest::addColumn<int>("movedBack"); // moved, then renamed back

    const QJsonObject suspect{{"state", "SUSPECT"}};
    QJsonObject logMissing = suspect;
    logMissing.insert("logFile", QJsonObject{{"exists", false}});
    QJsonObject dataMissing = suspect;
    dataMissing.insert("dataFile", QJsonObject{{"exists", false}});
    QJsonObject notALog = suspect;
    notALog.insert("logFile", QJsonObject{{"type", "ROWS"}});
    QJsonObject mismatch = suspect;
    mismatch.insert("rebuildRefusal", 5173);
    const QString log = Db + "_log.ldf";
    const QString exists = "应该重命名或删除它";
    const QString online = "ONLINE MULTI_USER";
    const QString leftBehind = "EMERGENCY SINGLE_USER";
    const QString rebuild = "Rebuild Log";

    for (const char *version : {"9.00.3042.00", "10.0.2531.0"}) {
        const char *g = version[0] == '9' ? "2005" : "2008";
        QTest::addRow("%s log missing", g)
            << version << logMissing << "" << QStringList() << QJsonArray() << ""
            << rebuild2005() + BackOnline2005 << online << 0 << 0 << 0;
        QTest::addRow("%s log present: moved aside", g)
            << version << suspect << "" << QStringList() << QJsonArray() << ""
            << rebuild2005() + BackOnline2005 << online << 1 << 1 << 0;
        QJsonObject recordedUpper = suspect;
        recordedUpper.insert("recordedCase", "upper");
        QTest::addRow("%s log present, recorded in upper case", g)
            << version << recordedUpper << "" << QStringList() << QJsonArray() << ""
            << rebuild2005() + BackOnline2005 << online << 1 << 1 << 0;
        QTest::addRow("%s V+ names the log MsSql_log", g)
            << version << suspect << "V+" << QStringList() << QJsonArray() << ""
            << rebuild2005("MsSql_log") + BackOnline2005 << online << 1 << 1 << 0;
        QTest::addRow("%s R5 names the log Rxmodel_LOG", g)
            << version << suspect << "R5" << QStringList() << QJsonArray() << ""
            << rebuild2005("Rxmodel_LOG") + BackOnline2005 << online << 1 << 1 << 0;
        QTest::addRow("%s log held once: refused, rebuild refused, retried", g)
            << version << suspect << "" << QStringList{log + "|1"} << QJsonArray() << ""
            << rebuild2005() + rebuild2005().mid(3) + BackOnline2005 << online << 2 << 1 << 0;
        // The second refusal is reported: no new log was made.
        QTest::addRow("%s log held for good", g)
            << version << suspect << "" << QStringList{log} << QJsonArray() << exists
            << rebuild2005() + rebuild2005().mid(3) << leftBehind << 2 << 0 << 0;
        QTest::addRow("%s move fails otherwise", g)
            << version << suspect << "" << QStringList{log + "|-1|路径/文件访问错误"}
            << QJsonArray() << "路径/文件访问错误" << QStringList{logFileQuery2005(Db)}
            << "SUSPECT MULTI_USER" << 1 << 0 << 0;
        QTest::addRow("%s rebuild fails for another reason", g)
            << version << logMissing << "" << QStringList()
            << QJsonArray{fault(rebuild, "磁盘空间不足。")} << "磁盘空间不足。" << rebuild2005()
            << leftBehind << 0 << 0 << 0;
        QTest::addRow("%s rebuild fails: the old log goes back", g)
            << version << suspect << "" << QStringList()
            << QJsonArray{fault(rebuild, "磁盘空间不足。")} << "磁盘空间不足。" << rebuild2005()
            << leftBehind << 2 << 0 << 1;
        QTest::addRow("%s rebuild refused with 5173: the old log goes back", g)
            << version << mismatch << "" << QStringList() << QJsonArray()
            << "一个或多个文件与数据库的主文件不匹配" << rebuild2005() << leftBehind << 2 << 0 << 1;
        QTest::addRow("%s data file missing", g)
            << version << dataMissing << "" << QStringList() << QJsonArray() << DataMissing
            << QStringList() << "SUSPECT MULTI_USER" << 0 << 0 << 0;
        QTest::addRow("%s file 2 is no log: nothing moved, nothing sent", g)
            << version << notALog << "" << QStringList() << QJsonArray() << "不是日志文件"
            << QStringList{logFileQuery2005(Db)} << "SUSPECT MULTI_USER" << 0 << 0 << 0;
        // Nothing after the lost link runs on the reopened connection.
        QTest::addRow("%s link lost at single_user: the old log goes back", g)
            << version << suspect << "" << QStringList() << QJsonArray{drop("set single_user")}
            << "连接失败" << rebuild2005().mid(0, 3) << "EMERGENCY MULTI_USER" << 2 << 0 << 1;
        // The rebuild ran: its new log lies at the path, so the old one
        // stays aside.
        QTest::addRow("%s answer of the rebuild lost: the new log stays", g)
            << version << suspect << "" << QStringList() << QJsonArray{lostReply(rebuild)}
            << "连接失败" << rebuild2005() << "ONLINE RESTRICTED_USER" << 1 << 1 << 0;
        // The server makes the new log under the name it records, in other
        // letter case than the old file's: the old one still stays aside.
        QTest::addRow("%s answer of the rebuild lost, recorded in upper case", g)
            << version << recordedUpper << "" << QStringList() << QJsonArray{lostReply(rebuild)}
            << "连接失败" << rebuild2005() << "ONLINE RESTRICTED_USER" << 1 << 1 << 0;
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
    QFETCH(int, renames);
    QFETCH(int, moved);
    QFETCH(int, movedBack);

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
    QCOMPARE(s.files->renames().size(), renames);
    QCOMPARE(s.files->deletions(), QStringList());
    QCOMPARE(int(recovery.trail().moved.size()), moved);
    QCOMPARE(int(recovery.trail().movedBack.size()), movedBack);
    QCOMPARE(int(recovery.trail().notMovedBack.size()), 0);
    QCOMPARE(lostFiles(s.marked, s.sim->server.dataDir()), QStringList());
    // A log moved back lies at its path again, with its bytes.
    for (const MovedFile &file : recovery.trail().movedBack)
        QVERIFY(QFileInfo(file.from).isFile() && !QFileInfo::exists(file.to));
    for (const MovedFile &file : recovery.trail().moved) {
        QVERIFY2(QFileInfo(file.to).isFile(), qPrintable(file.to));
        QVERIFY2(file.to.startsWith(file.from + u'.') && file.to.endsWith(u".old"),
                 qPrintable(file.to));
    }
    QCOMPARE(recovery.trail().logRebuilt, state.startsWith(u"ONLINE"));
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
    QTest::addColumn<int>("allowUpdates"); // running afterwards

    const QJsonObject suspect{{"flags", QJsonArray{"suspect"}}};
    QJsonObject logMissing = suspect;
    logMissing.insert("logFile", QJsonObject{{"exists", false}});
    QJsonObject dataMissing = suspect;
    dataMissing.insert("dataFile", QJsonObject{{"exists", false}});
    // The log file sits at the derived path, so both moves meet it.
    QJsonObject logAtDerivedPath = suspect;
    logAtDerivedPath.insert("logFile", QJsonObject{{"name", Db + ".ldf"}});
    QJsonObject notALog = suspect;
    notALog.insert("logFile", QJsonObject{{"type", "ROWS"}});
    QJsonObject readOnlyPrimary = suspect;
    readOnlyPrimary.insert("rebuildRefusal", 5129);

    QTest::newRow("log missing") << logMissing << QStringList() << QJsonArray() << ""
                                 << rebuild2000() + Finish2000 << "正常"
                                 << "{P2}" << 0;
    QTest::newRow("log present") << suspect << QStringList() << QJsonArray() << ""
                                 << rebuild2000() + Finish2000 << "正常"
                                 << "{P2}" << 0;
    QTest::newRow("log held, Chinese refusal")
        << suspect << QStringList{Db + "_log.ldf"} << QJsonArray() << ""
        << rebuild2000() + Finish2000 << "正常"
        << "{P2}" << 0;
    QTest::newRow("English refusal passes for L, fails for P2")
        << logAtDerivedPath << QStringList{Db + ".ldf|-1|Permission denied"} << QJsonArray()
        << "Permission denied" << QStringList{logFileQuery2000(Db)} << "可疑"
        << "" << 0;
    QTest::newRow("rebuild refused because the file exists, then retried")
        << logAtDerivedPath << QStringList{Db + ".ldf|2"} << QJsonArray() << ""
        << rebuild2000() + rebuild2000().mid(4) + Finish2000 << "正常"
        << "{P2}" << 0;
    QTest::newRow("rebuild fails for another reason: allow updates off again")
        << logMissing << QStringList() << QJsonArray{fault("rebuild_log", "磁盘空间不足。")}
        << "磁盘空间不足。" << rebuild2000() + AllowUpdatesOff << ""
        << "" << 0;
    QTest::newRow("rebuild refused with 5129: the old log goes back")
        << readOnlyPrimary << QStringList() << QJsonArray() << "主文件为只读"
        << rebuild2000() + AllowUpdatesOff << "紧急\\只读\\脱机"
        << "" << 0;
    QTest::newRow("catalogue update refused: the rebuild's failure counts")
        << logMissing << QStringList()
        << QJsonArray{fault("update sysdatabases", "拒绝了对象 'sysdatabases' 的 UPDATE 权限。", -1,
                            229)}
        << "数据库必须" << rebuild2000() + AllowUpdatesOff << "可疑"
        << "" << 0;
    QTest::newRow("data file missing")
        << dataMissing << QStringList() << QJsonArray() << DataMissing << QStringList() << "可疑"
        << "" << 0;
    QTest::newRow("file 2 is no log: nothing moved, nothing sent")
        << notALog << QStringList() << QJsonArray() << "不是日志文件"
        << QStringList{logFileQuery2000(Db)} << "可疑"
        << "" << 0;
    // Nothing runs on the reopened connection, not even the switch-off of
    // 'allow updates' (the driver's fresh look does that).
    QTest::newRow("link lost at the catalogue update")
        << suspect << QStringList() << QJsonArray{drop("update sysdatabases")} << "连接失败"
        << rebuild2000().mid(0, 4) << "可疑"
        << "" << 1;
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
    QFETCH(int, allowUpdates);

    Started s = startWith("8.00.2039", fields, faults, holds, QString());
    LiveRepairActions actions(*s.sim->app.MasterConn, *s.files);
    Recovery recovery(s.sim->app, actions);
    recovery.ReShutdown(s.sim->app.Generation, Db, s.dataPath);

    if (error.isEmpty())
        QCOMPARE(s.sim->app.LastError, QString());
    else
        QVERIFY2(s.sim->app.LastError.contains(error), qPrintable(s.sim->app.LastError));
    QCOMPARE(s.sim->batches(), expand(statements, s.placeholders));
    QCOMPARE(s.sim->allowUpdates(), allowUpdates);
    if (!state.isEmpty()) {
        QString probeError;
        QCOMPARE(GetDBState_2000(Db, *s.sim->app.MasterConn, probeError), state);
    }
    if (!newLog.isEmpty())
        QVERIFY(s.files->pathExists(expand({newLog}, s.placeholders).first()));
    QCOMPARE(lostFiles(s.marked, s.sim->server.dataDir()), QStringList());
    QCOMPARE(s.files->deletions(), QStringList());
    // A failed rebuild leaves every old log at its path.
    if (!error.isEmpty() && fields.value("logFile").toObject().value("exists").toBool(true))
        QVERIFY(QFileInfo::exists(s.placeholders.value("{L}")));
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
    const QString multiUser = BackOnline2005.at(0);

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
        // A message that merely reads like a lost link is no reason either.
        QTest::addRow("%s failure worded 连接失败, link intact: no fallback", g)
            << version << emergency << QJsonArray{fault("set multi_user", "连接失败", 1)}
            << "连接失败" << QStringList{multiUser} << "EMERGENCY MULTI_USER";
        // A lost link is no reason for a log rebuild: the database is probed
        // again and, still in emergency, recovered read-only once more.
        QTest::addRow("%s link lost at multi_user: probed, recovered again", g)
            << version << emergency << QJsonArray{drop("set multi_user")} << ""
            << QStringList{multiUser, Probe2005} + BackOnline2005 << "ONLINE MULTI_USER";
        QTest::addRow("%s answer of ONLINE lost: online, nothing more", g)
            << version << emergency << QJsonArray{lostReply("set ONLINE")} << "连接失败"
            << BackOnline2005 + QStringList{Probe2005} << "ONLINE MULTI_USER";
        QTest::addRow("%s link lost twice, log missing: still no log rebuild", g)
            << version << emergencyLogMissing << QJsonArray{drop("set multi_user", 2)} << "连接失败"
            << QStringList{multiUser, Probe2005, multiUser} << "EMERGENCY MULTI_USER";
        // The server sees its files, this machine does not (a remote server).
        QTest::addRow("%s fallback without data file here", g)
            << version << emergencyLogMissing << QJsonArray() << DataMissing
            << BackOnline2005 + QStringList{dataPathQuery(Db)} << "EMERGENCY MULTI_USER";
        QTest::addRow("%s other failure: no fallback", g)
            << version << emergency
            << QJsonArray{fault("set multi_user", "数据库正在使用。", -1, 5070)}
            << "数据库正在使用。" << QStringList{multiUser} << "EMERGENCY MULTI_USER";
    }
    const QJsonObject emergency2000{{"flags", QJsonArray{"emergency", "standby", "detached"}}};
    const QString update = "update sysdatabases set status=4194328 where dbid=DB_ID(N'" + Db + "')";
    QTest::newRow("2000 emergency flags")
        << "8.00.2039" << emergency2000 << QJsonArray() << ""
        << AllowUpdatesOn + QStringList{update, DboOff2000} + AllowUpdatesOff << "正常";
    QTest::newRow("2000 catalogue update refused: allow updates off again")
        << "8.00.2039" << emergency2000
        << QJsonArray{fault("update sysdatabases", "拒绝了对象 'sysdatabases' 的 UPDATE 权限。", -1,
                            229)}
        << "拒绝了对象 'sysdatabases' 的 UPDATE 权限。"
        << AllowUpdatesOn + QStringList{update} + AllowUpdatesOff << "紧急\\只读\\脱机";
    QTest::newRow("2000 link lost at sp_dboption: nothing more")
        << "8.00.2039" << emergency2000 << QJsonArray{drop("sp_dboption")} << "连接失败"
        << AllowUpdatesOn + QStringList{update, DboOff2000} << "正常";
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
        // After a lost link 'allow updates' is left to the driver's fresh look.
        QCOMPARE(s.sim->allowUpdates(), error.contains(u"连接失败") ? 1 : 0);
        QString probeError;
        QCOMPARE(GetDBState_2000(Db, *s.sim->app.MasterConn, probeError), state);
    } else {
        QCOMPARE(s.sim->state(Db), state);
    }
    QCOMPARE(lostFiles(s.marked, s.sim->server.dataDir()), QStringList());
}

void TestRecovery::awkwardNames_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("identifier");
    for (const char *version : {"8.00.2039", "9.00.3042.00"}) {
        QTest::addRow("%s quote", version) << version << "O'Brien_2009"
                                           << "[O'Brien_2009]";
        QTest::addRow("%s blank and bracket", version) << version << "my ]db"
                                                       << "[my ]]db]";
        QTest::addRow("%s statement in the name", version)
            << version << "x' drop database victim --"
            << "[x' drop database victim --]";
        QTest::addRow("%s Chinese characters", version) << version << "账套_2009"
                                                        << "账套_2009";
    }
}

// Every name goes into identifiers and national literals whole, on a server
// whose collation has no Chinese code page.
void TestRecovery::awkwardNames()
{
    QFETCH(QString, version);
    QFETCH(QString, name);
    QFETCH(QString, identifier);
    const bool old = version.startsWith(QLatin1Char('8'));
    const QJsonObject suspect =
        old ? QJsonObject{{"flags", QJsonArray{"suspect"}}} : QJsonObject{{"state", "SUSPECT"}};
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario(version, {database(name, suspect), database("victim")},
                                {{"collation", "SQL_Latin1_General_CP1_CI_AS"}})),
             qPrintable(sim.error()));
    sim.markLog();
    LiveRepairActions actions(*sim.app.MasterConn, *sim.app.Files);
    Recovery recovery(sim.app, actions);
    recovery.ReShutdown(sim.app.Generation, name, sim.dataFile(name + ".mdf").toUpper());

    QCOMPARE(sim.app.LastError, QString());
    const QStringList batches = sim.batches();
    QCOMPARE(batches.first(), old ? logFileQuery2000(name) : logFileQuery2005(name));
    for (const QString &batch : batches)
        QVERIFY2(!batch.contains(u'?'), qPrintable(batch));
    if (old) {
        QVERIFY(batches.contains("sp_dboption N'" + literal(name) + " ','dbo use only','false'"));
        QString probeError;
        QCOMPARE(GetDBState_2000(name, *sim.app.MasterConn, probeError), QStringLiteral("正常"));
    } else {
        QVERIFY(batches.contains("alter database " + identifier + " set ONLINE"));
        QCOMPARE(sim.state(name), QStringLiteral("ONLINE MULTI_USER"));
    }
    QCOMPARE(sim.value("select name from master..sysdatabases where name='victim'", "name"),
             QStringLiteral("victim"));
}

void TestRecovery::dataFileNeverMoved_data()
{
    QTest::addColumn<QString>("version");
    QTest::newRow("2000") << "8.00.2039";
    QTest::newRow("2005") << "9.00.3042.00";
}

// A data file whose name holds no "MDF" derives no log path; it must stay
// where it is, and the 2000 rebuild makes the log at the catalogue's log
// path instead.
void TestRecovery::dataFileNeverMoved()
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
    for (const QString &renamed : s.files->renames())
        QVERIFY(renamed.compare(s.dataPath, Qt::CaseInsensitive) != 0);
    if (old)
        QVERIFY(s.sim->batches().contains(
            expand({"dbcc rebuild_log(N'ZADUDO_001_2009 ',N'{L}')"}, s.placeholders).first()));
    QVERIFY(QFileInfo::exists(s.placeholders.value("{L}")));
}

// A catalogue log path that names the data file itself, or a folder at a
// log's path: the procedure ends before its first change.
void TestRecovery::onlyOrdinaryLogFilesMove_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("logName");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("error");
    for (const char *version : {"8.00.2039", "9.00.3042.00"}) {
        QTest::addRow("%s log path is the data file", version)
            << version << Db + ".mdf" << false << "就是数据文件";
        QTest::addRow("%s a folder at the log's path", version)
            << version << Db + "_log.ldf" << true << "不是普通文件";
    }
}

void TestRecovery::onlyOrdinaryLogFilesMove()
{
    QFETCH(QString, version);
    QFETCH(QString, logName);
    QFETCH(bool, folder);
    QFETCH(QString, error);
    const bool old = version.startsWith(QLatin1Char('8'));
    QJsonObject fields =
        old ? QJsonObject{{"flags", QJsonArray{"suspect"}}} : QJsonObject{{"state", "SUSPECT"}};
    fields.insert("logFile", QJsonObject{{"name", logName}, {"exists", false}});
    Started s = startWith(version, fields, {}, {}, QString());
    if (folder)
        QVERIFY(QDir().mkpath(s.placeholders.value("{L}")));
    LiveRepairActions actions(*s.sim->app.MasterConn, *s.files);
    Recovery recovery(s.sim->app, actions);
    recovery.ReShutdown(s.sim->app.Generation, Db, s.dataPath);

    QVERIFY2(s.sim->app.LastError.contains(error), qPrintable(s.sim->app.LastError));
    QCOMPARE(s.sim->batches().size(), 1); // the catalogue read, nothing more
    QCOMPARE(s.files->renames(), QStringList());
    QVERIFY(s.sim->fileExists(Db + ".mdf"));
    QCOMPARE(lostFiles(s.marked, s.sim->server.dataDir()), QStringList());
}

QTEST_GUILESS_MAIN(TestRecovery)
#include "tst_recovery.moc"
