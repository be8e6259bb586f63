// Repairs 200 suspect databases with `kuanbao-cli repair --all` and replays
// the statements the simulator logged with a minimal ODBC client, each on a
// fresh simulator, alternately; prints both wall times, their ratio and the
// statements sent per repaired database.
#include "benchsupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdio>
#include <map>

namespace {

constexpr int DatabaseCount = 200;
const QString Password = QStringLiteral("Bench1");

QByteArray scenario()
{
    const QJsonObject generate{{"prefix", "ZADUDO_"}, {"count", DatabaseCount},
                               {"digits", 3},         {"suffix", "_2009"},
                               {"state", "SUSPECT"},  {"logFile", QJsonObject{{"exists", false}}}};
    const QJsonObject root{
        {"version", "9.00.3042.00"},
        {"language", "zh-CN"},
        {"logins",
         QJsonArray{QJsonObject{{"name", "sa"}, {"password", Password}, {"sysadmin", true}}}},
        {"generate", generate}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

void writeStatements(const QString &path, const QStringList &statements)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        std::exit(2);
    for (const QString &statement : statements)
        file.write(
            QJsonDocument(QJsonArray{statement}).toJson(QJsonDocument::Compact).mid(1).chopped(1) +
            '\n');
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 6 && arguments.at(1) == QLatin1String("--replay"))
        return replayStatements(arguments.at(2), arguments.at(3), arguments.at(4), arguments.at(5));
    const int rounds = arguments.size() > 1 ? arguments.at(1).toInt() : 7;

    QTemporaryDir work;
    const QString statementsFile = work.filePath(QStringLiteral("statements.jsonl"));
    std::vector<double> toolTimes;
    std::vector<double> replayTimes;
    QStringList logged;
    for (int round = 0; round < rounds; ++round) {
        {
            SimServer server;
            startServer(server, scenario());
            // The journal is part of the tool's work: it is written, into a
            // file of the benchmark's own.
            toolTimes.push_back(timeProcess(
                QStringLiteral(KUANBAO_CLI_PATH),
                {"--server", serverName(server), "--user", "sa", "--password", Password,
                 "--journal", work.filePath(QStringLiteral("journal-%1.log").arg(round)), "repair",
                 "--all"}));
            logged = server.loggedBatches();
        }
        writeStatements(statementsFile, logged);
        {
            SimServer server;
            startServer(server, scenario());
            replayTimes.push_back(
                timeProcess(QCoreApplication::applicationFilePath(),
                            {"--replay", serverName(server), "sa", Password, statementsFile}));
        }
    }

    // Every statement about one database names it; the names are all of
    // one width, so none is part of another.
    std::map<int, int> databasesByCount;
    for (int i = 1; i <= DatabaseCount; ++i) {
        const QString name = QStringLiteral("ZADUDO_%1_2009").arg(i, 3, 10, QLatin1Char('0'));
        int count = 0;
        for (const QString &statement : logged)
            count += statement.contains(name) ? 1 : 0;
        ++databasesByCount[count];
    }

    // On a shared machine the best of several runs shows the programs' own
    // cost; the median is printed beside it.
    std::printf("repair of %d suspect databases (SQL Server 2005, log missing), %d runs each\n",
                DatabaseCount, rounds);
    std::printf("                             best      median\n");
    std::printf("  kuanbao-cli repair --all : %.3f s   %.3f s\n", minimum(toolTimes),
                median(toolTimes));
    std::printf("  raw ODBC replay          : %.3f s   %.3f s   (%lld statements)\n",
                minimum(replayTimes), median(replayTimes), static_cast<long long>(logged.size()));
    std::printf("  ratio                    : %.3f     %.3f     (target <= 1.15)\n",
                minimum(toolTimes) / minimum(replayTimes), median(toolTimes) / median(replayTimes));
    for (const auto &[count, databases] : databasesByCount)
        std::printf("  statements per database  : %d (for %d databases)\n", count, databases);
    return 0;
}
