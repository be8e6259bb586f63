// The self-contained windows against the simulator: the account and year
// dialogs (loading, presets, confirmation), the function test window's
// probe, the record-set message box's header and widths and the report
// window's numbering, each as the window shows it.

#include "dbaccess/configconn.h"
#include "dbaccess/dberror.h"
#include "dbaccess/queries.h"
#include "jetgen.h"
#include "platform/memoryregistry.h"
#include "scriptedmessages.h"
#include "ui/frmacclogin.h"
#include "ui/frmacclogintn.h"
#include "ui/frmfunction.h"
#include "ui/frmmessagers.h"
#include "ui/frmreport.h"
#include "ui/skin.h"
#include "upgradefixture.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

using namespace upgradetest;

namespace {

template <class T> T *child(QWidget &window, const char *name)
{
    return window.findChild<T *>(QString::fromLatin1(name));
}

QStringList items(const QComboBox *box)
{
    QStringList texts;
    for (int index = 0; index < box->count(); ++index)
        texts.append(box->itemText(index));
    return texts;
}

// Runs action once the modal dialog is open (its event loop is running).
void whenOpen(QDialog &dialog, std::function<void()> action)
{
    QTimer::singleShot(0, &dialog, [&dialog, action] {
        if (!dialog.isVisible()) {
            QTimer::singleShot(10, &dialog, [&dialog, action] { whenOpen(dialog, action); });
            return;
        }
        action();
    });
}

QStringList headerLabels(const QTableWidget *table)
{
    QStringList labels;
    for (int column = 0; column < table->columnCount(); ++column) {
        const QTableWidgetItem *item = table->horizontalHeaderItem(column);
        labels.append(item ? item->text() : QString());
    }
    return labels;
}

QStringList columnTexts(const QTableWidget *table, int column, bool visibleOnly)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (visibleOnly && table->isRowHidden(row))
            continue;
        const QTableWidgetItem *item = table->item(row, column);
        texts.append(item ? item->text() : QString());
    }
    return texts;
}

const QJsonArray Accounts{QJsonArray{"002", "乙公司"}, QJsonArray{"1001", "丙公司"},
                          QJsonArray{"001", "甲公司"}};
const QJsonArray Periods{QJsonArray{"001", 2010}, QJsonArray{"001", 9999},
                         QJsonArray{"001", 2008}, QJsonArray{"001", 2009},
                         QJsonArray{"002", 2011}, QJsonArray{"1001", 2012}};

// The system database ZOZoriru with its account and period lists, a table
// of renamed ledger accounts for the report and a table with Chinese field
// names for the record-set box; the V+ system database with two accounts,
// the first of which has its database.
QByteArray productScenario(const QJsonArray &accounts)
{
    const QJsonObject codes =
        table("CodeMap",
              QJsonArray{column("iOrder", "int"), column("cOldCode"), column("cOldName"),
                         column("cNewCode"), column("cNewName")},
              QJsonArray{QJsonArray{1, "1001", "现金", "1001", "库存现金"},
                         QJsonArray{2, "1002", "银行存款", "1002", "银行存款"},
                         QJsonArray{3, "1131", "应收账款", "1122", "应收账款"}});
    const QJsonObject periods =
        table("UA_Period", QJsonArray{column("cAcc_ID"), column("iYear", "int")}, Periods);
    const QJsonObject accountList =
        table("UA_Account", QJsonArray{column("cAcc_Id"), column("cAcc_Name")}, accounts);
    const QJsonObject eap =
        table("EAP_Account",
              QJsonArray{column("DsName", "nvarchar(128)"), column("cAcc_Num", "nvarchar(10)"),
                         column("cAcc_Name", "nvarchar(100)")},
              QJsonArray{QJsonArray{"RXV_Data_001", "001", "甲公司"},
                         QJsonArray{"RXV_Data_002", "002", "乙公司"}});
    const QJsonArray databases{
        database("ZOZoriru", QJsonObject{{"tables", QJsonArray{accountList, periods, codes}}}),
        database("RXVSystem", QJsonObject{{"tables", QJsonArray{eap}}}), database("RXV_Data_001")};
    return repairtest::scenario(QStringLiteral("9.00.3042.00"), databases);
}

} // namespace

