// The desktop program started many times at the same moment in one user
// session: exactly one goes on to the login, every other one refuses with
// the previous-instance message.

#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void twentyAtOnce();
    void lockOfADeadInstanceIsTakenOver();
};

namespace {

const QString Refusal = QStringLiteral("您的计算机上已经运行了此程序");

// One launch of the desktop program with the runtime folder of the test,
// and all it has written to standard error so far.
struct Launch
{
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    QString err;

    explicit Launch(const QString &runtimeDir)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process->setProcessEnvironment(environment);
        process->setProgram(QStringLiteral(KUANBAO_APP_PATH));
    }
    ~Launch()
    {
        if (!process)
            return; // moved from
        process->kill();
        process->waitForFinished();
    }
    Launch(Launch &&) = default;

    // A refused launch says so on standard error, then waits at the
    // platform's message box.
    bool refused()
    {
        err += QString::fromUtf8(process->readAllStandardError());
        return err.contains(Refusal);
    }
};

// The process whose single-instance lock the runtime folder holds, as the
// lock file names it; 0 while there is none. The folder is the test's own,
// so the program's lock is the only lock file in it.
qint64 lockHolder(const QString &runtimeDir)
{
    const QDir folder(runtimeDir);
    const QStringList locks = folder.entryList({QStringLiteral("*.lock")}, QDir::Files);
    if (locks.size() != 1)
        return 0;
    QLockFile lock(folder.filePath(locks.first()));
    qint64 pid = 0;
    QString host;
    QString application;
    return lock.getLockInfo(&pid, &host, &application) ? pid : 0;
}

} // namespace

void TestSingleInstance::twentyAtOnce()
{
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    std::vector<Launch> launches;
    launches.reserve(20);
    for (int i = 0; i < 20; ++i)
        launches.emplace_back(runtime.path());
    for (Launch &launch : launches)
        launch.process->start();
    for (Launch &launch : launches)
        QVERIFY(launch.process->waitForStarted());

    // Each launch shows what it decided: a refusal on standard error, or
    // the lock, held while it waits at its login dialog. Once every one has
    // shown it, the count is final.
    int refusals = 0;
    int holders = 0;
    auto decided = [&] {
        const qint64 holder = lockHolder(runtime.path());
        refusals = 0;
        holders = 0;
        for (Launch &launch : launches) {
            if (launch.refused())
                ++refusals;
            else if (launch.process->processId() == holder)
                ++holders;
        }
        return refusals + holders == int(launches.size());
    };
    QTRY_VERIFY2_WITH_TIMEOUT(
        decided(),
        qPrintable(
            QStringLiteral("%1 refused, %2 holding the lock of 20").arg(refusals).arg(holders)),
        60000);
    for (Launch &launch : launches) {
        if (!launch.refused())
            QCOMPARE(launch.process->state(), QProcess::Running);
    }
    qInfo("20 launches at once: %d refused, %d running", refusals, holders);
    QCOMPARE(holders, 1);
}

void TestSingleInstance::lockOfADeadInstanceIsTakenOver()
{
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    Launch first(runtime.path());
    first.process->start();
    QVERIFY(first.process->waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(lockHolder(runtime.path()), first.process->processId(), 30000);
    first.process->kill(); // dies holding the lock
    first.process->waitForFinished();

    Launch second(runtime.path());
    second.process->start();
    QVERIFY(second.process->waitForStarted());
    // Refused, or past the check with the lock taken over.
    QTRY_VERIFY_WITH_TIMEOUT(
        second.refused() || lockHolder(runtime.path()) == second.process->processId(), 30000);
    QVERIFY2(!second.refused(), qPrintable(second.err));
    QCOMPARE(second.process->state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
