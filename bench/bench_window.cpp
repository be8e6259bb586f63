// The desktop window's start-up to a shown scan of 2,000 abnormal databases
// (among 20,000), measured in one run, round by round:
//
//  1. as processes: a bare frameless Qt window (bench_bare_window), the
//     command-line scan (kuanbao-cli scan) and the window showing the scan;
//     the target is the window at most 1.1 times the bare window plus the
//     command-line scan, which is all the window has to do;
//  2. what an operator waits for, inside the processes: from the login
//     dialog's 确定 to the painted grid, against the command-line scan's
//     own work (connections, server facts, listing, its printed lines) in a
//     process of its own, timed from its start-up on; target at most 1.1.
//
// Twenty rounds unless the first argument says how many: on a machine
// whose speed drifts, five rounds' medians move by a tenth from run to run.
// It prints the medians, the best times, their ratios, the median of each
// round's own ratio and the window's resident memory with those rows.
//
// The window processes are this program in --window mode (the desktop
// start-up with the login already given, the main window, its first scan,
// the grid painted) and in --operator mode (the login dialog shown with its
// fields filled, its 确定 pressed, then the same; it prints the time from
// the press to the painted grid); in --cli-work mode it does the
// command-line scan's work and prints its time.
#include "benchsupport.h"
#include "repair/scan.h"
#include "session/sqllogin.h"
#include "startup/startup.h"
#include "ui/desktopstartup.h"
#include "ui/frmmain.h"
#include "ui/frmmsg.h"
#include "ui/frmsqllogin.h"
#include "ui/skin.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QSignalSpy>
#include <QTableView>
#include <QTextStream>
#include <QTimer>
#include <cstdio>