class TestProductWindows : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void accountDialogLoads_data();
    void accountDialogLoads();
    void accountDialogWithoutAccounts();
    void presetAccountWithoutYears();
    void pickingAnAccountListsItsYears();
    void accountDialogConfirmation_data();
    void accountDialogConfirmation();
    void accountDialogShownModally();
    void accountDialogTN_data();
    void accountDialogTN();

    void functionWindowShowsTheProbe_data();
    void functionWindowShowsTheProbe();

    void recordSetBox_data();
    void recordSetBox();
    void recordSetBoxAnswers_data();
    void recordSetBoxAnswers();
    void recordSetBoxFailingQueryIsNotTrapped();

    void reportNumbering();
    void reportWithoutRows();

private:
    bool startServer(const QJsonArray &accounts = Accounts);
    void prepareAccountDialog(AccountLogin &dialog);

    std::optional<repairtest::SimulatedServer> m_sim;
    std::shared_ptr<ScriptedMessages> m_messages;
};

bool TestProductWindows::startServer(const QJsonArray &accounts)
{
    m_sim.emplace();
    if (!m_sim->start(productScenario(accounts)))
        return false;
    m_messages = std::make_shared<ScriptedMessages>();
    m_sim->app.Messages = m_messages;
    return true;
}

void TestProductWindows::init()
{
    QVERIFY2(startServer(), qPrintable(m_sim->error()));
}

void TestProductWindows::cleanup()
{
    m_sim.reset();
}

void TestProductWindows::prepareAccountDialog(AccountLogin &dialog)
{
    dialog.cServer = m_sim->app.ServerName;
    dialog.cUser = QStringLiteral("sa");
    dialog.cPwd = repairtest::Password;
}

void TestProductWindows::accountDialogLoads_data()
{
    QTest::addColumn<QString>("presetAccount");
    QTest::addColumn<QString>("presetYear");
    QTest::addColumn<QString>("accountText");
    QTest::addColumn<QStringList>("years");
    QTest::addColumn<QString>("yearText");
    QTest::newRow("no presets: first account, its latest year, no 9999")
        << ""
        << ""
        << "[001]甲公司" << QStringList{"2008", "2009", "2010"} << "2010";
    QTest::newRow("preset account shows its years")
        << "002"
        << ""
        << "[002]乙公司" << QStringList{"2011"} << "2011";
    QTest::newRow("preset year") << ""
                                 << "2009"
                                 << "[001]甲公司" << QStringList{"2008", "2009", "2010"} << "2009";
}

void TestProductWindows::accountDialogLoads()
{
    QFETCH(QString, presetAccount);
    QFETCH(QString, presetYear);
    QFETCH(QString, accountText);
    QFETCH(QStringList, years);
    QFETCH(QString, yearText);

    frmAccLogin dialog(m_sim->app);
    prepareAccountDialog(dialog);
    dialog.cAcc = presetAccount;
    dialog.cYear = presetYear;
    QVERIFY(dialog.FormLoad());
    QCOMPARE(items(dialog.accountBox()),
             (QStringList{"[001]甲公司", "[002]乙公司", "[1001]丙公司"}));
    QCOMPARE(dialog.accountBox()->currentText(), accountText);
    QCOMPARE(items(dialog.yearBox()), years);
    QCOMPARE(dialog.yearBox()->currentText(), yearText);
    QVERIFY(!dialog.Success());
    QCOMPARE(m_messages->shown(), QStringList());
}

void TestProductWindows::accountDialogWithoutAccounts()
{
    QVERIFY2(startServer(QJsonArray{}), qPrintable(m_sim->error()));
    frmAccLogin dialog(m_sim->app);
    prepareAccountDialog(dialog);
    QVERIFY(!dialog.FormLoad());
    QCOMPARE(m_messages->shown(), QStringList{"4:没有可供导入的帐套，请先新建帐套！"});
    QCOMPARE(dialog.accountBox()->count(), 0);
    QCOMPARE(dialog.accountBox()->currentText(), QString());
    QCOMPARE(dialog.yearBox()->count(), 0);
    QCOMPARE(dialog.yearBox()->currentText(), QString());
}

