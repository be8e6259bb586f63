// The upgrade wizard's window against the simulator, with script folders
// made by the test: each command as the operator presses it, the step in
// progress and the progress bar while the batch runs on its own thread, the
// message at the end and what the account database records.

#include "ui/frmtaccupdate.h"
#include "upgradefixture.h"

#include <QProgressBar>
#include <QSignalSpy>

using namespace upgradetest;

namespace {

template <class T> T *child(QWidget &window, const char *name)
{
    return window.findChild<T *>(QString::fromLatin1(name));
}

} // namespace

class TestUpgradeWindow : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_sim.emplace();
        QVERIFY2(m_sim->start(), qPrintable(m_sim->error()));
        QVERIFY(writeBatchScripts(m_sim->driveC()));
    }
    void cleanup() { m_sim.reset(); }

    // The batch commands: the steps shown as the progress bar advances, the
    // outcome shown at the end and the batch recorded only when it ran whole.
    void batchCommands_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<QStringList>("steps"); // the step shown at each advance
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("message"); // kind:text, or its start for an error
        QTest::newRow("clean batch K: recorded, 升级完毕")
            << "cmdCommand2" << QStringList{"第一步", "第二步"} << true << "K"
            << "1:升级完毕";
        QTest::newRow("batch J with a failing script: not recorded, error")
            << "cmdCommand1" << QStringList{"J一", "J二", "J三"} << false << "I"
            << "4:以下升级脚本执行失败，批次J未记录：";
    }
    void batchCommands()
    {
        QFETCH(QString, press);
        QFETCH(QStringList, steps);
        QFETCH(bool, succeeded);
        QFETCH(QString, caption);
        QFETCH(QString, message);

        frmTAccUpdate window(m_sim->app);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *progress = child<QProgressBar>(window, "proStep");
        auto *state = child<QLabel>(window, "labState");
        QStringList shownSteps;
        QList<int> values;
        connect(progress, &QProgressBar::valueChanged, this, [&](int value) {
            if (value > 0 && progress->maximum() > 0) {
                shownSteps.append(state->text());
                values.append(value);
            }
        });
        QSignalSpy finished(&window, &frmTAccUpdate::runFinished);

        QTest::mouseClick(window.findChild<QWidget *>(press), Qt::LeftButton);
        // The batch runs on its own thread: the window's commands wait.
        QVERIFY(window.isRunning());
        for (const char *name : {"cmdSQL", "cmdCommand1", "cmdCommand2", "picExit"})
            QVERIFY2(!child<QWidget>(window, name)->isEnabled(), name);
        QVERIFY(finished.wait(60000));

        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].toBool(), succeeded);
        QCOMPARE(shownSteps, steps);
        QList<int> advances;
        for (int step = 1; step <= steps.size(); ++step)
            advances.append(step);
        QCOMPARE(values, advances);
        QCOMPARE(progress->maximum(), int(steps.size()));
        QCOMPARE(progress->value(), int(steps.size()));
        const QStringList shown = m_sim->messages->shown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].startsWith(message), qPrintable(shown[0]));
        if (!succeeded)
            QVERIFY2(shown[0].contains(QStringLiteral("j2.sql")), qPrintable(shown[0]));
        // Shown by the windows' thread, not the batch's.
        QCOMPARE(m_sim->messages->messages().at(0).thread, window.thread());
        QCOMPARE(m_sim->recordedBatch(), caption);
        QVERIFY(!window.isRunning());
        for (const char *name : {"cmdSQL", "cmdCommand1", "cmdCommand2", "picExit"})
            QVERIFY2(child<QWidget>(window, name)->isEnabled(), name);
        // The program's own seam is back in place.
        QCOMPARE(m_sim->app.Messages.get(), static_cast<OperatorMessages *>(m_sim->messages.get()));
    }

    // Extract catalogues the group folders into Tempdb, or says why not.
    void extractCommand_data()
    {
        QTest::addColumn<bool>("tempdbOpen");
        QTest::addColumn<QString>("message"); // kind:text, or its start for an error
        QTest::addColumn<int>("rows");        // catalogue rows; -1: not looked at
        QTest::newRow("catalogued") << true << "1:脚本提取完毕" << 5;
        QTest::newRow("Tempdb not open: error") << false << "4:" << -1;
    }
    void extractCommand()
    {
        QFETCH(bool, tempdbOpen);
        QFETCH(QString, message);
        QFETCH(int, rows);
        if (!tempdbOpen) {
            AppState nowhere;
            nowhere.ServerName = QStringLiteral("127.0.0.1,1");
            m_sim->app.TempdbConn = OpenSQLConn(nowhere, QStringLiteral("Tempdb"));
        }
        frmTAccUpdate window(m_sim->app);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy finished(&window, &frmTAccUpdate::runFinished);
        QTest::mouseClick(child<QWidget>(window, "cmdSQL"), Qt::LeftButton);
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished[0][0].toBool(), tempdbOpen);
        const QStringList shown = m_sim->messages->shown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].startsWith(message), qPrintable(shown[0]));
        QVERIFY(shown[0].size() > 2);
        if (rows >= 0)
            QCOMPARE(m_sim->value(QStringLiteral("select count(*) as n from tempdb..UpdateTable"),
                                  QStringLiteral("n")),
                     QString::number(rows));
    }

    // The close image closes the window, but not while a command runs.
    void closeImage()
    {
        frmTAccUpdate window(m_sim->app);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy finished(&window, &frmTAccUpdate::runFinished);
        QTest::mouseClick(child<QWidget>(window, "cmdCommand2"), Qt::LeftButton);
        QTest::mouseClick(child<QWidget>(window, "picExit"), Qt::LeftButton);
        QVERIFY(window.isVisible());
        QVERIFY(finished.wait(60000));
        QTest::mouseClick(child<QWidget>(window, "picExit"), Qt::LeftButton);
        QVERIFY(!window.isVisible());
    }

private:
    std::optional<UpgradeServer> m_sim;
};

QTEST_MAIN(TestUpgradeWindow)
#include "tst_frmtaccupdate.moc"
