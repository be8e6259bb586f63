#include "benchsupport.h"

#include "dbaccess/sqlconn.h"
#include "rawodbc.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

void startServer(SimServer &server, const QByteArray &scenarioJson)
{
    if (!server.start(scenarioJson)) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        std::exit(2);
    }
}

QString serverName(const SimServer &server)
{
    return QStringLiteral("127.0.0.1,%1").arg(server.port());
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double minimum(const std::vector<double> &values)
{
    return *std::min_element(values.begin(), values.end());
}

double timeProcess(const QString &program, const QStringList &arguments,
                   const std::vector<int> &acceptedExitCodes)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    process.waitForFinished(-1);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit ||
        std::find(acceptedExitCodes.begin(), acceptedExitCodes.end(), process.exitCode()) ==
            acceptedExitCodes.end()) {
        std::fprintf(stderr, "%s exited with %d\n", qPrintable(program), process.exitCode());
        std::exit(2);
    }
    return seconds;
}

int replayStatements(const QString &server, const QString &user, const QString &password,
                     const QString &statementsFile)
{
    if (!QFile::exists(statementsFile))
        return 2;
    const QStringList statements = ReadJsonLines(statementsFile);
    RawOdbc client;
    QString error;
    if (!client.connect(FreeTdsConnectionString(server, QStringLiteral("master"), user, password),
                        &error)) {
        std::fprintf(stderr, "replay: %s\n", qPrintable(error));
        return 2;
    }
    for (const QString &statement : statements)
        client.run(statement);
    return 0;
}