// The caller's account has no years: the loading fails with the error shown,
// as for the first account, and the boxes show the account without years.
void TestProductWindows::presetAccountWithoutYears()
{
    QJsonArray accounts = Accounts;
    accounts.append(QJsonArray{"005", "无年度"});
    QVERIFY2(startServer(accounts), qPrintable(m_sim->error()));
    frmAccLogin dialog(m_sim->app);
    prepareAccountDialog(dialog);
    dialog.cAcc = QStringLiteral("005");
    QVERIFY(!dialog.FormLoad());
    QCOMPARE(m_messages->shown(), QStringList{"4:没有可供选择的年度..."});
    QCOMPARE(dialog.accountBox()->currentText(), QStringLiteral("[005]无年度"));
    QCOMPARE(dialog.yearBox()->count(), 0);
    QCOMPARE(dialog.yearBox()->currentText(), QString());
}

void TestProductWindows::pickingAnAccountListsItsYears()
{
    frmAccLogin dialog(m_sim->app);
    prepareAccountDialog(dialog);
    QVERIFY(dialog.FormLoad());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The operator steps from [001] to [002] with the arrow key.
    QTest::keyClick(dialog.accountBox(), Qt::Key_Down);
    QCOMPARE(dialog.accountBox()->currentText(), QStringLiteral("[002]乙公司"));
    QCOMPARE(items(dialog.yearBox()), QStringList{"2011"});
    QCOMPARE(dialog.yearBox()->currentText(), QStringLiteral("2011"));
    QTest::keyClick(dialog.accountBox(), Qt::Key_Down);
    QCOMPARE(items(dialog.yearBox()), QStringList{"2012"});
    QCOMPARE(m_messages->shown(), QStringList());
}

void TestProductWindows::accountDialogConfirmation_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("year");
    QTest::addColumn<bool>("byEnter");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("cAcc");
    QTest::newRow("listed choice, button") << "[002]乙公司"
                                           << "2011" << false << true << "002";
    QTest::newRow("code longer than three kept whole, Enter") << "[1001]丙公司"
                                                              << "2012" << true << true << "1001";
    QTest::newRow("placeholder account") << "选择查询方式"
                                         << "2010" << false << false << "";
    QTest::newRow("empty year, Enter") << "[001]甲公司"
                                       << "" << true << false << "001";
}

void TestProductWindows::accountDialogConfirmation()
{
    QFETCH(QString, account);
    QFETCH(QString, year);
    QFETCH(bool, byEnter);
    QFETCH(bool, success);
    QFETCH(QString, cAcc);

    frmAccLogin dialog(m_sim->app);
    prepareAccountDialog(dialog);
    QVERIFY(dialog.FormLoad());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.accountBox()->setEditText(account);
    dialog.yearBox()->setEditText(year);
    if (byEnter)
        QTest::keyClick(dialog.yearBox()->lineEdit(), Qt::Key_Return);
    else
        QTest::mouseClick(child<QWidget>(dialog, "cmdConfirm"), Qt::LeftButton);

    QCOMPARE(dialog.Success(), success);
    QCOMPARE(dialog.cAcc, cAcc);
    QCOMPARE(dialog.cYear, year);
    // A refused choice keeps the dialog open with the error shown; an
    // accepted one closes it.
    QCOMPARE(dialog.isVisible(), !success);
    QCOMPARE(m_messages->shown(),
             success ? QStringList() : QStringList{"4:您选择的账套或年度有误，请确认！"});
    // No choice was added to the lists.
    QCOMPARE(dialog.accountBox()->count(), 3);
}

void TestProductWindows::accountDialogShownModally()
{
    frmAccLogin dialog(m_sim->app);
    prepareAccountDialog(dialog);
    dialog.cAcc = QStringLiteral("002");
    whenOpen(dialog,
             [&] { QTest::mouseClick(child<QWidget>(dialog, "cmdConfirm"), Qt::LeftButton); });
    QVERIFY(dialog.ShowModal());
    QCOMPARE(dialog.cAcc, QStringLiteral("002"));
    QCOMPARE(dialog.cYear, QStringLiteral("2011"));

    // Closed with the close image: no success.
    frmAccLogin closed(m_sim->app);
    prepareAccountDialog(closed);
    whenOpen(closed, [&] { QTest::mouseClick(child<QWidget>(closed, "picExit"), Qt::LeftButton); });
    QVERIFY(!closed.ShowModal());
}

