#include "benchsupport.h"

#include "dbaccess/sqlconn.h"
#include "rawodbc.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

BenchServer::~BenchServer()
{
    stop();
}

void BenchServer::start(const QByteArray &scenarioJson)
{
    QFile scenario(m_dir.filePath(QStringLiteral("scenario.json")));
    if (!scenario.open(QIODevice::WriteOnly) ||
        scenario.write(scenarioJson) != scenarioJson.size()) {
        std::fprintf(stderr, "cannot write the scenario\n");
        std::exit(2);
    }
    scenario.close();
    m_process.setProgram(QStringLiteral(SQLSIM_PATH));
    m_process.setArguments({QStringLiteral("--scenario"), scenario.fileName(),
                            QStringLiteral("--port"), QStringLiteral("0"),
                            QStringLiteral("--data-dir"), m_dir.filePath(QStringLiteral("data")),
                            QStringLiteral("--log"), m_dir.filePath(QStringLiteral("log.jsonl"))});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    const QDeadlineTimer deadline(120000);
    while (!m_process.canReadLine() && m_process.state() != QProcess::NotRunning &&
           !deadline.hasExpired())
        m_process.waitForReadyRead(100);
    const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
    const QString prefix = QStringLiteral("listening 127.0.0.1:");
    m_port = line.startsWith(prefix) ? line.mid(prefix.size()).toUShort() : 0;
    if (m_port == 0) {
        std::fprintf(stderr, "sqlsim did not start: %s\n", qPrintable(line));
        std::exit(2);
    }
}

void BenchServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QStringList BenchServer::loggedBatches() const
{
    QFile file(m_dir.filePath(QStringLiteral("log.jsonl")));
    QStringList batches;
    if (!file.open(QIODevice::ReadOnly))
        return batches;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (!line.isEmpty())
            batches << QJsonDocument::fromJson('[' + line + ']').array().at(0).toString();
    }
    return batches;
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
    QFile file(statementsFile);
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    QStringList statements;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (!line.isEmpty())
            statements << QJsonDocument::fromJson('[' + line + ']').array().at(0).toString();
    }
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
