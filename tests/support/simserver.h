#pragma once
// SimServer: runs the simulator (SQLSIM_PATH) for one test. It writes the
// scenario into a temporary folder, starts `sqlsim --port 0 --data-dir
// <temp>/data --log <temp>/log.jsonl`, waits for its `listening` line and
// stops it with SIGTERM when destroyed.
//
//     SimServer sim;
//     QVERIFY2(sim.start(R"({"version": "9.00.3042.00", ...})"), qPrintable(sim.error()));
//     connect to 127.0.0.1:sim.port() ...
//     QCOMPARE(sim.loggedBatches().last(), "select 1");

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class SimServer
{
public:
    SimServer();
    ~SimServer();
    SimServer(const SimServer &) = delete;
    SimServer &operator=(const SimServer &) = delete;

    // Starts the server on a scenario given as JSON text. False (see
    // error()) when sqlsim refused the scenario or did not come up in time.
    bool start(const QByteArray &scenarioJson);
    // Starts the server on an existing scenario file.
    bool startFile(const QString &scenarioPath);
    // Sends SIGTERM and waits; returns sqlsim's exit code (-1 if it crashed
    // or was not running). Called by the destructor.
    int stop();

    // Stops the whole process (SIGSTOP) and waits until the kernel reports
    // it stopped, so a statement sent then stays unanswered; resume() lets
    // it go on. stop() resumes a paused server first.
    bool pause();
    void resume();

    quint16 port() const { return m_port; }
    QString dataDir() const;
    // Every SQL text the server ran so far, in order.
    QStringList loggedBatches() const;
    // The database of every accepted login, in order.
    QStringList loggedLogins() const;
    // Why start() failed, with sqlsim's own message when it printed one.
    QString error() const { return m_error; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};

// Reads a file of one JSON string a line, the format of sqlsim's --log.
QStringList ReadJsonLines(const QString &path);