void TestProductWindows::accountDialogTN_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("shownAtLoad");
    QTest::addColumn<QString>("chosen"); // empty: as loaded
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("databaseName");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("first account, its database opens")
        << ""
        << "[001]甲公司"
        << "" << true << "RXV_Data_001" << QStringList{};
    QTest::newRow("preset account whose database is missing")
        << "002"
        << "[002]乙公司"
        << "" << false << "RXV_Data_002" << QStringList{"4:您选择的账套数据库丢失，请确认！"};
    QTest::newRow("text without an account code")
        << ""
        << "[001]甲公司"
        << "选择查询方式" << false << "" << QStringList{"4:您选择的账套有误，请确认！"};
}

void TestProductWindows::accountDialogTN()
{
    QFETCH(QString, preset);
    QFETCH(QString, shownAtLoad);
    QFETCH(QString, chosen);
    QFETCH(bool, success);
    QFETCH(QString, databaseName);
    QFETCH(QStringList, messages);

    AppState &app = m_sim->app;
    std::shared_ptr<Connection> system = OpenSQLConn(app, QStringLiteral("RXVSystem"));
    QVERIFY(system && system->isOpen());
    QString database;
    std::shared_ptr<Connection> account;
    frmAccLoginTN dialog(app, *system, database, account);
    dialog.cAcc = preset;
    QVERIFY(dialog.FormLoad());
    QCOMPARE(items(dialog.accountBox()), (QStringList{"[001]甲公司", "[002]乙公司"}));
    QCOMPARE(dialog.accountBox()->currentText(), shownAtLoad);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (!chosen.isEmpty())
        dialog.accountBox()->setEditText(chosen);
    QTest::mouseClick(child<QWidget>(dialog, "cmdConfirm"), Qt::LeftButton);

    QCOMPARE(dialog.Success(), success);
    QCOMPARE(dialog.isVisible(), !success);
    QCOMPARE(database, databaseName);
    QCOMPARE(m_messages->shown(), messages);
    if (success) {
        QVERIFY(account && account->isOpen());
        QCOMPARE(NullToStr(QueryValue(QStringLiteral("n"), QStringLiteral("select db_name() as n"),
                                      *account)),
                 databaseName);
    }
}

void TestProductWindows::functionWindowShowsTheProbe_data()
{
    QTest::addColumn<QString>("version"); // in UA_VersionUpdate; empty: no version table
    QTest::addColumn<QString>("press");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("productKind");
    QTest::newRow("edition") << "8.70"
                             << "cmdVersion"
                             << "青禾版本:青禾8.70"
                             << "青禾8.70";
    QTest::newRow("installation folder") << "8.70"
                                         << "cmdSoftInstPath"
                                         << "安装路径:D:\\青禾"
                                         << "青禾8.70";
    QTest::newRow("unknown version shows an empty edition") << "7.0"
                                                            << "cmdVersion"
                                                            << "青禾版本:"
                                                            << "";
    QTest::newRow("no version records, no folder") << ""
                                                   << "cmdSoftInstPath"
                                                   << "安装路径:"
                                                   << "";
}

