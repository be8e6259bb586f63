// The fault-injection sweep. For each repair path and for each statement the
// tool sends for the faulty database (found by a clean run of the same
// server), one run with that statement failing in each of five ways: an
// ordinary error, an error whose text names an .LDF file, an error that
// asks to rename or delete the file, the connection dropped before the
// statement runs, and the statement run with its answer lost. Three
// databases per run, the faulty one first.
//
// After every run: no crash; no byte lost (every file of the data folder
// before the run still has its contents somewhere in it), the faulty
// database's data file unchanged where it was; its row reads "成功修复"
// only if the server really shows it in normal service; no log rebuild of
// the faulty database that its clean run did not make when its only failure
// was a lost link; on SQL Server 2000 "allow updates" is 0; and the two
// other rows are repaired. One line per run is printed.
//
// KUANBAO_SWEEP_SHARD=i/n in the environment runs every n-th run only,
// starting with run i (0 <= i < n), so that n processes share the sweep.
#include "repair/abnormaldatabasemodel.h"
#include "repair/repairdriver.h"
#include "repair/scan.h"
#include "repairfixture.h"

#include <QFile>
#include <cstdio>
#include <utility>

using namespace repairtest;

namespace {

const QString Repaired = QStringLiteral("成功修复");

struct RepairPath
{
    const char *name;
    const char *version;
    QJsonObject fields; // of each of the three databases
    // Names with Chinese characters on a server whose collation has no
    // Chinese code page.
    bool chineseOnLatin = false;
};

QList<RepairPath> repairPaths()
{
    return {
        {"2005 suspect, log missing",
         "9.00.3042.00",
         {{"state", "SUSPECT"}, {"logFile", QJsonObject{{"exists", false}}}}},
        {"2005 suspect, log present", "9.00.3042.00", {{"state", "SUSPECT"}}},
        // As a Windows server records them: the new log is made under
        // another letter case than the old file's.
        {"2005 suspect, log present, recorded upper case",
         "9.00.3042.00",
         {{"state", "SUSPECT"}, {"recordedCase", "upper"}}},
        {"2005 emergency", "9.00.3042.00", {{"state", "EMERGENCY"}}},
        {"2005 emergency, fallback",
         "9.00.3042.00",
         {{"state", "EMERGENCY"}, {"logFile", QJsonObject{{"exists", false}}}}},
        {"2000 shut down", "8.00.2039", {{"flags", QJsonArray{"shutdown"}}}},
        {"2000 suspect", "8.00.2039", {{"flags", QJsonArray{"suspect"}}}},
        {"2000 emergency", "8.00.2039", {{"state", "EMERGENCY"}}},
        {"2005 suspect, Chinese names, Latin1", "9.00.3042.00", {{"state", "SUSPECT"}}, true},
        {"2000 shut down, Chinese names, Latin1",
         "8.00.2039",
         {{"flags", QJsonArray{"shutdown"}}},
         true},
    };
}

QString faultyName(const RepairPath &path)
{
    return path.chineseOnLatin ? QStringLiteral("A_坏账套") : QStringLiteral("A_FAULTY");
}

QStringList otherNames(const RepairPath &path)
{
    return path.chineseOnLatin ? QStringList{"B_账套", "C_账套"}
                               : QStringList{"B_OTHER", "C_OTHER"};
}

QByteArray serverScenario(const RepairPath &path, const QJsonArray &faults)
{
    QJsonArray databases;
    for (const QString &name : QStringList{faultyName(path)} + otherNames(path))
        databases.append(database(name, path.fields));
    QJsonObject extra;
    if (!faults.isEmpty())
        extra.insert("faults", faults);
    if (path.chineseOnLatin)
        extra.insert("collation", "SQL_Latin1_General_CP1_CI_AS");
    return scenario(QString::fromLatin1(path.version), databases, extra);
}

// The five ways a statement fails.
enum class FaultKind
{
    Error,      // an ordinary error
    NamesLdf,   // an error whose text names the log file
    AsksRename, // an error that asks to rename or delete the file
    Drop,       // the link drops before the statement runs
    LostReply   // the statement runs, its answer is lost with the link
};

const char *kindName(FaultKind kind)
{
    switch (kind) {
    case FaultKind::Error:
        return "error";
    case FaultKind::NamesLdf:
        return "ldf-error";
    case FaultKind::AsksRename:
        return "rename-error";
    case FaultKind::Drop:
        return "drop";
    case FaultKind::LostReply:
        return "lost-reply";
    }
    return "";
}

bool isLostLink(FaultKind kind)
{
    return kind == FaultKind::Drop || kind == FaultKind::LostReply;
}

// A statement as the simulator matches an exact fault: trimmed, any case.
QString key(const QString &sql)
{
    return sql.trimmed().toLower();
}

struct Step
{
    QString sql;
    // What the fault matches: the whole statement, or, for one that names a
    // file of the server's data folder (a new folder every start), the text
    // before the path, as a substring.
    QString match;
    bool exact = true;
    int earlier = 0; // matching statements sent before it since the server started
};

bool matches(const Step &step, const QString &sql)
{
    return step.exact ? key(sql) == key(step.match) : sql.contains(step.match, Qt::CaseInsensitive);
}

bool isRebuild(const QString &sql)
{
    return sql.contains(QLatin1String("Rebuild Log"), Qt::CaseInsensitive) ||
           sql.contains(QLatin1String("rebuild_log"), Qt::CaseInsensitive);
}

// The rebuild statements sent for a database: they name it, and no other
// database's name holds it.
int rebuildsOf(const QStringList &batches, const QString &name)
{
    int count = 0;
    for (const QString &batch : batches)
        count += isRebuild(batch) && batch.contains(name) ? 1 : 0;
    return count;
}

bool inNormalService(SimulatedServer &sim, bool is2000, const QString &name)
{
    if (!is2000)
        return sim.state(name) == QStringLiteral("ONLINE MULTI_USER");
    // No abnormal flag, no dbo-only or single-user flag.
    constexpr qint64 abnormal =
        32 | 128 | 256 | 512 | 1024 | 2048 | 4096 | 8192 | 32768 | 65536 | 2097152;
    return (sim.status(name) & abnormal) == 0;
}

QString oneLine(QString text)
{
    return text.replace(QLatin1Char('\n'), QStringLiteral(" / "));
}

QJsonObject faultObject(FaultKind kind, const QString &match, bool exact, int earlier, bool is2000,
                        const QString &logPath)
{
    QJsonObject fault{{"match", match}, {"exact", exact}, {"times", 1}, {"skip", earlier}};
    auto error = [&](const QString &message) {
        return QJsonObject{{"number", 50000}, {"severity", 16}, {"message", message}};
    };
    switch (kind) {
    case FaultKind::Error:
        fault.insert("error", error(QStringLiteral("注入的故障")));
        break;
    case FaultKind::NamesLdf:
        fault.insert(
            "error",
            error(QStringLiteral("无法打开物理文件 \"%1\"。操作系统错误 32。").arg(logPath)));
        break;
    case FaultKind::AsksRename:
        fault.insert("error",
                     error(is2000 ? QStringLiteral("文件 '%1' 已存在，应重命名或删除该文件，以便能"
                                                   "创建新的日志文件。")
                                        .arg(logPath)
                                  : QStringLiteral("文件 '%1' 已存在。应该重命名或删除它，以便可以"
                                                   "创建新的日志文件。")
                                        .arg(logPath)));
        break;
    case FaultKind::Drop:
        fault.insert("drop", true);
        break;
    case FaultKind::LostReply:
        fault.insert("lostReply", true);
        break;
    }
    return fault;
}

// The part of the sweep this process runs: {index, count}; {0, 1} for all.
// A malformed value stops the program rather than silently running a part.
std::pair<int, int> shard()
{
    const QByteArray text = qgetenv("KUANBAO_SWEEP_SHARD");
    if (text.isEmpty())
        return {0, 1};
    const QList<QByteArray> parts = text.split('/');
    bool indexOk = false;
    bool countOk = false;
    const int index = parts.value(0).toInt(&indexOk);
    const int count = parts.value(1).toInt(&countOk);
    if (parts.size() != 2 || !indexOk || !countOk || count < 1 || index < 0 || index >= count)
        qFatal("KUANBAO_SWEEP_SHARD is not i/n with 0 <= i < n: %s", text.constData());
    return {index, count};
}

} // namespace

