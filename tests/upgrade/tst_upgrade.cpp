// The upgrade wizard's core against the simulator: the script catalogue in
// Tempdb and the batch runner with its messages.

#include "dbaccess/queries.h"
#include "scriptedmessages.h"
#include "upgrade/upgradewizard.h"
#include "upgradefixture.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/xattr.h>

using namespace upgradetest;

namespace {

const QDateTime Modified(QDate(2009, 3, 4), QTime(5, 6, 40));

} // namespace

class TestUpgrade : public QObject
{
    Q_OBJECT
private slots:
    void init() { startServer(upgradeScenario()); }
    void cleanup() { m_sim.reset(); }

    // The kind taken from the name, and the one catalogued: a kind outside
    // the list, in any letter case, goes in as "other" at once, so that one
    // too long for its column cannot fail the insert.
    void scriptKind_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("catalogued");
        QTest::newRow("kind between the underscores") << "data_pro_0001.sql"
                                                      << "pro"
                                                      << "pro";
        QTest::newRow("kind keeps its letter case") << "Data_View_12.sql"
                                                    << "View"
                                                    << "View";
        QTest::newRow("prefix in upper case") << "DATA_STR_1.SQL"
                                              << "STR"
                                              << "STR";
        QTest::newRow("no prefix") << "readme.txt"
                                   << "Other"
                                   << "Other";
        QTest::newRow("no second underscore") << "data_misc.sql"
                                              << "Other"
                                              << "Other";
        QTest::newRow("unknown kind is still taken") << "data_abc_1.sql"
                                                     << "abc"
                                                     << "other";
        QTest::newRow("kind longer than its column") << "data_averyverylongkind_1.sql"
                                                     << "averyverylongkind"
                                                     << "other";
        QTest::newRow("known kind inside a longer word") << "data_provider_1.sql"
                                                         << "provider"
                                                         << "other";
    }
    void scriptKind()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, kind);
        QFETCH(QString, catalogued);
        QCOMPARE(ScriptKind(fileName), kind);
        QCOMPARE(CatalogueKind(UpgradeSettings(), fileName), catalogued);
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
        QTest::newRow("kind longer than its column")
            << QStringList{"Main/ZADudo/data_str_1.sql", "B/ZADudo/data_averyverylongkind_1.sql"}
            << QStringList{"B|other|data_averyverylongkind_1.sql", "Main|str|data_str_1.sql"};
        QTest::newRow("hidden dot-file skipped")
            << QStringList{"Main/ZADudo/.hidden_data_str_x.sql", "Main/ZADudo/data_str_1.sql"}
            << QStringList{"Main|str|data_str_1.sql"};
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
        QCOMPARE(stagingTables(), QStringLiteral("0"));
        QCOMPARE(m_messages->shown(), (QStringList{"1:脚本提取完毕", "1:脚本提取完毕"}));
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

    // A failed extract is shown as an error, never as "脚本提取完毕", and
    // leaves the earlier catalogue as it was, even when the failing file
    // comes after rows of other groups went in; no half-built table stays.
    void extractFailureKeepsCatalogue_data()
    {
        QTest::addColumn<bool>("closeTempdb");
        QTest::addColumn<QString>("fileName"); // added to group K after the first run
        QTest::addColumn<QDateTime>("modified");
        QTest::addColumn<QString>("fragment");
        QTest::newRow("Tempdb connection not open") << true << "x.sql" << Modified << "closed";
        QTest::newRow("file name longer than the column")
            << false << QString(101, u'n') << Modified << "将截断字符串或二进制数据";
        QTest::newRow("modified beyond smalldatetime")
            << false << "late.sql" << QDateTime(QDate(2080, 1, 1), QTime(0, 0))
            << "smalldatetime 值越界";
    }
    void extractFailureKeepsCatalogue()
    {
        QFETCH(bool, closeTempdb);
        QFETCH(QString, fileName);
        QFETCH(QDateTime, modified);
        QFETCH(QString, fragment);
        for (const char *file : {"Main/ZADudo/data_pro_1.sql", "A/ZADudo/readme.txt"})
            QVERIFY(writeFile(scripts(file), "x", Modified));
        UpgradeWizard wizard(m_sim->app);
        QVERIFY(wizard.Extract());
        const QStringList before{"A|Other|readme.txt", "Main|pro|data_pro_1.sql"};
        QCOMPARE(catalogue(), before);

        QVERIFY(writeFile(scripts("B/ZADudo/data_str_2.sql"), "x", Modified));
        QVERIFY(writeFile(scripts("K/ZADudo/" + fileName), "x", modified));
        if (closeTempdb) {
            AppState nowhere;
            nowhere.ServerName = QStringLiteral("127.0.0.1,1");
            m_sim->app.TempdbConn = OpenSQLConn(nowhere, QStringLiteral("Tempdb"));
        }
        m_messages->clear();
        QVERIFY(!wizard.Extract());
        QCOMPARE(m_messages->messages().size(), 1);
        QCOMPARE(m_messages->messages()[0].kind, MessageKind::Error);
        QVERIFY2(m_messages->messages()[0].text.contains(fragment),
                 qPrintable(m_messages->messages()[0].text));
        QCOMPARE(catalogue(), before);
        QCOMPARE(stagingTables(), QStringLiteral("0"));
    }

    // The swap itself fails: what is left is read from the server. Refused
    // drop of the old table: it stays and the new list goes. Refused rename
    // after the drop: the new list stays in UpdateTable_new, the message says
    // so, and the next extraction puts things right.
    void swapFailure_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QStringList>("left");    // the catalogue after the failure
        QTest::addColumn<QString>("stagingLeft"); // tables named UpdateTable_new
        QTest::addColumn<QString>("fragment");
        const QJsonObject refused{{"number", 15247}, {"severity", 16}, {"message", "拒绝"}};
        QTest::newRow("drop of the old table refused")
            << QJsonObject{{"match", "Drop Table UpdateTable"},
                           {"exact", true},
                           {"error", refused},
                           {"times", 1}}
            << QStringList{"Main|pro|data_pro_1.sql"} << "0"
            << "拒绝";
        QTest::newRow("rename refused after the drop")
            << QJsonObject{{"match", "sp_rename"}, {"skip", 1}, {"error", refused}, {"times", 1}}
            << QStringList{} << "1"
            << "新的脚本目录保留在 UpdateTable_new";
    }
    void swapFailure()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(QStringList, left);
        QFETCH(QString, stagingLeft);
        QFETCH(QString, fragment);
        QJsonObject scenario = QJsonDocument::fromJson(upgradeScenario()).object();
        scenario.insert(QStringLiteral("faults"), QJsonArray{fault});
        startServer(QJsonDocument(scenario).toJson());
        QVERIFY(writeFile(scripts("Main/ZADudo/data_pro_1.sql"), "x", Modified));
        UpgradeWizard wizard(m_sim->app);
        QVERIFY(wizard.Extract());

        QVERIFY(writeFile(scripts("B/ZADudo/data_str_2.sql"), "x", Modified));
        QVERIFY(!wizard.Extract());
        QCOMPARE(m_messages->messages().last().kind, MessageKind::Error);
        QVERIFY2(m_messages->messages().last().text.contains(fragment),
                 qPrintable(m_messages->messages().last().text));
        QCOMPARE(catalogue(), left);
        QCOMPARE(stagingTables(), stagingLeft);
        QCOMPARE(m_sim->value("select SERVERPROPERTY('SqlsimFaultsFired') as n", "n"), "1");

        QVERIFY(wizard.Extract());
        QCOMPARE(catalogue(), (QStringList{"B|str|data_str_2.sql", "Main|pro|data_pro_1.sql"}));
        QCOMPARE(stagingTables(), QStringLiteral("0"));
    }

    // Hidden and system files are left out as Windows' directory search
    // leaves them out: a name with a leading dot, or DOS attributes with the
    // hidden or system bit, as a Windows share mounted with cifs shows them.
    void hiddenAndSystemFilesAreSkipped()
    {
        const QList<std::pair<QString, quint32>> files{
            {"data_str_1.sql", 0}, {".hidden_data_str_x.sql", 0}, {"hidden.sql", 0x2},
            {"system.sql", 0x4},   {"archive.sql", 0x20},
        };
        for (const auto &[name, attributes] : files) {
            const QString path = scripts("Main/ZADudo/" + name);
            QVERIFY(writeFile(path, "x", Modified));
            if (attributes == 0)
                continue;
            const QByteArray local = QFile::encodeName(path);
            if (::setxattr(local.constData(), "user.cifs.dosattrib", &attributes, sizeof attributes,
                           0) != 0)
                QSKIP("this file system keeps no user extended attributes");
        }
        UpgradeWizard wizard(m_sim->app);
        QVERIFY(wizard.Extract());
        QCOMPARE(catalogue(), (QStringList{"Main|Other|archive.sql", "Main|str|data_str_1.sql"}));
    }

    // A link inside the mapped drive that leads out of it is not followed:
    // a group folder linked to a folder elsewhere holds nothing, a script
    // linked to a file elsewhere is not there; links within the drive are.
    void linksOutOfTheDriveAreNotFollowed()
    {
        QTemporaryDir outside;
        QVERIFY(writeFile(outside.filePath("ZADudo/data_pro_9.sql"), "x", Modified));
        QVERIFY(writeFile(outside.filePath("ZADudo/k1.sql"), "create table Outside (c int)\r\n"));
        QVERIFY(writeFile(outside.filePath("ZADudo/k2.sql"), "create table Outside2 (c int)\r\n"));
        QVERIFY(writeFile(outside.filePath("secret.sql"), "x", Modified));
        QVERIFY(writeFile(scripts("A/ZADudo/a.sql"), "x", Modified));
        QVERIFY(QDir().mkpath(scripts("Main/ZADudo")));
        QVERIFY(QFile::link(outside.path(), scripts("K")));
        QVERIFY(QFile::link(outside.filePath("secret.sql"), scripts("Main/ZADudo/secret.sql")));
        QVERIFY(QFile::link(scripts("A/ZADudo/a.sql"), scripts("Main/ZADudo/inside.sql")));
        QVERIFY(QFile::link("../../A/ZADudo", scripts("Main/ZADudo/relative")));

        UpgradeWizard wizard(m_sim->app);
        QVERIFY(wizard.Extract());
        QCOMPARE(catalogue(), (QStringList{"A|Other|a.sql", "Main|Other|inside.sql"}));

        m_messages->clear();
        QVERIFY(!wizard.RunBatchK());
        QCOMPARE(m_messages->messages().size(), 1);
        QVERIFY2(m_messages->messages()[0].text.contains("k1.sql：文件未找到"),
                 qPrintable(m_messages->messages()[0].text));
        QCOMPARE(account("select count(*) as n from sysobjects where name like 'Outside%'", "n"),
                 "0");
        QCOMPARE(m_sim->recordedBatch(), QStringLiteral("I"));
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
        QCOMPARE(m_messages->shown(), QStringList{"1:升级完毕"});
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
        QCOMPARE(m_messages->messages().size(), 1);
        QCOMPARE(m_messages->messages()[0].kind, MessageKind::Error);
        const QString text = m_messages->messages()[0].text;
        QVERIFY2(text.contains("j2.sql") && text.contains("NoSuchTable") && !text.contains("j1"),
                 qPrintable(text));
        QCOMPARE(m_sim->app.LastError, text);
    }

    // The other outcomes of a batch: recorded or not, and what is shown. A
    // batch the list has no rows for (a mistyped batch or version) runs
    // nothing and is not recorded.
    void batchOutcomes_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("batch");
        QTest::addColumn<bool>("accountOpen");
        QTest::addColumn<QString>("fragment"); // of the error shown
        QTest::newRow("missing script file") << "8.520"
                                             << "D" << true << "missing.sql：文件未找到";
        QTest::newRow("no rows for the batch") << "8.520"
                                               << "E" << true << "批次E没有可执行的升级脚本";
        QTest::newRow("no rows for the version") << "8.52"
                                                 << "K" << true << "批次K没有可执行的升级脚本";
        QTest::newRow("account connection not open") << "8.520"
                                                     << "K" << false << "k1.sql：";
        QTest::newRow("no rows, account connection not open")
            << "8.520"
            << "E" << false << "批次E没有可执行的升级脚本";
    }
    void batchOutcomes()
    {
        QFETCH(QString, version);
        QFETCH(QString, batch);
        QFETCH(bool, accountOpen);
        QFETCH(QString, fragment);
        QVERIFY(writeBatchScripts(m_sim->driveC()));
        if (!accountOpen) {
            AppState nowhere;
            nowhere.ServerName = QStringLiteral("127.0.0.1,1");
            m_sim->app.AccountConn = OpenSQLConn(nowhere, QStringLiteral("ZADUDO_001_2009"));
        }
        UpgradeWizard wizard(m_sim->app);
        QVERIFY(!wizard.RunBatch(version, batch, 1, true));
        QCOMPARE(m_sim->recordedBatch(), QStringLiteral("I"));
        QCOMPARE(m_messages->messages().size(), 1);
        QCOMPARE(m_messages->messages()[0].kind, MessageKind::Error);
        QVERIFY2(m_messages->messages()[0].text.contains(fragment),
                 qPrintable(m_messages->messages()[0].text));
    }

    // The record must change exactly the one account information row;
    // otherwise the run fails naming the database and the row, though every
    // script ran, and "升级完毕" is not shown.
    void recordNeedsExactlyOneRow_data()
    {
        QTest::addColumn<QString>("change"); // made to the account database first
        QTest::addColumn<QString>("fragment");
        QTest::newRow("row missing")
            << "delete from ZADUDO_001_2009..accinformation where csysid='AA' and cID='100'"
            << "账套数据库ZADUDO_001_2009中没有账套信息行（accinformation：csysid='AA'，cID='100'"
               "）";
        QTest::newRow("row twice")
            << "insert into ZADUDO_001_2009..accinformation values ('AA','100','','H')"
            << "账套数据库ZADUDO_001_2009中账套信息行（accinformation：csysid='AA'，cID='100'"
               "）有2行";
    }
    void recordNeedsExactlyOneRow()
    {
        QFETCH(QString, change);
        QFETCH(QString, fragment);
        QVERIFY(writeBatchScripts(m_sim->driveC()));
        m_sim->execute(change);
        UpgradeWizard wizard(m_sim->app);
        QVERIFY(!wizard.RunBatchK());
        QCOMPARE(account("select c from K1", "c"), QStringLiteral("1"));
        QCOMPARE(m_messages->messages().size(), 1);
        QCOMPARE(m_messages->messages()[0].kind, MessageKind::Error);
        QVERIFY2(m_messages->messages()[0].text.contains(fragment),
                 qPrintable(m_messages->messages()[0].text));
        QCOMPARE(m_sim->app.LastError, m_messages->messages()[0].text);
    }

    // A script holding a NUL is refused before any of it is sent, as that
    // script's failure: the batch goes on, but is not recorded.
    void nulByteRefusesScript()
    {
        QVERIFY(writeBatchScripts(m_sim->driveC()));
        QVERIFY(writeFile(m_sim->driveC("z5oziz/ADMIN/SQLFILE8520/K/zadudo/k2.sql"),
                          QByteArray("create table K2 (c int)\r\nGO\r\nselect 1") + '\0' +
                              " as x\r\n"));
        UpgradeWizard wizard(m_sim->app);
        QSignalSpy finished(&wizard.runner(), &UpgradeBatchRunner::stepFinished);
        m_sim->markLog();
        QVERIFY(!wizard.RunBatchK());
        QCOMPARE(finished.size(), 2);
        QCOMPARE(finished[0][1].toString(), QString());
        QCOMPARE(finished[1][1].toString(), QStringLiteral("脚本含有空字符：k2.sql，第3行"));
        for (const QString &batch : m_sim->batches())
            QVERIFY2(!batch.contains("K2") && !batch.contains("accinformation"), qPrintable(batch));
        QCOMPARE(account("select c from K1", "c"), QStringLiteral("1"));
        QCOMPARE(m_sim->recordedBatch(), QStringLiteral("I"));
        QCOMPARE(m_messages->messages().size(), 1);
        QVERIFY2(m_messages->messages()[0].text.contains("k2.sql：脚本含有空字符：k2.sql，第3行"),
                 qPrintable(m_messages->messages()[0].text));
    }

    // The version and batch are literals: a quote cannot widen the list, so
    // no step runs and nothing reaches the account database.
    void batchArgumentsAreLiterals()
    {
        QVERIFY(writeBatchScripts(m_sim->driveC()));
        UpgradeWizard wizard(m_sim->app);
        QSignalSpy started(&wizard.runner(), &UpgradeBatchRunner::stepStarted);
        m_sim->markLog();
        QVERIFY(!wizard.runner().UpdateBatch(QStringLiteral("8.520' or '1'='1"),
                                             QStringLiteral("K"), m_sim->app.AccountConn.get(), 1));
        QCOMPARE(started.size(), 0);
        QCOMPARE(m_sim->batches(),
                 QStringList{"select * from UA_Upgrade where cVer='8.520'' or ''1''=''1' and "
                             "iIsUserData=1  and cbatch='K'  ORDER BY iNo"});
        QCOMPARE(m_sim->app.LastError, QStringLiteral("批次K没有可执行的升级脚本"));
    }