void TestProductWindows::functionWindowShowsTheProbe()
{
    QFETCH(QString, version);
    QFETCH(QString, press);
    QFETCH(QString, shown);
    QFETCH(QString, productKind);

    QTemporaryDir config;
    QVERIFY(config.isValid());
    jetgen::writeDatabase(
        config.filePath("Config.mdb"),
        {jetgen::productTable({{QStringLiteral("青禾8.70"), QStringLiteral("8.70"), jetgen::Value(),
                                QStringLiteral("SOFTWARE\\Qinghe\\870"), QStringLiteral("Dir")}})},
        {QStringLiteral("74")});

    QJsonArray tables{table("UA_Account", QJsonArray{column("cAcc_Id")}, QJsonArray{})};
    if (!version.isEmpty()) {
        QJsonArray rows;
        rows.append(QJsonArray{version, 1});
        tables.append(table("UA_VersionUpdate",
                            QJsonArray{column("cVersionNo"), column("AutoID", "int")}, rows));
    }
    repairtest::SimulatedServer sim;
    QVERIFY2(sim.start(repairtest::scenario(
                 "9.00.3042.00", {database("ZOZoriru", QJsonObject{{"tables", tables}})})),
             qPrintable(sim.error()));
    AppState &app = sim.app;
    app.SystemConn = OpenSQLConn(app, QStringLiteral("ZOZoriru"));
    app.ConfigConn = OpenConfigConn(config.path());
    auto registry = std::make_shared<MemoryRegistry>();
    registry->setString(QStringLiteral("SOFTWARE\\Qinghe\\870"), QStringLiteral("Dir"),
                        QStringLiteral("D:\\青禾"));
    app.LocalRegistry = registry;
    app.ProductKind = QStringLiteral("earlier");

    frmFunction window(app);
    QCOMPARE(window.resultText(), QStringLiteral("检测结果"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.findChild<QWidget *>(press), Qt::LeftButton);
    QCOMPARE(window.resultText(), shown);
    QCOMPARE(app.ProductKind, productKind);
    // "所有功能" offers no command.
    QVERIFY(!child<QWidget>(window, "Command1")->isEnabled());
}

void TestProductWindows::recordSetBox_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("shownMessage");
    QTest::addColumn<QStringList>("visible");
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QList<int>>("widthsTwips");
    QTest::addColumn<QStringList>("firstColumn");

    QTest::newRow("two four-character Chinese names: 1000 twips each")
        << "以下账套将被升级" << 1
        << "select cAcc_Id as 账套编号,cAcc_Name as 账套名称 from UA_Account order by cAcc_Id"
        << "以下账套将被升级" << QStringList{"picRight", "cmdConfirm"}
        << QStringList{"账套编号", "账套名称"} << QList<int>{1000, 1000}
        << QStringList{"001", "002", "1001"};
    QTest::newRow("no rows: the header and one empty row")
        << "没有数据" << 4 << "select cAcc_Id,cAcc_Name from UA_Account where 1=0"
        << "没有数据" << QStringList{"picError", "cmdConfirm"}
        << QStringList{"cAcc_Id", "cAcc_Name"} << QList<int>{900, 1100} << QStringList{""};
    QTest::newRow("quote removed from a field name, empty message, kind 0")
        << "" << 0 << "select cAcc_Id as [O'Neil] from UA_Account where cAcc_Id='001'"
        << "消息为空" << QStringList{} << QStringList{"ONeil"} << QList<int>{700}
        << QStringList{"001"};
    QTest::newRow("question") << "继续吗？" << 2 << "select iYear from UA_Period where iYear=2011"
                              << "继续吗？" << QStringList{"picQuery", "cmdYes", "cmdNo"}
                              << QStringList{"iYear"} << QList<int>{700} << QStringList{"2011"};
    QTest::newRow("warning question")
        << "继续吗？" << 3 << "select iYear from UA_Period where iYear=2011"
        << "继续吗？" << QStringList{"picWarm", "cmdYes", "cmdNo"} << QStringList{"iYear"}
        << QList<int>{700} << QStringList{"2011"};
}

void TestProductWindows::recordSetBox()
{
    QFETCH(QString, message);
    QFETCH(int, kind);
    QFETCH(QString, sql);
    QFETCH(QString, shownMessage);
    QFETCH(QStringList, visible);
    QFETCH(QStringList, header);
    QFETCH(QList<int>, widthsTwips);
    QFETCH(QStringList, firstColumn);

    std::shared_ptr<Connection> system = OpenSQLConn(m_sim->app, QStringLiteral("ZOZoriru"));
    frmMessageRS box;
    box.cMessage = message;
    box.iType = qint16(kind);
    box.cSQL = sql;
    box.conn = system.get();
    box.Load();

    QCOMPARE(child<QPlainTextEdit>(box, "txtMessage")->toPlainText(), shownMessage);
    QStringList shown;
    for (const char *name :
         {"picRight", "picQuery", "picWarm", "picError", "cmdConfirm", "cmdYes", "cmdNo"}) {
        if (child<QWidget>(box, name)->isVisibleTo(&box))
            shown.append(QString::fromLatin1(name));
    }
    QCOMPARE(shown, visible);
    const auto *grid = child<QTableWidget>(box, "grdRecordset");
    QCOMPARE(headerLabels(grid), header);
    QVERIFY(!grid->horizontalHeader()->isHidden());
    QList<int> widths;
    for (int column = 0; column < grid->columnCount(); ++column)
        widths.append(grid->columnWidth(column));
    QList<int> expected;
    for (int twips : std::as_const(widthsTwips))
        expected.append(Skin::px(twips));
    QCOMPARE(widths, expected);
    QCOMPARE(columnTexts(grid, 0, false), firstColumn);
}

