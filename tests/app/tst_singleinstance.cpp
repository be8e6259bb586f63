// The desktop program started many times at the same moment in one user
// session: exactly one goes on to the login, every other one refuses with
// the previous-instance message.

#include <QDir>
#include <QElapsedTimer>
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

std::unique_ptr<QProcess> launch(const QString &runtimeDir)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process->setProcessEnvironment(environment);
    process->setProgram(QStringLiteral(KUANBAO_APP_PATH));
    return process;
}

bool refused(QProcess &process)
{
    return QString::fromUtf8(process.readAllStandardError()).contains(Refusal);
}

} // namespace

void TestSingleInstance::twentyAtOnce()
{
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < 20; ++i)
        processes.push_back(launch(runtime.path()));
    for (auto &process : processes)
        process->start();
    for (auto &process : processes)
        QVERIFY(process->waitForStarted());

    // The refused ones say so on standard error and then wait at the
    // platform's message box; the one that runs waits at its login dialog.
    std::vector<bool> refusals(processes.size(), false);
    QElapsedTimer waited;
    waited.start();
    int count = 0;
    while (count < 19 && waited.elapsed() < 60000) {
        QTest::qWait(50);
        count = 0;
        for (size_t i = 0; i < processes.size(); ++i) {
            if (!refusals[i])
                refusals[i] = refused(*processes[i]);
            count += refusals[i] ? 1 : 0;
        }
    }
    // Give a twentieth refusal, if there were one, the time to show too.
    QTest::qWait(500);
    int running = 0;
    for (size_t i = 0; i < processes.size(); ++i) {
        if (!refusals[i])
            refusals[i] = refused(*processes[i]);
        if (!refusals[i]) {
            ++running;
            QCOMPARE(processes[i]->state(), QProcess::Running);
        }
    }
    for (auto &process : processes) {
        process->kill();
        process->waitForFinished();
    }
    qInfo("20 launches at once: %d refused, %d running", 20 - running, running);
    QCOMPARE(running, 1);
}

void TestSingleInstance::lockOfADeadInstanceIsTakenOver()
{
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    auto first = launch(runtime.path());
    first->start();
    QVERIFY(first->waitForStarted());
    QTest::qWait(1500);
    first->kill(); // dies holding the lock
    first->waitForFinished();

    auto second = launch(runtime.path());
    second->start();
    QVERIFY(second->waitForStarted());
    QTest::qWait(1500);
    QVERIFY(!refused(*second));
    QCOMPARE(second->state(), QProcess::Running);
    second->kill();
    second->waitForFinished();
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
