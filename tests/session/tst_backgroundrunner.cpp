// The runner every window's long command goes through: the command runs off
// the owner's thread, its messages are shown on the owner's thread with the
// operator's answer handed back, the owner's message seam is back once the
// command has ended, a failure arrives as its description, and a runner
// destroyed while its command waits for an answer does not hang.
#include "dbaccess/dberror.h"
#include "scriptedmessages.h"
#include "session/backgroundrunner.h"

#include <QSignalSpy>
#include <QtTest>

#include <stdexcept>

class tst_BackgroundRunner : public QObject
{
    Q_OBJECT

private slots:
    void messagesAreShownOnTheOwnersThread();
    void failuresArriveDescribed_data();
    void failuresArriveDescribed();
    void secondStartIsRefusedWhileRunning();
    void destroyedWhileWaitingForAnAnswer();
};

void tst_BackgroundRunner::messagesAreShownOnTheOwnersThread()
{
    AppState app;
    auto messages = std::make_shared<ScriptedMessages>();
    messages->answerNext({MessageAnswer::Yes});
    app.Messages = messages;

    BackgroundRunner runner(app);
    QSignalSpy finished(&runner, &BackgroundRunner::finished);
    std::atomic<int> answer = -99;
    QThread *commandThread = nullptr;
    QVERIFY(runner.start([&] {
        commandThread = QThread::currentThread();
        answer = app.Messages->ShowMsg(MessageKind::Question, QStringLiteral("继续吗？"));
    }));
    QVERIFY(runner.isRunning());
    QVERIFY(finished.wait(10000));

    QCOMPARE(answer.load(), MessageAnswer::Yes);
    QCOMPARE(messages->shown(), QStringList{QStringLiteral("2:继续吗？")});
    QVERIFY(commandThread != QThread::currentThread());
    QCOMPARE(messages->messages().first().thread, QThread::currentThread());
    // The window's own seam is back for what the window shows next.
    QCOMPARE(app.Messages, std::static_pointer_cast<OperatorMessages>(messages));
    QVERIFY(!runner.isRunning());
}

void tst_BackgroundRunner::failuresArriveDescribed_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected");
    QTest::newRow("server error") << 0 << QStringLiteral("数据库 'x' 不存在。");
    QTest::newRow("std exception") << 1 << QStringLiteral("bad thing");
    QTest::newRow("empty description") << 2 << QStringLiteral("未知错误");
    QTest::newRow("not an exception") << 3 << QStringLiteral("未知错误");
}

void tst_BackgroundRunner::failuresArriveDescribed()
{
    QFETCH(int, kind);
    QFETCH(QString, expected);
    AppState app;
    BackgroundRunner runner(app);
    QSignalSpy failed(&runner, &BackgroundRunner::failed);
    QSignalSpy finished(&runner, &BackgroundRunner::finished);
    QVERIFY(runner.start([kind] {
        switch (kind) {
        case 0:
            throw DbError(QStringLiteral("数据库 'x' 不存在。"));
        case 1:
            throw std::runtime_error("bad thing");
        case 2:
            throw DbError(QString());
        default:
            throw 42;
        }
    }));
    QVERIFY(finished.wait(10000));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().first().toString(), expected);
}

void tst_BackgroundRunner::secondStartIsRefusedWhileRunning()
{
    AppState app;
    BackgroundRunner runner(app);
    QSignalSpy finished(&runner, &BackgroundRunner::finished);
    std::atomic_bool release = false;
    QVERIFY(runner.start([&] {
        while (!release)
            QThread::msleep(1);
    }));
    bool secondRan = false;
    QVERIFY(!runner.start([&] { secondRan = true; }));
    release = true;
    QVERIFY(finished.wait(10000));
    QVERIFY(!secondRan);
    // Once ended, the runner takes the next command.
    QVERIFY(runner.start([] {}));
    QVERIFY(finished.wait(10000));
}

void tst_BackgroundRunner::destroyedWhileWaitingForAnAnswer()
{
    AppState app;
    auto messages = std::make_shared<ScriptedMessages>();
    app.Messages = messages;
    std::atomic<int> answer = -99;
    std::atomic_bool asking = false;
    {
        BackgroundRunner runner(app);
        QVERIFY(runner.start([&] {
            asking = true;
            answer = app.Messages->ShowMsg(MessageKind::Question, QStringLiteral("继续吗？"));
        }));
        // The command blocks on a message that this thread will never
        // deliver: no event is processed here before the runner goes.
        QDeadlineTimer deadline(10000);
        while (!asking && !deadline.hasExpired())
            QThread::msleep(1);
        QVERIFY(asking.load());
        QThread::msleep(20);
    }
    QCOMPARE(answer.load(), MessageAnswer::No);
    QVERIFY(messages->shown().isEmpty());
    QCOMPARE(app.Messages, std::static_pointer_cast<OperatorMessages>(messages));
}

QTEST_GUILESS_MAIN(tst_BackgroundRunner)
#include "tst_backgroundrunner.moc"
