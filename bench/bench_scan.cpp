// Scans a simulated server with 20,000 databases, 2,000 of them abnormal,
// with LoadAcc, and fetches the same result set with a minimal ODBC client
// on its own connection, alternately; prints the median times and ratio.
#include "benchsupport.h"
#include "dbaccess/sqlconn.h"
#include "rawodbc.h"
#include "repair/abnormaldatabasemodel.h"
#include "repair/scan.h"
#include "session/appstate.h"
#include "startup/startup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

double seconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const int rounds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 7;

    SimServer server;
    startServer(server, scenario());

    AppState app;
    app.ServerName = serverName(server);
    app.LoginName = QStringLiteral("sa");
    app.LoginPassword = Password;
    OpenSession(app);
    if (!app.MasterConn->isOpen()) {
        std::fprintf(stderr, "login failed: %s\n", qPrintable(app.LastError));
        return 2;
    }
    const QString statement = ChooseScanStatement(app);

    RawOdbc raw;
    QString error;
    if (!raw.connect(FreeTdsConnectionString(app.ServerName, QStringLiteral("master"),
                                             app.LoginName, app.LoginPassword),
                     &error)) {
        std::fprintf(stderr, "raw login failed: %s\n", qPrintable(error));
        return 2;
    }

    AbnormalDatabaseModel model;
    std::vector<double> scanTimes;
    std::vector<double> rawTimes;
    std::vector<double> lookupTimes;
    std::vector<double> layerTimes;
    long rawRows = 0;
    for (int round = 0; round <= rounds; ++round) { // round 0 warms up
        QElapsedTimer timer;
        timer.start();
        LoadAcc(app, model);
        const double scan = seconds(timer);
        timer.restart();
        rawRows = raw.run(statement);
        const double fetch = seconds(timer);
        // Where the scan's time goes: choosing the statement (the two
        // system database lookups) and the listing through the tool's own
        // connection.
        timer.restart();
        ChooseScanStatement(app);
        const double lookups = seconds(timer);
        timer.restart();
        app.MasterConn->query(statement);
        const double layer = seconds(timer);
        if (round > 0) {
            scanTimes.push_back(scan);
            rawTimes.push_back(fetch);
            lookupTimes.push_back(lookups);
            layerTimes.push_back(layer);
        }
    }
    if (model.abnormalCount() != 2000 || rawRows != 2000) {
        std::fprintf(stderr, "unexpected row counts: scan %d, raw %ld\n", model.abnormalCount(),
                     rawRows);
        return 2;
    }
    // On a shared machine the best of several runs shows the code's own
    // cost; the median is printed beside it.
    auto line = [](const char *what, const std::vector<double> &times) {
        std::printf("  %-46s : %.3f s   %.3f s\n", what, minimum(times), median(times));
    };
    std::printf("scan of 20000 databases, 2000 abnormal (SQL Server 2005), %d runs each\n", rounds);
    std::printf("  %-46s   best      median\n", "");
    line("LoadAcc (two lookups, listing, grid model)", scanTimes);
    line("raw ODBC fetch of the listing", rawTimes);
    std::printf("  %-46s : %.3f     %.3f     (target <= 1.2)\n", "ratio",
                minimum(scanTimes) / minimum(rawTimes), median(scanTimes) / median(rawTimes));
    line("of the scan: the two system database lookups", lookupTimes);
    line("of the scan: the listing over the tool's layer", layerTimes);
    return 0;
}
