#pragma once
// What both benchmarks need: a simulator started on a scenario in a fresh
// folder, the median of repeated timings, and the replay client run as its
// own process so that it pays the same start-up and login as the tool.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <vector>

class BenchServer
{
public:
    BenchServer() = default;
    ~BenchServer();
    BenchServer(const BenchServer &) = delete;
    BenchServer &operator=(const BenchServer &) = delete;

    // Starts sqlsim on the scenario with a fresh data folder and log; exits
    // the benchmark with a message when it cannot.
    void start(const QByteArray &scenarioJson);
    void stop();
    quint16 port() const { return m_port; }
    QString serverName() const { return QStringLiteral("127.0.0.1,%1").arg(m_port); }
    QStringList loggedBatches() const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

double median(std::vector<double> values);
double minimum(const std::vector<double> &values);

// Runs a program to its end and returns its wall time in seconds; exits the
// benchmark when the exit code is not one of the accepted ones.
double timeProcess(const QString &program, const QStringList &arguments,
                   const std::vector<int> &acceptedExitCodes = {0});

// The replay mode shared by both benchmark programs: connect, run every
// statement of the file (one JSON string per line) and read all results.
// Returns the process exit code.
int replayStatements(const QString &server, const QString &user, const QString &password,
                     const QString &statementsFile);