namespace {

const QString Password = QStringLiteral("Bench1");
constexpr int Abnormal = 2000;

QByteArray scenario()
{
    const QJsonObject noFiles{{"exists", false}};
    const QJsonArray generate{QJsonObject{{"prefix", "ZADUDO_"},
                                          {"count", 18000},
                                          {"digits", 5},
                                          {"suffix", "_2009"},
                                          {"dataFile", noFiles},
                                          {"logFile", noFiles}},
                              QJsonObject{{"prefix", "ZADUDO_9"},
                                          {"count", Abnormal},
                                          {"digits", 4},
                                          {"suffix", "_2010"},
                                          {"state", "SUSPECT"},
                                          {"dataFile", noFiles},
                                          {"logFile", noFiles}}};
    const QJsonObject root{
        {"version", "9.00.3042.00"},
        {"logins",
         QJsonArray{QJsonObject{{"name", "sa"}, {"password", Password}, {"sysadmin", true}}}},
        {"generate", generate}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

long residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Waits until the main window's grid has been painted with the rows of its
// first scan; false when that does not come.
bool waitForPaintedGrid(frmMain &window, QElapsedTimer *clock = nullptr,
                        qint64 *scannedAt = nullptr)
{
    auto *viewport = window.findChild<QTableView *>(QStringLiteral("grdTable"))->viewport();
    QEventLoop loop;
    struct Painted : QObject
    {
        explicit Painted(QEventLoop &loop) : loop(loop) {}
        QEventLoop &loop;
        bool scanned = false;
        bool painted = false;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (scanned && event->type() == QEvent::Paint) {
                painted = true;
                // Once this paint is done.
                QTimer::singleShot(0, &loop, &QEventLoop::quit);
            }
            return false;
        }
    } watch(loop);
    viewport->installEventFilter(&watch);
    QObject::connect(&window.model(), &QAbstractItemModel::modelReset, &watch, [&] {
        watch.scanned = window.model().abnormalCount() == Abnormal;
        if (watch.scanned && clock && scannedAt)
            *scannedAt = clock->nsecsElapsed();
    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    return watch.painted && window.model().abnormalCount() == Abnormal;
}

// Where a window process's time went: named moments, in seconds from the
// first, printed as one line "phases name=seconds ...".
class Phases
{
public:
    Phases() { m_clock.start(); }
    QElapsedTimer &clock() { return m_clock; }
    void mark(const char *name) { at(name, m_clock.nsecsElapsed()); }
    void at(const char *name, qint64 nsecs) { m_marks.append({name, nsecs}); }
    void print() const
    {
        std::printf("phases");
        for (const auto &[name, nsecs] : m_marks)
            std::printf(" %s=%.6f", name, double(nsecs) / 1e9);
        std::printf("\n");
    }

private:
    QElapsedTimer m_clock;
    QList<std::pair<const char *, qint64>> m_marks;
};

// The desktop start-up whose login is given: as a product login that
// succeeds, with no dialog; no single-instance lock, which has no part in the
// time measured.
class GivenLogin : public StartupSteps
{
public:
    explicit GivenLogin(const QString &server) : m_server(server) {}
    bool anotherInstanceRunning() override { return false; }
    bool ProductLogin(AppState &app, QString &error) override
    {
        error.clear();
        app.ServerName = m_server;
        app.LoginName = QStringLiteral("sa");
        app.LoginPassword = Password;
        return true;
    }
    bool SQLServerLogin(AppState &, QString &) override { return false; }

private:
    QString m_server;
};

int runWindow(int argc, char *argv[], const QString &server)
{
    Phases phases;
    QApplication application(argc, argv);
    Skin::applyApplicationLook(application);
    phases.mark("qt");
    AppState app;
    app.Messages = frmMsg::seam();
    GivenLogin steps(server);
    // As the desktop program: the main window is made while the session
    // opens.
    const std::unique_ptr<frmMain> window = StartDesktop(app, steps);
    if (!window)
        return 3;
    phases.mark("session+window");
    window->load();
    window->show();
    phases.mark("shown");
    qint64 scannedAt = 0;
    if (!waitForPaintedGrid(*window, &phases.clock(), &scannedAt))
        return 3;
    phases.at("scanned", scannedAt);
    phases.mark("painted");
    std::printf("%ld\n", residentKilobytes());
    phases.print();
    std::fflush(stdout);
    return 0;
}

// The desktop start-up whose login dialog is answered at once: its fields
// filled, 确定 pressed as soon as it shows. No single-instance lock and no
// product login, which have no part in the wait measured.
class PressedLogin : public StartupSteps
{
public:
    PressedLogin(const QString &server, QElapsedTimer &pressed, qint64 &verified)
        : m_server(server), m_pressed(pressed), m_verified(verified)
    {
    }
    bool anotherInstanceRunning() override { return false; }
    bool ProductLogin(AppState &, QString &) override { return false; }
    bool SQLServerLogin(AppState &app, QString &error) override
    {
        error.clear();
        frmSQLLogin login(*app.Messages);
        login.cServer = m_server;
        login.cUser = QStringLiteral("sa");
        login.cPwd = Password;
        login.commandTimeout = app.CommandTimeout;
        QTimer::singleShot(0, &login, [&] {
            m_pressed.start();
            login.findChild<QAbstractButton *>(QStringLiteral("cmdConfirm"))->click();
        });
        login.ConnSql();
        m_verified = m_pressed.nsecsElapsed();
        if (!login.bSuccess)
            return false;
        app.ServerName = login.cServer;
        app.LoginName = login.cUser;
        app.LoginPassword = login.cPwd;
        // As the desktop start-up: the verified connection serves on.
        UseVerifiedConnection(app, login);
        return true;
    }

private:
    QString m_server;
    QElapsedTimer &m_pressed;
    qint64 &m_verified;
};

int runOperator(int argc, char *argv[], const QString &server)
{
    QApplication application(argc, argv);
    Skin::applyApplicationLook(application);
    AppState app;
    app.Messages = frmMsg::seam();
    QElapsedTimer pressed;
    qint64 verified = 0;
    PressedLogin steps(server, pressed, verified);
    // As the desktop program: the main window is made while the login
    // dialog waits for the operator.
    const std::unique_ptr<frmMain> window = StartDesktop(app, steps);
    if (!window)
        return 3;
    Phases phases;
    phases.at("login", verified);
    phases.at("session", pressed.nsecsElapsed());
    window->load();
    window->show();
    phases.at("shown", pressed.nsecsElapsed());
    qint64 scannedAt = 0;
    if (!waitForPaintedGrid(*window, &pressed, &scannedAt))
        return 3;
    phases.at("scanned", scannedAt);
    const qint64 painted = pressed.nsecsElapsed();
    phases.at("painted", painted);
    std::printf("%.6f\n", double(painted) / 1e9);
    phases.print();
    std::fflush(stdout);
    return 0;
}

// What kuanbao-cli scan does once started: the shared connections, the
// server facts, the listing and its printed lines (here into memory), in a
// process of its own, so that it starts as cold as the command-line
// program; prints its time.
int runCliWork(int argc, char *argv[], const QString &server)
{
    QCoreApplication application(argc, argv);
    QElapsedTimer timer;
    timer.start();
    AppState app;
    app.ServerName = server;
    app.LoginName = QStringLiteral("sa");
    app.LoginPassword = Password;
    Phases phases;
    OpenSharedConnections(app);
    ReadServerFacts(app);
    phases.at("session", timer.nsecsElapsed());
    AbnormalDatabaseModel model;
    LoadAcc(app, model);
    phases.at("scanned", timer.nsecsElapsed());
    QString printed;
    QTextStream out(&printed);
    using M = AbnormalDatabaseModel;
    const int shown[] = {M::ColumnDB, M::ColumnAccountNumber, M::ColumnAccountName, M::ColumnYear,
                         M::ColumnPath};
    for (int row = 0; row < model.abnormalCount(); ++row) {
        QStringList cells;
        for (int column : shown)
            cells.append(model.cell(row, column));
        out << cells.join(QLatin1Char('\t')) << '\n';
    }
    out << model.reportText() << Qt::endl;
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (model.abnormalCount() != Abnormal)
        return 3;
    std::printf("%.6f\n", seconds);
    phases.print();
    std::fflush(stdout);
    return 0;
}

// The phases line of a window process's output: name -> seconds.
QMap<QString, double> phasesOf(const QByteArray &output)
{
    QMap<QString, double> phases;
    for (const QByteArray &line : output.split('\n')) {
        if (!line.startsWith("phases "))
            continue;
        for (const QByteArray &item : line.mid(7).split(' ')) {
            const QList<QByteArray> pair = item.split('=');
            if (pair.size() == 2)
                phases.insert(QString::fromLatin1(pair[0]), pair[1].toDouble());
        }
    }
    return phases;
}

// Prints the median of each phase over the rounds, in the order of the
// first round's line.
void printPhases(const char *title, const QList<QByteArray> &outputs)
{
    if (outputs.isEmpty())
        return;
    QStringList order;
    for (const QByteArray &line : outputs.first().split('\n')) {
        if (line.startsWith("phases "))
            for (const QByteArray &item : line.mid(7).split(' '))
                order.append(QString::fromLatin1(item.split('=').value(0)));
    }
    std::printf("  %s:", title);
    for (const QString &name : order) {
        std::vector<double> values;
        for (const QByteArray &output : outputs)
            values.push_back(phasesOf(output).value(name));
        std::printf(" %s %.3f", qPrintable(name), median(values));
    }
    std::printf(" (s, medians)\n");
}

// Starts this program in a window mode and returns the process's time to
// its report line, with the line.
double timeWindowProcess(const QString &mode, const QString &server, QByteArray &report,
                         const QString &program = QCoreApplication::applicationFilePath())
{
    QProcess window;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    window.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    window.start(program, mode.isEmpty() ? QStringList() : QStringList{mode, server});
    // The time runs to the moment the process reports, as the command-line
    // scan's runs to the end of its listing.
    report.clear();
    while (!report.contains('\n') && window.waitForReadyRead(180000))
        report += window.readAllStandardOutput();
    const double elapsed = double(timer.nsecsElapsed()) / 1e9;
    const bool finished = window.waitForFinished(180000);
    report += window.readAllStandardOutput();
    if (!finished || window.exitCode() != 0 || !report.contains('\n')) {
        std::fprintf(stderr, "%s run failed: %s\n", qPrintable(program + u' ' + mode),
                     window.readAllStandardError().data());
        std::exit(2);
    }
    return elapsed;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && QByteArray(argv[1]) == "--window")
        return runWindow(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && QByteArray(argv[1]) == "--operator")
        return runOperator(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && QByteArray(argv[1]) == "--cli-work")
        return runCliWork(argc, argv, QString::fromLocal8Bit(argv[2]));

    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20;
    SimServer server;
    startServer(server, scenario());
    const QString name = serverName(server);

    std::vector<double> bareTimes;
    std::vector<double> cliTimes;
    std::vector<double> windowTimes;
    std::vector<double> operatorWaits;
    std::vector<double> cliWork;
    QList<QByteArray> windowOutputs;
    QList<QByteArray> operatorOutputs;
    QList<QByteArray> cliWorkOutputs;
    long rss = 0;
    QByteArray report;
    for (int round = 0; round < rounds; ++round) {
        bareTimes.push_back(
            timeWindowProcess({}, name, report, QStringLiteral(KUANBAO_BARE_WINDOW_PATH)));
        cliTimes.push_back(timeProcess(QStringLiteral(KUANBAO_CLI_PATH),
                                       {QStringLiteral("--server"), name, QStringLiteral("--user"),
                                        QStringLiteral("sa"), QStringLiteral("--password"),
                                        Password, QStringLiteral("scan")}));
        windowTimes.push_back(timeWindowProcess(QStringLiteral("--window"), name, report));
        rss = std::max(rss, report.split('\n').first().trimmed().toLong());
        windowOutputs.append(report);
        timeWindowProcess(QStringLiteral("--operator"), name, report);
        operatorWaits.push_back(report.split('\n').first().trimmed().toDouble());
        operatorOutputs.append(report);
        timeWindowProcess(QStringLiteral("--cli-work"), name, report);
        cliWork.push_back(report.split('\n').first().trimmed().toDouble());
        cliWorkOutputs.append(report);
    }
    const double bare = median(bareTimes);
    const double cli = median(cliTimes);
    const double window = median(windowTimes);
    std::printf("window start-up to a shown scan of %d abnormal databases (of 20000), %d rounds\n",
                Abnormal, rounds);
    std::printf("  bare frameless Qt window: median %.3f s, best %.3f s\n", bare,
                minimum(bareTimes));
    std::printf("  kuanbao-cli scan:         median %.3f s, best %.3f s\n", cli, minimum(cliTimes));
    std::printf("  kuanbao window:           median %.3f s, best %.3f s\n", window,
                minimum(windowTimes));
    // Each round's own ratio as well: its processes ran seconds apart, so a
    // machine that slows down or speeds up between rounds moves both sides.
    std::vector<double> roundRatios;
    std::vector<double> roundWaitRatios;
    for (size_t round = 0; round < windowTimes.size(); ++round) {
        roundRatios.push_back(windowTimes[round] / (bareTimes[round] + cliTimes[round]));
        roundWaitRatios.push_back(operatorWaits[round] / cliWork[round]);
    }
    std::printf("  ratio window/(bare window + cli): median %.2f, best %.2f, median of the rounds' "
                "ratios %.2f (target at most 1.1)\n",
                window / (bare + cli),
                minimum(windowTimes) / (minimum(bareTimes) + minimum(cliTimes)),
                median(roundRatios));
    const double waited = median(operatorWaits);
    const double work = median(cliWork);
    std::printf("operator's wait from the login dialog's confirm to the painted grid\n");
    std::printf("  kuanbao window:                       median %.3f s, best %.3f s\n", waited,
                minimum(operatorWaits));
    std::printf("  cli scan's work (no process start):   median %.3f s, best %.3f s\n", work,
                minimum(cliWork));
    std::printf("  ratio: median %.2f, best %.2f, median of the rounds' ratios %.2f (target at "
                "most 1.1)\n",
                waited / work, minimum(operatorWaits) / minimum(cliWork), median(roundWaitRatios));
    std::printf("where the time went, from each process's first moment measured\n");
    printPhases("kuanbao window (from main)", windowOutputs);
    printPhases("operator's wait (from 确定)", operatorOutputs);
    printPhases("cli scan's work (from its start)", cliWorkOutputs);
    std::printf("window resident memory with the rows: %.1f MB (target under 120 MB)\n",
                double(rss) / 1024.0);
    return 0;
}
