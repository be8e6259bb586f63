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
// It prints the medians, the best times, their ratios and the window's
// resident memory with those rows.
//
// The window processes are this program in --window mode (the desktop
// start-up with the login already given, the main window, its first scan,
// the grid painted) and in --operator mode (the login dialog shown with its
// fields filled, its 确定 pressed, then the same; it prints the time from
// the press to the painted grid); in --cli-work mode it does the
// command-line scan's work and prints its time.
#include "benchsupport.h"
#include "repair/scan.h"
#include "startup/startup.h"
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
bool waitForPaintedGrid(frmMain &window)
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
    QObject::connect(&window.model(), &QAbstractItemModel::modelReset, &watch,
                     [&] { watch.scanned = window.model().abnormalCount() == Abnormal; });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    return watch.painted && window.model().abnormalCount() == Abnormal;
}

int runWindow(int argc, char *argv[], const QString &server)
{
    QApplication application(argc, argv);
    Skin::applyApplicationLook(application);
    AppState app;
    app.Messages =
        std::shared_ptr<OperatorMessages>(&frmMsg::instance(), [](OperatorMessages *) {});
    app.ServerName = server;
    app.LoginName = QStringLiteral("sa");
    app.LoginPassword = Password;
    OpenSession(app);
    frmMain window(app);
    window.load();
    window.show();
    if (!waitForPaintedGrid(window))
        return 3;
    std::printf("%ld\n", residentKilobytes());
    std::fflush(stdout);
    return 0;
}

// The desktop start-up whose login dialog is answered at once: its fields
// filled, 确定 pressed as soon as it shows. No single-instance lock and no
// product login, which have no part in the wait measured.
class PressedLogin : public StartupSteps
{
public:
    PressedLogin(const QString &server, QElapsedTimer &pressed)
        : m_server(server), m_pressed(pressed)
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
        QTimer::singleShot(0, &login, [&] {
            m_pressed.start();
            login.findChild<QAbstractButton *>(QStringLiteral("cmdConfirm"))->click();
        });
        login.ConnSql();
        if (!login.bSuccess)
            return false;
        app.ServerName = login.cServer;
        app.LoginName = login.cUser;
        app.LoginPassword = login.cPwd;
        return true;
    }

private:
    QString m_server;
    QElapsedTimer &m_pressed;
};

int runOperator(int argc, char *argv[], const QString &server)
{
    QApplication application(argc, argv);
    Skin::applyApplicationLook(application);
    AppState app;
    app.Messages =
        std::shared_ptr<OperatorMessages>(&frmMsg::instance(), [](OperatorMessages *) {});
    QElapsedTimer pressed;
    PressedLogin steps(server, pressed);
    // As the desktop program: the main window is made while the login
    // dialog waits for the operator.
    frmMain window(app);
    if (!RunStartup(app, steps))
        return 3;
    window.load();
    window.show();
    if (!waitForPaintedGrid(window))
        return 3;
    std::printf("%.6f\n", double(pressed.nsecsElapsed()) / 1e9);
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
    OpenSharedConnections(app);
    ReadServerFacts(app);
    AbnormalDatabaseModel model;
    LoadAcc(app, model);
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
    std::fflush(stdout);
    return 0;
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
    if (!window.waitForFinished(180000) || window.exitCode() != 0 || !report.contains('\n')) {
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
    const int rounds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5;
    SimServer server;
    startServer(server, scenario());
    const QString name = serverName(server);

    std::vector<double> bareTimes;
    std::vector<double> cliTimes;
    std::vector<double> windowTimes;
    std::vector<double> operatorWaits;
    std::vector<double> cliWork;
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
        rss = std::max(rss, report.trimmed().toLong());
        timeWindowProcess(QStringLiteral("--operator"), name, report);
        operatorWaits.push_back(report.trimmed().toDouble());
        timeWindowProcess(QStringLiteral("--cli-work"), name, report);
        cliWork.push_back(report.trimmed().toDouble());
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
    std::printf("  ratio window/(bare window + cli): median %.2f, best %.2f (target at most 1.1)\n",
                window / (bare + cli),
                minimum(windowTimes) / (minimum(bareTimes) + minimum(cliTimes)));
    const double waited = median(operatorWaits);
    const double work = median(cliWork);
    std::printf("operator's wait from the login dialog's confirm to the painted grid\n");
    std::printf("  kuanbao window:                       median %.3f s, best %.3f s\n", waited,
                minimum(operatorWaits));
    std::printf("  cli scan's work (no process start):   median %.3f s, best %.3f s\n", work,
                minimum(cliWork));
    std::printf("  ratio: median %.2f, best %.2f (target at most 1.1)\n", waited / work,
                minimum(operatorWaits) / minimum(cliWork));
    std::printf("window resident memory with the rows: %.1f MB (target under 120 MB)\n",
                double(rss) / 1024.0);
    return 0;
}