void TestProductWindows::recordSetBoxAnswers_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("press");
    QTest::addColumn<int>("answer");
    QTest::newRow("确定") << 1 << "cmdConfirm" << -1;
    QTest::newRow("是") << 2 << "cmdYes" << 1;
    QTest::newRow("否") << 3 << "cmdNo" << 0;
    QTest::newRow("close image") << 4 << "picExit" << 0;
}

void TestProductWindows::recordSetBoxAnswers()
{
    QFETCH(int, kind);
    QFETCH(QString, press);
    QFETCH(int, answer);
    std::shared_ptr<Connection> system = OpenSQLConn(m_sim->app, QStringLiteral("ZOZoriru"));
    frmMessageRS box;
    box.iType = qint16(kind);
    box.cSQL = QStringLiteral("select cAcc_Id from UA_Account");
    box.conn = system.get();
    box.iValue = 5; // loading resets it
    whenOpen(box, [&] { QTest::mouseClick(box.findChild<QWidget *>(press), Qt::LeftButton); });
    QCOMPARE(box.ShowModal(), answer);
    QCOMPARE(int(box.iValue), answer);
    QVERIFY(!box.isVisible());
}

void TestProductWindows::recordSetBoxFailingQueryIsNotTrapped()
{
    std::shared_ptr<Connection> system = OpenSQLConn(m_sim->app, QStringLiteral("ZOZoriru"));
    frmMessageRS box;
    box.iType = 1;
    box.cSQL = QStringLiteral("select * from NoSuchTable");
    box.conn = system.get();
    QVERIFY_THROWS_EXCEPTION(DbError, box.ShowModal());
    QVERIFY(!box.isVisible());
}

void TestProductWindows::reportNumbering()
{
    std::shared_ptr<Connection> system = OpenSQLConn(m_sim->app, QStringLiteral("ZOZoriru"));
    frmReport window;
    QVERIFY(window.LoadTable(
        QStringLiteral("select cOldCode,cOldName,cNewCode,cNewName from CodeMap order by iOrder"),
        *system));
    QTableWidget *grid = window.table();
    QCOMPARE(headerLabels(grid).mid(1), ReportTitles);
    QCOMPARE(grid->columnWidth(1), Skin::px(1000));
    QCOMPARE(grid->columnWidth(2), Skin::px(2000));
    QCOMPARE(columnTexts(grid, 1, false), (QStringList{"1", "2", "3"}));
    QCOMPARE(columnTexts(grid, 2, false), (QStringList{"1001", "1002", "1131"}));
    QCOMPARE(columnTexts(grid, 5, false), (QStringList{"库存现金", "银行存款", "应收账款"}));

    // The operator's grid hides the second row; numbering again counts only
    // the rows shown, and the hidden row gets no number.
    grid->setRowHidden(1, true);
    window.NumberRows(1);
    QVERIFY(grid->isRowHidden(1));
    QCOMPARE(columnTexts(grid, 1, true), (QStringList{"1", "2"}));
    QCOMPARE(columnTexts(grid, 2, true), (QStringList{"1001", "1131"}));
    // Shown again, it is counted again.
    grid->setRowHidden(1, false);
    window.NumberRows(1);
    QCOMPARE(columnTexts(grid, 1, false), (QStringList{"1", "2", "3"}));
}

void TestProductWindows::reportWithoutRows()
{
    std::shared_ptr<Connection> system = OpenSQLConn(m_sim->app, QStringLiteral("ZOZoriru"));
    frmReport window;
    QVERIFY(window.LoadTable(
        QStringLiteral("select cOldCode,cOldName,cNewCode,cNewName from CodeMap"), *system));
    QVERIFY(!window.LoadTable(
        QStringLiteral("select cOldCode,cOldName,cNewCode,cNewName from CodeMap where 1=0"),
        *system));
    QCOMPARE(window.table()->rowCount(), 0);
    QCOMPARE(window.table()->columnCount(), 0);
    // A failing query is no report either.
    QVERIFY(!window.LoadTable(QStringLiteral("select * from NoSuchTable"), *system));
    QCOMPARE(window.table()->rowCount(), 0);
}

QTEST_MAIN(TestProductWindows)
#include "tst_productwindows.moc"
