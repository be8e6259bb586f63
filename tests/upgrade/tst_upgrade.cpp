// The upgrade wizard's core against the simulator: the script catalogue in
// Tempdb and the batch runner with its messages.

#include "dbaccess/queries.h"
#include "upgrade/upgradewizard.h"
#include "upgradefixture.h"

#include <QSignalSpy>

using namespace upgradetest;

namespace {

const QDateTime Modified(QDate(2009, 3, 4), QTime(5, 6, 40));

} // namespace

class TestUpgrade : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_sim.emplace();
        QVERIFY2(m_sim->start(), qPrintable(m_sim->error()));
    }
    void cleanup() { m_sim.reset(); }

    void scriptKind_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("kind");
        QTest::newRow("kind between the underscores") << "data_pro_0001.sql"
                                                      << "pro";
        QTest::newRow("kind keeps its letter case") << "Data_View_12.sql"
                                                    << "View";
        QTest::newRow("prefix in upper case") << "DATA_STR_1.SQL"
                                              << "STR";
        QTest::newRow("no prefix") << "readme.txt"
                                   << "Other";
        QTest::newRow("no second underscore") << "data_misc.sql"
                                              << "Other";
        QTest::newRow("unknown kind is still taken") << "data_abc_1.sql"
                                                     << "abc";
    }
    void scriptKind()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, kind);
        QCOMPARE(ScriptKind(fileName), kind);
    }

    // Rows of the catalogue after extracting: group, kind, file, as the
    // closing update leaves them. File and group names are literals, so a
    // name with a quote is catalogued; kinds outside the list become other.
    void extract_data()
    {
        QTest::addColumn<QStringList>("files"); // below the script folder
        QTest::addColumn<QStringList>("rows");  // "group|kind|file", sorted
        QTest::newRow("no group folders")
            << QStringList{"readme.txt", "G/ZADudo/data_pro_1.sql"} << QStringList{};
        QTest::newRow("kinds of the edge list")
            << QStringList{"Main/ZADudo/data_pro_0001.sql", "Main/ZADudo/Data_View_12.sql",
                           "A/ZADudo/readme.txt", "A/ZADudo/data_misc.sql",
                           "K/ZADudo/data_abc_1.sql"}
            << QStringList{"A|Other|data_misc.sql", "A|Other|readme.txt", "K|other|data_abc_1.sql",
                           "Main|View|Data_View_12.sql", "Main|pro|data_pro_0001.sql"};
        QTest::newRow("quote in a file name")
            << QStringList{"J/ZADudo/O'Neil.sql"} << QStringList{"J|Other|O'Neil.sql"};
        QTest::newRow("folders in other letter case, sub-folders skipped")
            << QStringList{"main/zadudo/data_rpt_1.sql", "main/zadudo/sub/data_rpt_2.sql"}
            << QStringList{"Main|rpt|data_rpt_1.sql"};
    }
    void extract()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, rows);
        const QString base = m_sim->driveC(QStringLiteral("Z5OZIZ/Admin/sqlfile8520/"));
        for (const QString &file : files)
            QVERIFY(writeFile(base + file, "select 1\r\n", Modified));
        UpgradeWizard wizard(m_sim->app);
        // Twice: the second run replaces the table the first one made.
        QVERIFY(wizard.Extract());
        QVERIFY(wizard.Extract());
        QCOMPARE(catalogue(), rows);
        QCOMPARE(m_sim->messages->shown(), (QStringList{"1:脚本提取完毕", "1:脚本提取完毕"}));
    }

    // The time goes in as an ISO date-time that smalldatetime reads whatever
    // the server's language; it keeps the minute.
    void extractRecordsModificationTime()
    {
        QVERIFY(
            writeFile(m_sim->driveC("Z5OZIZ/Admin/sqlfile8520/Main/ZADudo/x.sql"), "x", Modified));
        UpgradeWizard wizard(m_sim->app);
        QVERIFY(wizard.Extract());
        QCOMPARE(m_sim->value(QStringLiteral("select cDate from tempdb..UpdateTable"),
                              QStringLiteral("cDate")),
                 QStringLiteral("2009-03-04 05:07:00"));
    }

    // A failed extract is shown as an error, never as "脚本提取完毕".
    void extractFailureIsReported_data()
    {
        QTest::addColumn<bool>("closeTempdb");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("fragment");
        QTest::newRow("Tempdb connection not open") << true << "x.sql"
                                                    << "";
        QTest::newRow("file name longer than the column") << false << QString(101, u'n') << "截断";
    }
    void extractFailureIsReported()
    {
        QFETCH(bool, closeTempdb);
        QFETCH(QString, fileName);
        QFETCH(QString, fragment);
        QVERIFY(writeFile(m_sim->driveC("Z5OZIZ/Admin/sqlfile8520/Main/ZADudo/" + fileName), "x"));
        if (closeTempdb) {
            AppState nowhere;
            nowhere.ServerName = QStringLiteral("127.0.0.1,1");
            m_sim->app.TempdbConn = OpenSQLConn(nowhere, QStringLiteral("Tempdb"));
        }
        UpgradeWizard wizard(m_sim->app);
        QVERIFY(!wizard.Extract());
        const QList<ScriptedMessages::Message> shown = m_sim->messages->messages();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, MessageKind::Error);
        QVERIFY(!shown[0].text.isEmpty());
        QVERIFY2(shown[0].text.contains(fragment), qPrintable(shown[0].text));
    }

    // A clean batch runs its scripts in iNo order, each announced, records
    // the batch and ends with "升级完毕".
    void cleanBatchIsRecorded()
    {
        QVERIFY(writeBatchScripts(m_sim->driveC()));
        UpgradeWizard wizard(m_sim->app);
        QSignalSpy started(&wizard.runner(), &UpgradeBatchRunner::stepStarted);
        QSignalSpy finished(&wizard.runner(), &UpgradeBatchRunner::stepFinished);
        QVERIFY(wizard.RunBatchK());
        QCOMPARE(started.size(), 2);
        QCOMPARE(started[0][1].toString(), QStringLiteral("第一步"));
        QCOMPARE(started[1][1].toString(), QStringLiteral("第二步"));
        QCOMPARE(finished.size(), 2);
        QCOMPARE(finished[1][1].toString(), QString());
        QCOMPARE(account("select c from K1", "c"), QStringLiteral("1"));
        QCOMPARE(m_sim->recordedBatch(), QStringLiteral("K"));
        QCOMPARE(m_sim->messages->shown(), QStringList{"1:升级完毕"});
    }

    // A failing script does not stop the batch, but the batch is not
    // recorded and the error names it, in place of "升级完毕".
    void failingScriptIsNotRecorded()
    {
        QVERIFY(writeBatchScripts(m_sim->driveC()));
        UpgradeWizard wizard(m_sim->app);
        QSignalSpy finished(&wizard.runner(), &UpgradeBatchRunner::stepFinished);
        QVERIFY(!wizard.RunBatch(QStringLiteral("8.520"), QStringLiteral("J"), 1, true));
        QCOMPARE(finished.size(), 3);
        QVERIFY(!finished[1][1].toString().isEmpty());
        QCOMPARE(account("select count(*) as n from sysobjects where name='J3'", "n"), "1");
        QCOMPARE(m_sim->recordedBatch(), QStringLiteral("I"));
        const QList<ScriptedMessages::Message> shown = m_sim->messages->messages();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, MessageKind::Error);
        const QString text = shown[0].text;
        QVERIFY2(text.contains("j2.sql") && text.contains("NoSuchTable") && !text.contains("j1"),
                 qPrintable(text));
        QCOMPARE(m_sim->app.LastError, text);
    }

    // The other outcomes of a batch: recorded or not, and what is shown.
    void batchOutcomes_data()
    {
        QTest::addColumn<QString>("batch");
        QTest::addColumn<bool>("accountOpen");
        QTest::addColumn<bool>("ran");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("fragment"); // of the error shown; empty: "升级完毕"
        QTest::newRow("missing script file") << "D" << true << false << "I"
                                             << "missing.sql：文件未找到";
        QTest::newRow("no rows for the batch is still recorded") << "E" << true << true << "E"
                                                                 << "";
        QTest::newRow("account connection not open") << "K" << false << false << "I"
                                                     << "k1.sql";
        QTest::newRow("empty batch on a closed connection") << "E" << false << false << "I"
                                                            << "";
    }
    void batchOutcomes()
    {
        QFETCH(QString, batch);
        QFETCH(bool, accountOpen);
        QFETCH(bool, ran);
        QFETCH(QString, caption);
        QFETCH(QString, fragment);
        QVERIFY(writeBatchScripts(m_sim->driveC()));
        std::shared_ptr<Connection> account = m_sim->app.AccountConn;
        if (!accountOpen) {
            AppState nowhere;
            nowhere.ServerName = QStringLiteral("127.0.0.1,1");
            m_sim->app.AccountConn = OpenSQLConn(nowhere, QStringLiteral("ZADUDO_001_2009"));
        }
        UpgradeWizard wizard(m_sim->app);
        QCOMPARE(wizard.RunBatch(QStringLiteral("8.520"), batch, 1, true), ran);
        QCOMPARE(m_sim->recordedBatch(), caption);
        const QList<ScriptedMessages::Message> shown = m_sim->messages->messages();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, ran ? MessageKind::Warning : MessageKind::Error);
        if (ran)
            QCOMPARE(shown[0].text, QStringLiteral("升级完毕"));
        else
            QVERIFY2(shown[0].text.contains(fragment), qPrintable(shown[0].text));
    }

    // The version and batch are literals: a quote cannot widen the list.
    void batchArgumentsAreLiterals()
    {
        QVERIFY(writeBatchScripts(m_sim->driveC()));
        UpgradeWizard wizard(m_sim->app);
        QSignalSpy started(&wizard.runner(), &UpgradeBatchRunner::stepStarted);
        m_sim->markLog();
        QVERIFY(wizard.runner().UpdateBatch(QStringLiteral("8.520' or '1'='1"), QStringLiteral("E"),
                                            m_sim->app.AccountConn.get(), 1));
        QCOMPARE(started.size(), 0);
    }

private:
    QStringList catalogue()
    {
        const RecordSet rows = m_sim->app.TempdbConn->query(
            QStringLiteral("select cFlag,cType,cFile from UpdateTable order by cFile"));
        QStringList out;
        for (int row = 0; row < rows.rowCount(); ++row)
            out.append(NullToStr(rows.value(row, "cFlag")) + u'|' +
                       NullToStr(rows.value(row, "cType")) + u'|' +
                       NullToStr(rows.value(row, "cFile")));
        out.sort();
        return out;
    }
    QString account(const QString &sql, const QString &field)
    {
        return NullToStr(QueryValue(field, sql, *m_sim->app.AccountConn));
    }

    std::optional<UpgradeServer> m_sim;
};

QTEST_GUILESS_MAIN(TestUpgrade)
#include "tst_upgrade.moc"