private:
    // The simulator on a scenario, the connections the wizard uses, drive C
    // mapped to the test folder and the messages recorded.
    void startServer(const QByteArray &scenario)
    {
        m_sim.reset();
        m_sim.emplace();
        QVERIFY2(m_sim->start(scenario), qPrintable(m_sim->error()));
        m_messages = m_sim->messages;
    }
    QString scripts(const QString &file = {}) const
    {
        return m_sim->driveC(QStringLiteral("Z5OZIZ/Admin/sqlfile8520/") + file);
    }
    // The catalogue's rows as "group|kind|file", sorted; read on a
    // connection of its own.
    QStringList catalogue()
    {
        if (m_sim->value("select count(*) as n from tempdb..sysobjects where name='UpdateTable'",
                         "n") == u"0")
            return {};
        AppState observer = m_sim->app;
        const std::shared_ptr<Connection> tempdb = OpenSQLConn(observer, QStringLiteral("Tempdb"));
        const RecordSet rows = tempdb->query(
            QStringLiteral("select cFlag,cType,cFile from UpdateTable order by cFile"));
        QStringList out;
        for (int row = 0; row < rows.rowCount(); ++row)
            out.append(NullToStr(rows.value(row, "cFlag")) + u'|' +
                       NullToStr(rows.value(row, "cType")) + u'|' +
                       NullToStr(rows.value(row, "cFile")));
        out.sort();
        return out;
    }
    QString stagingTables()
    {
        return m_sim->value(
            "select count(*) as n from tempdb..sysobjects where name='UpdateTable_new'", "n");
    }
    QString account(const QString &sql, const QString &field)
    {
        return NullToStr(QueryValue(field, sql, *m_sim->app.AccountConn));
    }
    std::optional<UpgradeServer> m_sim;
    std::shared_ptr<ScriptedMessages> m_messages;
};

QTEST_GUILESS_MAIN(TestUpgrade)
#include "tst_upgrade.moc"
