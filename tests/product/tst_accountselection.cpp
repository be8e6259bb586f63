// The account and year dialogs' core against the simulator: loading the
// lists, the caller's presets and the checks on confirmation.

#include "product/accountselection.h"
#include "scriptedmessages.h"
#include "upgradefixture.h"

using namespace upgradetest;

namespace {

QJsonArray systemDatabase(const QJsonArray &accounts, const QJsonArray &periods)
{
    return {database(
        "ZOZoriru",
        QJsonObject{
            {"tables",
             QJsonArray{
                 table("UA_Account", QJsonArray{column("cAcc_Id"), column("cAcc_Name")}, accounts),
                 table("UA_Period", QJsonArray{column("cAcc_ID"), column("iYear", "int")},
                       periods)}}})};
}

const QJsonArray Accounts{QJsonArray{"002", "乙公司"}, QJsonArray{"1001", "丙公司"},
                          QJsonArray{"001", "甲公司"}};
const QJsonArray Periods{QJsonArray{"001", 2010}, QJsonArray{"001", 9999},
                         QJsonArray{"001", 2008}, QJsonArray{"001", 2009},
                         QJsonArray{"002", 2011}, QJsonArray{"1001", 2012}};

} // namespace

class TestAccountSelection : public QObject
{
    Q_OBJECT
private slots:
    void accountCode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        QTest::newRow("three characters") << "[001]甲公司"
                                          << "001";
        QTest::newRow("longer code kept whole") << "[1001]丙公司"
                                                << "1001";
        QTest::newRow("placeholder without ]") << "选择查询方式"
                                               << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void accountCode()
    {
        QFETCH(QString, text);
        QFETCH(QString, code);
        QCOMPARE(AccountCode(text), code);
    }

    // Loading with and without presets: the lists, the texts shown and cAcc.
    void load_data()
    {
        QTest::addColumn<QString>("presetAccount");
        QTest::addColumn<QString>("presetYear");
        QTest::addColumn<QString>("accountText");
        QTest::addColumn<QStringList>("years");
        QTest::addColumn<QString>("yearText");
        QTest::newRow("no presets: first account, its latest year")
            << ""
            << ""
            << "[001]甲公司" << QStringList{"2008", "2009", "2010"} << "2010";
        QTest::newRow("preset account and its years")
            << "002"
            << ""
            << "[002]乙公司" << QStringList{"2011"} << "2011";
        QTest::newRow("preset year")
            << ""
            << "2009"
            << "[001]甲公司" << QStringList{"2008", "2009", "2010"} << "2009";
        QTest::newRow("unknown preset account keeps the first")
            << "999"
            << ""
            << "[001]甲公司" << QStringList{"2008", "2009", "2010"} << "2010";
    }
    void load()
    {
        QFETCH(QString, presetAccount);
        QFETCH(QString, presetYear);
        QFETCH(QString, accountText);
        QFETCH(QStringList, years);
        QFETCH(QString, yearText);
        startSystem(Accounts, Periods);
        AccountLogin dialog = makeDialog();
        dialog.cAcc = presetAccount;
        dialog.cYear = presetYear;
        QVERIFY(dialog.Load());
        QCOMPARE(dialog.accountItems, (QStringList{"[001]甲公司", "[002]乙公司", "[1001]丙公司"}));
        QCOMPARE(dialog.accountText, accountText);
        QCOMPARE(dialog.yearItems, years);
        QCOMPARE(dialog.yearText, yearText);
        QVERIFY(!dialog.Success());
        QCOMPARE(m_messages->shown(), QStringList());
    }

    void loadFailures_data()
    {
        QTest::addColumn<QJsonArray>("accounts");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong login") << Accounts << "wrong"
                                     << "4:服务器[%1]未安装青禾软件，请查看！";
        QTest::newRow("no accounts")
            << QJsonArray{} << repairtest::Password << "4:没有可供导入的帐套，请先新建帐套！";
        QTest::newRow("account without years") << QJsonArray{QJsonArray{"005", "无年度"}}
                                               << repairtest::Password << "4:没有可供选择的年度...";
    }
    void loadFailures()
    {
        QFETCH(QJsonArray, accounts);
        QFETCH(QString, password);
        QFETCH(QString, message);
        startSystem(accounts, Periods);
        AccountLogin dialog = makeDialog();
        dialog.cPwd = password;
        QVERIFY(!dialog.Load());
        message.replace(QStringLiteral("%1"), dialog.cServer);
        QCOMPARE(m_messages->shown(), QStringList{message});
        QCOMPARE(m_sim->app.LastError, message.mid(2));
        if (accounts.isEmpty())
            QVERIFY(dialog.accountItems.isEmpty() && dialog.yearItems.isEmpty());
    }

