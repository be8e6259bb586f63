// Test helper that runs sqlsim as a child process.
#include "simserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <chrono>
#include <csignal>
#include <thread>

SimServer::SimServer() = default;

SimServer::~SimServer()
{
    stop();
}

bool SimServer::start(const QByteArray &scenarioJson)
{
    const QString path = m_dir.filePath(QStringLiteral("scenario.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(scenarioJson) != scenarioJson.size()) {
        m_error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    file.close();
    return startFile(path);
}

bool SimServer::startFile(const QString &scenarioPath)
{
    if (!m_dir.isValid() || !QDir(m_dir.path()).mkpath(QStringLiteral("data"))) {
        m_error = QStringLiteral("cannot create a temporary folder");
        return false;
    }
    m_process.setProgram(QStringLiteral(SQLSIM_PATH));
    m_process.setArguments({QStringLiteral("--scenario"), scenarioPath, QStringLiteral("--port"),
                            QStringLiteral("0"), QStringLiteral("--data-dir"), dataDir(),
                            QStringLiteral("--log"), m_dir.filePath(QStringLiteral("log.jsonl")),
                            QStringLiteral("--login-log"),
                            m_dir.filePath(QStringLiteral("logins.jsonl"))});
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(SQLSIM_PATH, m_process.errorString());
        return false;
    }
    // Generous: a scenario with thousands of databases creates their files
    // first, and sanitizer builds are slow.
    const QDeadlineTimer deadline(60000);
    while (!m_process.canReadLine()) {
        if (m_process.state() != QProcess::Running || deadline.hasExpired()) {
            m_process.waitForFinished(1000);
            m_error = QStringLiteral("sqlsim did not start (exit code %1): %2")
                          .arg(m_process.exitCode())
                          .arg(QString::fromLocal8Bit(m_process.readAllStandardError()).trimmed());
            stop();
            return false;
        }
        m_process.waitForReadyRead(100);
    }
    const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
    const QString prefix = QStringLiteral("listening 127.0.0.1:");
    m_port = line.startsWith(prefix) ? line.mid(prefix.size()).toUShort() : 0;
    if (m_port == 0) {
        m_error = QStringLiteral("unexpected first line from sqlsim: %1").arg(line);
        stop();
        return false;
    }
    return true;
}

int SimServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitStatus() == QProcess::NormalExit && m_port ? m_process.exitCode() : -1;
    resume();
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
        return -1;
    }
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

QString SimServer::dataDir() const
{
    return m_dir.filePath(QStringLiteral("data"));
}

QStringList SimServer::loggedLogins() const
{
    return ReadJsonLines(m_dir.filePath(QStringLiteral("logins.jsonl")));
}

QStringList SimServer::loggedBatches() const
{
    return ReadJsonLines(m_dir.filePath(QStringLiteral("log.jsonl")));
}

bool SimServer::pause()
{
    const qint64 pid = m_process.processId();
    if (pid <= 0 || ::kill(pid_t(pid), SIGSTOP) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    for (int i = 0; i < 500; ++i) {
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray fields = stat.readAll();
            stat.close();
            // The state follows the parenthesised command name.
            const qsizetype close = fields.lastIndexOf(')');
            if (close >= 0 && fields.mid(close + 2, 1) == "T")
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

void SimServer::resume()
{
    if (m_process.processId() > 0)
        ::kill(pid_t(m_process.processId()), SIGCONT);
}

QStringList ReadJsonLines(const QString &path)
{
    QFile file(path);
    QStringList lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty())
            continue;
        // Each line is one JSON string; wrapped in [] it parses as an array.
        lines << QJsonDocument::fromJson('[' + line + ']').array().at(0).toString();
    }
    return lines;
}
