// sqlsim: serves a scenario's simulated SQL Server over TDS on loopback until
// SIGTERM or SIGINT.
#include "engine/engine.h"
#include "protocol/batchlog.h"
#include "protocol/server.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <pthread.h>

namespace {

int usage(const char *message)
{
    std::fprintf(stderr,
                 "sqlsim: %s\n"
                 "usage: sqlsim --scenario FILE [--port N] [--data-dir DIR] [--log FILE] "
                 "[--login-log FILE]\n",
                 message);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QString scenario;
    QString dataDir;
    QString logPath;
    QString loginLogPath;
    long port = 0;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == u"--help" || arg == u"-h") {
            std::printf("usage: sqlsim --scenario FILE [--port N] [--data-dir DIR] [--log FILE] "
                        "[--login-log FILE]\n");
            return 0;
        }
        if (i + 1 >= argc)
            return usage(qPrintable(QStringLiteral("%1 needs a value").arg(arg)));
        const QString value = QString::fromLocal8Bit(argv[++i]);
        if (arg == u"--scenario") {
            scenario = value;
        } else if (arg == u"--data-dir") {
            dataDir = value;
        } else if (arg == u"--log") {
            logPath = value;
        } else if (arg == u"--login-log") {
            loginLogPath = value;
        } else if (arg == u"--port") {
            bool ok = false;
            port = value.toLong(&ok);
            if (!ok || port < 0 || port > 65535)
                return usage("--port must be a number from 0 to 65535");
        } else {
            return usage(qPrintable(QStringLiteral("unknown option %1").arg(arg)));
        }
    }
    if (scenario.isEmpty())
        return usage("--scenario is required");

    // Without --data-dir the files go to a fresh folder that lives as long
    // as the server.
    QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/sqlsim-XXXXXX"));
    if (dataDir.isEmpty()) {
        if (!temporary.isValid())
            return usage("cannot create a temporary data folder");
        dataDir = temporary.path();
    }

    QString error;
    const auto engine = sqlsim::Engine::fromScenario(scenario, dataDir, &error);
    if (!engine) {
        std::fprintf(stderr, "sqlsim: %s: %s\n", qPrintable(scenario), qPrintable(error));
        return 1;
    }
    sqlsim::BatchLog log;
    if (!logPath.isEmpty() && !log.open(logPath, &error)) {
        std::fprintf(stderr, "sqlsim: %s\n", qPrintable(error));
        return 1;
    }

    // Every thread inherits the blocked signals; only sigwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    sqlsim::BatchLog loginLog;
    if (!loginLogPath.isEmpty() && !loginLog.open(loginLogPath, &error)) {
        std::fprintf(stderr, "sqlsim: %s\n", qPrintable(error));
        return 2;
    }
    sqlsim::Server server(*engine, logPath.isEmpty() ? nullptr : &log,
                          loginLogPath.isEmpty() ? nullptr : &loginLog);
    if (!server.start(uint16_t(port), &error)) {
        std::fprintf(stderr, "sqlsim: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("listening 127.0.0.1:%u\n", unsigned(server.port()));
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
    return 0;
}