class TestFaultSweep : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sweep_data();
    void sweep();
    void cleanupTestCase();

private:
    int m_runs = 0;
    QHash<int, int> m_cleanRebuilds; // path -> rebuilds of the faulty database in its clean run
};

void TestFaultSweep::initTestCase()
{
    std::puts("SWEEP path | statement | fault -> report | service | log rebuilt | moved aside | "
              "files | invariants");
    std::fflush(stdout);
}

void TestFaultSweep::sweep_data()
{
    QTest::addColumn<int>("pathIndex");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("match");
    QTest::addColumn<bool>("exact");
    QTest::addColumn<int>("earlier");
    QTest::addColumn<int>("kind");

    const auto [shardIndex, shardCount] = shard();
    int row = 0;
    const QList<RepairPath> paths = repairPaths();
    for (int p = 0; p < paths.size(); ++p) {
        // The clean run tells which statements this path sends.
        SimulatedServer sim;
        if (!sim.start(serverScenario(paths[p], {})))
            qFatal("sqlsim did not start: %s", qPrintable(sim.error()));
        AbnormalDatabaseModel model;
        LoadAcc(sim.app, model);
        model.selectAll();
        const int before = int(sim.server.loggedBatches().size());
        RepairDriver driver(sim.app);
        driver.Repair(model);
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.cell(row, AbnormalDatabaseModel::ColumnReport) != Repaired)
                qFatal("clean run of %s: row %d reads %s", paths[p].name, row,
                       qPrintable(model.cell(row, AbnormalDatabaseModel::ColumnReport)));
        }
        const QStringList all = sim.server.loggedBatches();
        const QString dataDir = sim.server.dataDir();
        QList<Step> steps;
        QStringList faultyBatches;
        for (int i = before; i < all.size(); ++i) {
            if (all[i].contains(otherNames(paths[p]).first()))
                break; // the next database's probe
            faultyBatches << all[i];
            Step step{all[i], all[i].trimmed(), true, 0};
            if (const qsizetype at = all[i].indexOf(dataDir, 0, Qt::CaseInsensitive); at > 0) {
                step.match = all[i].left(at);
                step.exact = false;
            }
            for (int j = 0; j < i; ++j)
                step.earlier += matches(step, all[j]) ? 1 : 0;
            steps.append(step);
        }
        if (steps.isEmpty())
            qFatal("clean run of %s sent nothing for the faulty database", paths[p].name);
        m_cleanRebuilds.insert(p, rebuildsOf(faultyBatches, faultyName(paths[p])));
        for (const Step &step : steps) {
            for (const FaultKind kind :
                 {FaultKind::Error, FaultKind::NamesLdf, FaultKind::AsksRename, FaultKind::Drop,
                  FaultKind::LostReply}) {
                if (row++ % shardCount != shardIndex)
                    continue;
                const QString shown = step.exact ? step.match : step.match + QStringLiteral("…");
                const QString tag = QStringLiteral("%1 | %2 | %3")
                                        .arg(QString::fromLatin1(paths[p].name), shown.left(90),
                                             QString::fromLatin1(kindName(kind)));
                QTest::newRow(qPrintable(tag))
                    << p << step.sql << step.match << step.exact << step.earlier << int(kind);
            }
        }
    }
}

