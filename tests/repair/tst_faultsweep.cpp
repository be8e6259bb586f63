// The fault-injection sweep of issue 9. For each repair path and for each
// statement the tool sends for the faulty database (found by a clean run of
// the same server), one run with that statement failing with an ordinary
// error and one with the connection dropped at it. Three databases per run,
// the faulty one first. After every run: no crash, the faulty database's data
// file still there and unchanged, its row reads "成功修复" only if the server
// really shows it in normal service, on SQL Server 2000 "allow updates" is 0,
// and the two other rows are repaired. One line per run is printed.
#include "repair/abnormaldatabasemodel.h"
#include "repair/repairdriver.h"
#include "repair/scan.h"
#include "repairfixture.h"

#include <QFile>
#include <cstdio>

using namespace repairtest;

namespace {

const QString Faulty = QStringLiteral("A_FAULTY");
const QStringList Others{QStringLiteral("B_OTHER"), QStringLiteral("C_OTHER")};
const QString Repaired = QStringLiteral("成功修复");
const QByteArray DataMarker = "data pages that must survive every repair";

struct RepairPath
{
    const char *name;
    const char *version;
    QJsonObject fields; // of each of the three databases
};

QList<RepairPath> repairPaths()
{
    return {
        {"2005 suspect, log missing",
         "9.00.3042.00",
         {{"state", "SUSPECT"}, {"logFile", QJsonObject{{"exists", false}}}}},
        {"2005 suspect, log present", "9.00.3042.00", {{"state", "SUSPECT"}}},
        {"2005 emergency", "9.00.3042.00", {{"state", "EMERGENCY"}}},
        {"2005 emergency, fallback",
         "9.00.3042.00",
         {{"state", "EMERGENCY"}, {"logFile", QJsonObject{{"exists", false}}}}},
        {"2000 shut down", "8.00.2039", {{"flags", QJsonArray{"shutdown"}}}},
        {"2000 suspect", "8.00.2039", {{"flags", QJsonArray{"suspect"}}}},
        {"2000 emergency", "8.00.2039", {{"state", "EMERGENCY"}}},
    };
}

QByteArray serverScenario(const RepairPath &path, const QJsonArray &faults)
{
    QJsonArray databases;
    for (const QString &name : QStringList{Faulty} + Others)
        databases.append(database(name, path.fields));
    QJsonObject extra;
    if (!faults.isEmpty())
        extra.insert("faults", faults);
    return scenario(QString::fromLatin1(path.version), databases, extra);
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

} // namespace

class TestFaultSweep : public QObject
{
    Q_OBJECT

private slots:
    void sweep_data();
    void sweep();
    void cleanupTestCase();

private:
    int m_runs = 0;
};

void TestFaultSweep::sweep_data()
{
    QTest::addColumn<int>("pathIndex");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("match");
    QTest::addColumn<bool>("exact");
    QTest::addColumn<int>("earlier");
    QTest::addColumn<bool>("drop");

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
        for (int i = before; i < all.size(); ++i) {
            if (all[i].contains(Others.first()))
                break; // the next database's probe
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
            qFatal("clean run of %s sent nothing for %s", paths[p].name, qPrintable(Faulty));
        for (const Step &step : steps) {
            for (const bool drop : {false, true}) {
                const QString shown = step.exact ? step.match : step.match + QStringLiteral("…");
                const QString tag =
                    QStringLiteral("%1 | %2 | %3")
                        .arg(QString::fromLatin1(paths[p].name), shown.left(90),
                             drop ? QStringLiteral("drop") : QStringLiteral("error"));
                QTest::newRow(qPrintable(tag))
                    << p << step.sql << step.match << step.exact << step.earlier << drop;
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
    QFETCH(bool, drop);
    const RepairPath path = repairPaths().at(pathIndex);
    const bool is2000 = QString::fromLatin1(path.version).startsWith(QLatin1Char('8'));

    QJsonObject fault{{"match", match}, {"exact", exact}, {"times", 1}, {"skip", earlier}};
    if (drop)
        fault.insert("drop", true);
    else
        fault.insert("error", QJsonObject{{"number", 50000},
                                          {"severity", 16},
                                          {"message", QStringLiteral("注入的故障")}});
    SimulatedServer sim;
    QVERIFY2(sim.start(serverScenario(path, {fault})), qPrintable(sim.error()));
    const QString dataFile = sim.dataFile(Faulty + QStringLiteral(".mdf"));
    {
        QFile file(dataFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(DataMarker);
    }
    AbnormalDatabaseModel model;
    LoadAcc(sim.app, model);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.cell(0, AbnormalDatabaseModel::ColumnDB), Faulty);
    model.selectAll();

    RepairDriver driver(sim.app);
    driver.Repair(model); // no crash: the run returns

    // The fault fired.
    QCOMPARE(sim.value(QStringLiteral("select SERVERPROPERTY('SqlsimFaultsFired') as n"),
                       QStringLiteral("n")),
             QStringLiteral("1"));

    QStringList broken;
    const QString report = model.cell(0, AbnormalDatabaseModel::ColumnReport);
    QFile file(dataFile);
    if (!file.open(QIODevice::ReadOnly) || file.readAll() != DataMarker)
        broken << QStringLiteral("data file gone or changed");
    const bool normal = inNormalService(sim, is2000, Faulty);
    if (report == Repaired && !normal)
        broken << QStringLiteral("成功修复 but not in normal service");
    if (report.isEmpty())
        broken << QStringLiteral("no report");
    if (is2000 && sim.allowUpdates() != 0)
        broken << QStringLiteral("allow updates is not 0");
    for (int row = 1; row < 3; ++row) {
        if (model.cell(row, AbnormalDatabaseModel::ColumnReport) != Repaired ||
            !inNormalService(sim, is2000, Others.at(row - 1)))
            broken << QStringLiteral("row %1: %2")
                          .arg(row + 1)
                          .arg(oneLine(model.cell(row, AbnormalDatabaseModel::ColumnReport)));
    }

    ++m_runs;
    const QString line =
        QStringLiteral("SWEEP %1 | %2 | %3 -> %4 | %5 | %6\n")
            .arg(QString::fromLatin1(path.name), oneLine(statement.trimmed()),
                 drop ? QStringLiteral("drop") : QStringLiteral("error"), oneLine(report),
                 normal ? QStringLiteral("normal service") : QStringLiteral("not in service"),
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
