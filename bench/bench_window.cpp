// Start-up of the desktop window showing a scan of 2,000 abnormal databases
// (among 20,000), against `kuanbao-cli scan` doing the same scan, each as a
// process, alternately; prints the median and best times, their ratio
// and the window's resident memory with those rows.
//
// The window process is this program in --window mode: the desktop start-up
// with the login already given (the login dialog is an operator's pause,
// not the program's work), the main window, its first scan, one painted
// frame, then it reports its resident memory and ends.
#include "benchsupport.h"
#include "startup/startup.h"
#include "ui/frmmain.h"
#include "ui/frmmsg.h"
#include "ui/skin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTableView>
#include <cstdio>

namespace {

const QString Password = QStringLiteral("Bench1");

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
                                          {"count", 2000},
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
    QSignalSpy finished(&window, &frmMain::runFinished);
    window.load();
    window.show();
    if (!finished.wait(120000) || window.model().abnormalCount() != 2000)
        return 3;
    window.repaint();
    std::printf("%ld\n", residentKilobytes());
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && QByteArray(argv[1]) == "--window")
        return runWindow(argc, argv, QString::fromLocal8Bit(argv[2]));

    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5;
    SimServer server;
    startServer(server, scenario());
    const QString name = serverName(server);

    std::vector<double> windowTimes;
    std::vector<double> cliTimes;
    long rss = 0;
    for (int round = 0; round < rounds; ++round) {
        QProcess window;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        window.setProcessEnvironment(environment);
        QElapsedTimer timer;
        timer.start();
        window.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--window"), name});
        // The window process reports once its window shows the scan; the
        // time runs to that moment, as the command-line scan's runs to the
        // end of its listing.
        QByteArray report;
        while (!report.contains('\n') && window.waitForReadyRead(180000))
            report += window.readAllStandardOutput();
        const double elapsed = double(timer.nsecsElapsed()) / 1e9;
        if (!window.waitForFinished(180000) || window.exitCode() != 0 || !report.contains('\n')) {
            std::fprintf(stderr, "window run failed: %s\n", window.readAllStandardError().data());
            return 2;
        }
        windowTimes.push_back(elapsed);
        rss = std::max(rss, report.trimmed().toLong());

        cliTimes.push_back(timeProcess(QStringLiteral(KUANBAO_CLI_PATH),
                                       {QStringLiteral("--server"), name, QStringLiteral("--user"),
                                        QStringLiteral("sa"), QStringLiteral("--password"),
                                        Password, QStringLiteral("scan")}));
    }
    const double windowMedian = median(windowTimes);
    const double cliMedian = median(cliTimes);
    std::printf(
        "window start-up to a shown scan of 2000 abnormal databases (of 20000), %d rounds\n",
        rounds);
    std::printf("  kuanbao window: median %.3f s, best %.3f s\n", windowMedian,
                minimum(windowTimes));
    std::printf("  kuanbao-cli scan: median %.3f s, best %.3f s\n", cliMedian, minimum(cliTimes));
    std::printf("  ratio window/cli: median %.2f, best %.2f (target at most 1.5)\n",
                windowMedian / cliMedian, minimum(windowTimes) / minimum(cliTimes));
    std::printf("  window resident memory with the rows: %.1f MB (target under 120 MB)\n",
                double(rss) / 1024.0);
    return 0;
}