void TestFaultSweep::sweep()
{
    QFETCH(int, pathIndex);
    QFETCH(QString, statement);
    QFETCH(QString, match);
    QFETCH(bool, exact);
    QFETCH(int, earlier);
    QFETCH(int, kind);
    const RepairPath path = repairPaths().at(pathIndex);
    const FaultKind faultKind = FaultKind(kind);
    const bool is2000 = QString::fromLatin1(path.version).startsWith(QLatin1Char('8'));
    const QString faulty = faultyName(path);
    const QStringList others = otherNames(path);

    // The log file the injected messages name, as a Windows server words it.
    SimulatedServer sim;
    const QString logPath = QStringLiteral("D:\\DATA\\") + faulty + QStringLiteral("_LOG.LDF");
    QJsonObject fault = faultObject(faultKind, match, exact, earlier, is2000, logPath);
    QVERIFY2(sim.start(serverScenario(path, {fault})), qPrintable(sim.error()));
    const QString dataFile = sim.dataFile(faulty + QStringLiteral(".mdf"));
    const QHash<QString, QByteArray> before = markFiles(sim.server.dataDir());
    const QByteArray dataBytes = before.value(faulty + QStringLiteral(".mdf"));
    QVERIFY(!dataBytes.isEmpty());

    AbnormalDatabaseModel model;
    LoadAcc(sim.app, model);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.cell(0, AbnormalDatabaseModel::ColumnDB), faulty);
    model.selectAll();
    sim.markLog();

    RepairDriver driver(sim.app);
    driver.Repair(model); // no crash: the run returns

    // The fault fired.
    QCOMPARE(sim.value(QStringLiteral("select SERVERPROPERTY('SqlsimFaultsFired') as n"),
                       QStringLiteral("n")),
             QStringLiteral("1"));

    QStringList broken;
    const QString report = model.cell(0, AbnormalDatabaseModel::ColumnReport);
    QFile file(dataFile);
    if (!file.open(QIODevice::ReadOnly) || file.readAll() != dataBytes)
        broken << QStringLiteral("data file gone or changed");
    const QStringList lost = lostFiles(before, sim.server.dataDir());
    if (!lost.isEmpty())
        broken << QStringLiteral("bytes lost: ") + lost.join(QStringLiteral(", "));
    const bool normal = inNormalService(sim, is2000, faulty);
    if (report == Repaired && !normal)
        broken << QStringLiteral("成功修复 but not in normal service");
    if (report.isEmpty())
        broken << QStringLiteral("no report");
    const int rebuilds = rebuildsOf(sim.batches(), faulty);
    if (isLostLink(faultKind) && rebuilds > m_cleanRebuilds.value(pathIndex))
        broken << QStringLiteral("log rebuild after a lost link");
    if (is2000 && sim.allowUpdates() != 0)
        broken << QStringLiteral("allow updates is not 0");
    for (int row = 1; row < 3; ++row) {
        if (model.cell(row, AbnormalDatabaseModel::ColumnReport) != Repaired ||
            !inNormalService(sim, is2000, others.at(row - 1)))
            broken << QStringLiteral("row %1: %2")
                          .arg(row + 1)
                          .arg(oneLine(model.cell(row, AbnormalDatabaseModel::ColumnReport)));
    }

    const RowOutcome outcome = driver.outcome(0);
    ++m_runs;
    const QString line =
        QStringLiteral("SWEEP %1 | %2 | %3 -> %4 | %5 | %6 | %7 | %8 | %9\n")
            .arg(QString::fromLatin1(path.name), oneLine(statement.trimmed()),
                 QString::fromLatin1(kindName(faultKind)), oneLine(report),
                 normal ? QStringLiteral("normal service") : QStringLiteral("not in service"),
                 outcome.logRebuilt ? QStringLiteral("log rebuilt") : QStringLiteral("no rebuild"),
                 QStringLiteral("%1 moved").arg(outcome.movedFiles.size()),
                 lost.isEmpty() ? QStringLiteral("%1 files kept").arg(before.size())
                                : QStringLiteral("%1 lost").arg(lost.size()),
                 broken.isEmpty() ? QStringLiteral("invariants held")
                                  : QStringLiteral("BROKEN: ") + broken.join(QStringLiteral("; ")));
    std::fputs(line.toUtf8().constData(), stdout);
    std::fflush(stdout);
    QVERIFY2(broken.isEmpty(), qPrintable(broken.join(QStringLiteral("; "))));
}

void TestFaultSweep::cleanupTestCase()
{
    std::printf("SWEEP %d runs\n", m_runs);
}

QTEST_GUILESS_MAIN(TestFaultSweep)
#include "tst_faultsweep.moc"
