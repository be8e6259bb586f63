// Test helper that runs sqlsim as a child process.
#include "simserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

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
                            QStringLiteral("--log"), m_dir.filePath(QStringLiteral("log.jsonl"))});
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

QStringList SimServer::loggedBatches() const
{
    QFile file(m_dir.filePath(QStringLiteral("log.jsonl")));
    QStringList batches;
    if (!file.open(QIODevice::ReadOnly))
        return batches;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty())
            continue;
        // Each line is one JSON string; wrapped in [] it parses as an array.
        const QJsonDocument doc = QJsonDocument::fromJson('[' + line + ']');
        batches << doc.array().at(0).toString();
    }
    return batches;
}