    // Picking another account lists its years; confirmation takes the full
    // code of the text and checks both choices.
    void changeAndConfirm()
    {
        startSystem(Accounts, Periods);
        AccountLogin dialog = makeDialog();
        QVERIFY(dialog.Load());
        dialog.AccountChanged("[1001]丙公司");
        QCOMPARE(dialog.yearItems, QStringList{"2012"});
        QVERIFY(dialog.Confirm());
        QVERIFY(dialog.Success());
        QCOMPARE(dialog.cAcc, QStringLiteral("1001"));
        QCOMPARE(dialog.cYear, QStringLiteral("2012"));

        dialog.yearText.clear();
        QVERIFY(!dialog.Confirm());
        QVERIFY(!dialog.Success());
        dialog.yearText = "2012";
        dialog.accountText = "选择查询方式";
        QVERIFY(!dialog.Confirm());
        QCOMPARE(m_messages->shown(), (QStringList{"4:您选择的账套或年度有误，请确认！",
                                                   "4:您选择的账套或年度有误，请确认！"}));
    }

    // The V and V+ dialog: the list, the preset, and the account database
    // opened on confirmation.
    void plusDialog_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("chosen"); // empty: keep what loading selected
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("message");
        QTest::newRow("first account") << ""
                                       << "" << true << "rxvdata_001"
                                       << "";
        QTest::newRow("preset account") << "003"
                                        << "" << true << "rxvdata_003"
                                        << "";
        QTest::newRow("database gone") << "002"
                                       << "" << false << "rxvdata_002"
                                       << "4:您选择的账套数据库丢失，请确认！";
        QTest::newRow("no database name") << ""
                                          << "[004]无库" << false << ""
                                          << "4:您选择的账套数据库丢失，请确认！";
        QTest::newRow("placeholder") << ""
                                     << "选择查询方式" << false << ""
                                     << "4:您选择的账套有误，请确认！";
    }
    void plusDialog()
    {
        QFETCH(QString, preset);
        QFETCH(QString, chosen);
        QFETCH(bool, confirmed);
        QFETCH(QString, database);
        QFETCH(QString, message);
        QJsonArray databases =
            repairtest::familyPlusDatabases({{"rxvdata_001", "001", "甲", "2009"},
                                             {"rxvdata_002", "002", "乙", "2009"},
                                             {"rxvdata_003", "003", "丙", "2010"},
                                             {"", "004", "无库", "2010"}});
        databases.append(upgradetest::database("rxvdata_001"));
        databases.append(upgradetest::database("rxvdata_003"));
        start(repairtest::scenario("10.0.2531.00", databases));
        std::shared_ptr<Connection> system = OpenSQLConn(m_sim->app, "RXVSystem");
        QString databaseName;
        std::shared_ptr<Connection> account;
        AccountLoginTN dialog(m_sim->app, *system, databaseName, account);
        dialog.cAcc = preset;
        QVERIFY(dialog.Load());
        QCOMPARE(dialog.accountItems.size(), 4);
        if (!chosen.isEmpty())
            dialog.accountText = chosen;
        QCOMPARE(dialog.Confirm(), confirmed);
        QCOMPARE(dialog.Success(), confirmed);
        QCOMPARE(databaseName, database);
        QCOMPARE(account && account->isOpen(), confirmed);
        QCOMPARE(m_messages->shown(), message.isEmpty() ? QStringList() : QStringList{message});
    }

    void plusDialogWithoutAccounts()
    {
        start(repairtest::scenario("10.0.2531.00", repairtest::familyPlusDatabases({})));
        std::shared_ptr<Connection> system = OpenSQLConn(m_sim->app, "RXVSystem");
        QString databaseName;
        std::shared_ptr<Connection> account;
        AccountLoginTN dialog(m_sim->app, *system, databaseName, account);
        QVERIFY(!dialog.Load());
        QVERIFY(dialog.accountItems.isEmpty());
        QCOMPARE(m_messages->shown(), QStringList{"4:没有可供导入的帐套，请先新建帐套！"});
    }

private:
    void start(const QByteArray &scenario)
    {
        m_sim.emplace();
        QVERIFY2(m_sim->start(scenario), qPrintable(m_sim->error()));
        m_messages = std::make_shared<ScriptedMessages>();
        m_sim->app.Messages = m_messages;
    }
    void startSystem(const QJsonArray &accounts, const QJsonArray &periods)
    {
        start(repairtest::scenario("9.00.3042.00", systemDatabase(accounts, periods)));
    }
    AccountLogin makeDialog()
    {
        AccountLogin dialog(m_sim->app);
        dialog.cServer = m_sim->app.ServerName;
        dialog.cUser = "sa";
        dialog.cPwd = repairtest::Password;
        return dialog;
    }

    std::optional<repairtest::SimulatedServer> m_sim;
    std::shared_ptr<ScriptedMessages> m_messages;
};

QTEST_GUILESS_MAIN(TestAccountSelection)
#include "tst_accountselection.moc"
