// The main window against the simulator: loading, the grid, each command,
// the repair of the typical run, a stop between rows and a window that
// stays alive while the server holds a repair, a second 确定 that must not
// turn an unrepaired row green, the DBCC CHECKDB question after a rebuilt
// log, the cancel of a statement the server leaves unanswered, close
// requests during a run, placement, the keyboard and the names for
// assistive technology; and the skin's layout.

#include "repairfixture.h"
#include "scriptedmessages.h"
#include "ui/frmabout.h"
#include "ui/frmmain.h"
#include "ui/frmmessagers.h"
#include "ui/frmmsg.h"
#include "ui/frmsqllogin.h"
#include "ui/programend.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace repairtest;

namespace {

QJsonObject suspect()
{
    return {{QStringLiteral("state"), QStringLiteral("SUSPECT")}};
}

// Records program endings instead of ending the test process.
struct Endings
{
    Endings()
    {
        SetProgramEndHandler([this](int status, const QString &description) {
            statuses.append(status);
            descriptions.append(description);
        });
    }
    ~Endings() { SetProgramEndHandler({}); }
    QList<int> statuses;
    QStringList descriptions;
};

template <class T> T *child(QWidget &window, const char *name)
{
    return window.findChild<T *>(QString::fromLatin1(name));
}

bool waitForRun(frmMain &window)
{
    if (!window.isRunning())
        return true;
    QSignalSpy finished(&window, &frmMain::runFinished);
    return finished.wait(60000);
}

QString reportLine(QWidget &window)
{
    return child<QLabel>(window, "labReport")->text();
}

QStringList reports(const AbnormalDatabaseModel &model)
{
    QStringList texts;
    for (int row = 0; row < model.abnormalCount(); ++row)
        texts << model.cell(row, AbnormalDatabaseModel::ColumnReport);
    return texts;
}

// A fault that holds the first statement matching text, once, as another
// session's lock would.
QJsonObject holdOnce(const QString &text, int seconds)
{
    return {{"match", text}, {"hold", seconds}, {"times", 1}};
}

// Three suspect databases; the faults given.
QByteArray threeSuspect(const QJsonArray &faults = {})
{
    QJsonArray databases;
    for (const char *name : {"first", "second", "third"})
        databases.append(database(QString::fromLatin1(name), suspect()));
    return scenario("9.00.3042.00", databases, {{"faults", faults}});
}

// Answers the next message box that opens (modal, in a nested event loop)
// with one of its buttons, and keeps its text and where it stood.
class NextBox : public QObject
{
public:
    explicit NextBox(const QString &button) : m_button(button)
    {
        connect(&m_poll, &QTimer::timeout, this, &NextBox::look);
        m_poll.start(20);
    }
    bool answered = false;
    QString text;
    QRect geometry;

private:
    void look()
    {
        auto *box = qobject_cast<frmMsg *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        m_poll.stop();
        text = box->findChild<QPlainTextEdit *>(QStringLiteral("txtMessage"))->toPlainText();
        geometry = box->frameGeometry();
        answered = true;
        QTest::mouseClick(box->findChild<QWidget *>(m_button), Qt::LeftButton);
    }
    QString m_button;
    QTimer m_poll;
};

bool near(const QPoint &a, const QPoint &b)
{
    return (a - b).manhattanLength() <= 2;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void layoutSkin_data();
    void layoutSkin();
    void loadShowsScan_data();
    void loadShowsScan();
    void tickCommands();
    void typicalRepair();
    void stopBetweenRowsWhileHeld();
    void failedScanEndsProgram();
    void quitAndAbout();
    void secondConfirmOnRestrictedRow();
    void checkDbQuestion_data();
    void checkDbQuestion();
    void cancelWaitingStatement_data();
    void cancelWaitingStatement();
    void closeRequests_data();
    void closeRequests();
    void placement();
    void keyboard();
    void controlsAreNamed();
    void maskFollowsTheCorners();
};

void TestMainWindow::layoutSkin_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("exitLeft");
    QTest::addColumn<int>("aboutLeft");
    QTest::addColumn<int>("topWidth");
    QTest::addColumn<int>("leftHeight");
    QTest::newRow("design size") << 11970 << 8820 << 11615 << 11055 << 11760 << 8340;
    QTest::newRow("wider") << 15000 << 9000 << 14645 << 14085 << 14790 << 8520;
    // Too small for the edges: negative sizes are skipped and the design
    // sizes stay, while the positions still follow the window.
    QTest::newRow("tiny") << 150 << 300 << -205 << -765 << 5520 << 1770;
}

void TestMainWindow::layoutSkin()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, exitLeft);
    QFETCH(int, aboutLeft);
    QFETCH(int, topWidth);
    QFETCH(int, leftHeight);

    SkinGeometry skin;
    LayoutSkin(skin, w, h);
    QCOMPARE(skin.imgExit.left, exitLeft);
    QCOMPARE(skin.labAbout.left, aboutLeft);
    QCOMPARE(skin.imgTop.width, topWidth);
    QCOMPARE(skin.imgLeft.height, leftHeight);
    // The corners keep their size; the title strip starts after the left one.
    QCOMPARE(skin.impTopLeft.width, 105);
    QCOMPARE(skin.imgTopRight.left, w - 105);
    QCOMPARE(skin.imgBottomRight.top, h - 105);
    QCOMPARE(skin.imgTop.left, 105);
    QCOMPARE(skin.imgResum.left, exitLeft - 255 - 100);
    QCOMPARE(skin.imgMin.left, skin.imgResum.left - 255 - 100);
    QCOMPARE(skin.imgMax.left, skin.imgResum.left);
}

void TestMainWindow::loadShowsScan_data()
{
    QTest::addColumn<QJsonArray>("databases");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("report");
    QTest::addColumn<bool>("red");
    QTest::addColumn<QStringList>("header");

    QJsonArray family = familyDatabases({{"001", "示范账套"}, {"002", "分公司"}});
    family.append(database("ZADUDO_001_2009", suspect()));
    family.append(database("ZADUDO_002_2010", {{"state", "EMERGENCY"}}));
    QTest::newRow("two abnormal account databases")
        << family << "库安宝 For V 数据库版本：SQL Server 2005 SP2 标准版"
        << "发现2个异常数据库" << true
        << QStringList{"DB", "选择", "账套号", "账套名称", "年度", "路径", "报告"};
    QTest::newRow("nothing abnormal")
        << QJsonArray{database("plain")} << "库安宝 For  数据库版本：SQL Server 2005 SP2 标准版"
        << "未发现任何异常数据库" << false
        << QStringList{"DB", "选择", "空", "数据库", "空", "路径", "报告"};
}

void TestMainWindow::loadShowsScan()
{
    QFETCH(QJsonArray, databases);
    QFETCH(QString, caption);
    QFETCH(QString, report);
    QFETCH(bool, red);
    QFETCH(QStringList, header);

    SimulatedServer sim;
    QVERIFY2(sim.start(scenario("9.00.3042.00", databases, {{"edition", "Standard Edition"}})),
             qPrintable(sim.error()));
    frmMain window(sim.app);
    window.show();
    window.load();
    QVERIFY(waitForRun(window));

    QCOMPARE(child<QLabel>(window, "labCaption")->text(), caption);
    auto *label = child<QLabel>(window, "labReport");
    QCOMPARE(label->text(), report);
    QCOMPARE(label->palette().color(QPalette::WindowText), Skin::reportColour(red));

    auto *grid = child<QTableView>(window, "grdTable");
    QStringList shownHeader;
    for (int column = 0; column < grid->model()->columnCount(); ++column)
        shownHeader.append(grid->model()->headerData(column, Qt::Horizontal).toString());
    QCOMPARE(shownHeader, header);
    // The layout is set once and holds through a second scan (刷新).
    for (int scan = 1; scan <= 2; ++scan) {
        if (scan == 2) {
            window.LoadAcc();
            QVERIFY(waitForRun(window));
        }
        QVERIFY(grid->isColumnHidden(0));
        const int widths[] = {500, 800, 2000, 500, 4000, 3000};
        for (int column = 1; column <= 6; ++column)
            QCOMPARE(grid->columnWidth(column), Skin::px(widths[column - 1]));
        QCOMPARE(grid->horizontalHeader()->height(), Skin::px(500));
        QVERIFY(grid->model()->rowCount() >= 1);
    }
}

void TestMainWindow::tickCommands()
{
    QJsonArray databases = familyDatabases({{"001", "示范账套"}});
    for (const char *name : {"ZADUDO_001_2009", "ZADUDO_001_2010"})
        databases.append(database(QString::fromLatin1(name), suspect()));
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario("9.00.3042.00", databases)), qPrintable(sim.error()));
    frmMain window(sim.app);
    window.show();
    window.load();
    QVERIFY(waitForRun(window));
    AbnormalDatabaseModel &model = window.model();

    QTest::mouseClick(child<QWidget>(window, "cmdSelect"), Qt::LeftButton);
    QCOMPARE(model.cell(0, 1) + model.cell(1, 1), QStringLiteral("YY"));
    QTest::mouseClick(child<QWidget>(window, "cmdClear"), Qt::LeftButton);
    QCOMPARE(model.cell(0, 1) + model.cell(1, 1), QString());

    auto *grid = child<QTableView>(window, "grdTable");
    auto doubleClick = [&](int row, int column) {
        const QRect cell = grid->visualRect(model.index(row, column));
        // The first press makes the cell current, the double click toggles.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    };
    doubleClick(1, AbnormalDatabaseModel::ColumnTick);
    QCOMPARE(model.cell(1, 1), QStringLiteral("Y"));
    doubleClick(1, AbnormalDatabaseModel::ColumnTick);
    QCOMPARE(model.cell(1, 1), QString());
    doubleClick(1, AbnormalDatabaseModel::ColumnPath);
    QCOMPARE(model.cell(1, 1), QString());
    model.setCell(0, 1, QStringLiteral("x"));
    doubleClick(0, AbnormalDatabaseModel::ColumnTick);
    QCOMPARE(model.cell(0, 1), QString());

    // Clear all, then repair: nothing repaired, no report, an empty line.
    QTest::mouseClick(child<QWidget>(window, "cmdConfirm"), Qt::LeftButton);
    QVERIFY(waitForRun(window));
    QCOMPARE(model.cell(0, 6) + model.cell(1, 6), QString());
    QCOMPARE(child<QLabel>(window, "labReport")->text(), QString());
}

void TestMainWindow::typicalRepair()
{
    QJsonArray databases = familyDatabases({{"001", "示范账套"}});
    databases.append(database("ZADUDO_001_2009", suspect()));
    databases.append(database("ZADUDO_001_2010", suspect()));
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario("9.00.3042.00", databases)), qPrintable(sim.error()));
    frmMain window(sim.app);
    window.show();
    window.load();
    QVERIFY(waitForRun(window));
    AbnormalDatabaseModel &model = window.model();
    QCOMPARE(model.abnormalCount(), 2);

    auto *grid = child<QTableView>(window, "grdTable");
    const QRect tick = grid->visualRect(model.index(0, AbnormalDatabaseModel::ColumnTick));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, tick.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, tick.center());
    QCOMPARE(model.cell(0, AbnormalDatabaseModel::ColumnTick), QStringLiteral("Y"));
    QTest::mouseClick(child<QWidget>(window, "cmdConfirm"), Qt::LeftButton);
    QVERIFY(window.isRunning());
    QVERIFY(child<QWidget>(window, "cmdStop")->isVisible());
    QVERIFY(!child<QWidget>(window, "cmdBrush")->isEnabled());
    QVERIFY(waitForRun(window));

    QCOMPARE(model.cell(0, 6), QStringLiteral("成功修复"));
    QCOMPARE(model.cell(1, 6), QString());
    auto *label = child<QLabel>(window, "labReport");
    QCOMPARE(label->text(), QStringLiteral("已成功修复1个账套年度数据 "));
    QCOMPARE(label->palette().color(QPalette::WindowText), Skin::reportColour(false));
    QCOMPARE(child<QProgressBar>(window, "ProDB")->value(), 2);
    QVERIFY(!child<QWidget>(window, "cmdStop")->isVisible());
    QCOMPARE(sim.state("ZADUDO_001_2009"), QStringLiteral("ONLINE MULTI_USER"));

    // Refresh lists only what is still abnormal, unticked and unreported,
    // and starts the progress bar afresh.
    QTest::mouseClick(child<QWidget>(window, "cmdBrush"), Qt::LeftButton);
    QCOMPARE(child<QProgressBar>(window, "ProDB")->value(), 0);
    QVERIFY(waitForRun(window));
    QCOMPARE(child<QProgressBar>(window, "ProDB")->value(), 0);
    QCOMPARE(model.abnormalCount(), 1);
    QCOMPARE(model.cell(0, 0), QStringLiteral("ZADUDO_001_2010"));
    QCOMPARE(model.cell(0, 1) + model.cell(0, 6), QString());
    QCOMPARE(label->text(), QStringLiteral("发现1个异常数据库"));
}

void TestMainWindow::stopBetweenRowsWhileHeld()
{
    QJsonArray databases;
    for (const char *name : {"first", "second", "third"})
        databases.append(database(QString::fromLatin1(name), suspect()));
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario("9.00.3042.00", databases)), qPrintable(sim.error()));
    frmMain window(sim.app);
    window.show();
    window.load();
    QVERIFY(waitForRun(window));
    window.model().selectAll();

    // The server holds the first row's statements: the window still paints
    // and takes the stop command meanwhile.
    QVERIFY(sim.server.pause());
    QTest::mouseClick(child<QWidget>(window, "cmdConfirm"), Qt::LeftButton);
    auto *progress = child<QProgressBar>(window, "ProDB");
    QTRY_COMPARE(progress->maximum(), 3);
    auto *stop = child<QWidget>(window, "cmdStop");
    QVERIFY(stop->isVisible() && stop->isEnabled());
    // The stop button covers nothing: it stands beside the progress bar,
    // and the report line says what runs.
    for (const char *name : {"labReport", "ProDB", "cmdConfirm", "cmdCancel", "grdTable"})
        QVERIFY2(!stop->geometry().intersects(child<QWidget>(window, name)->geometry()), name);
    QCOMPARE(reportLine(window), QStringLiteral("正在修复：1/3"));
    int paints = 0;
    struct PaintCounter : QObject
    {
        int &count;
        explicit PaintCounter(int &c) : count(c) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++count;
            return false;
        }
    } counter(paints);
    progress->installEventFilter(&counter);
    progress->update();
    QTRY_VERIFY(paints > 0);
    QTest::mouseClick(stop, Qt::LeftButton);
    QVERIFY(window.StopRequested);
    QVERIFY(window.isRunning());
    QVERIFY(reportLine(window).startsWith(QStringLiteral("正在停止：1/3")));
    sim.server.resume();
    QVERIFY(waitForRun(window));
    QCOMPARE(reportLine(window), QStringLiteral("已停止：已处理1个，成功修复1个，未修复0个"));

    // The row under way was finished; the later ones were never started.
    AbnormalDatabaseModel &model = window.model();
    QCOMPARE(model.cell(0, 6), QStringLiteral("成功修复"));
    QCOMPARE(model.cell(1, 6) + model.cell(2, 6), QString());
    QCOMPARE(sim.state("second"), QStringLiteral("SUSPECT MULTI_USER"));
    QCOMPARE(progress->value(), 1);
}

void TestMainWindow::failedScanEndsProgram()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario("9.00.3042.00", {database("plain")})), qPrintable(sim.error()));
    sim.app.ServerVersion.clear(); // as when the version could not be read
    sim.app.Generation = ServerGeneration::Unknown;
    Endings endings;
    frmMain window(sim.app);
    window.show();
    window.load();
    QVERIFY(waitForRun(window));
    QCOMPARE(endings.statuses, QList<int>{1});
    QVERIFY2(endings.descriptions.value(0).contains(QStringLiteral("无法识别服务器版本")),
             qPrintable(endings.descriptions.value(0)));
}

void TestMainWindow::quitAndAbout()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario("9.00.3042.00", {database("plain")})), qPrintable(sim.error()));
    Endings endings;
    frmMain window(sim.app);
    window.show();
    window.load();
    QVERIFY(waitForRun(window));

    QTest::mouseClick(child<QWidget>(window, "labAbout"), Qt::LeftButton);
    frmAbout &about = frmAbout::instance();
    QVERIFY(about.isVisible());
    QCOMPARE(about.findChild<QLabel *>(QStringLiteral("LabToolText"))->text(),
             QStringLiteral("库安宝V1.0"));
    // The main window stays usable while the about window is open.
    QVERIFY(child<QWidget>(window, "cmdSelect")->isEnabled());

    QTest::mouseClick(child<QWidget>(window, "imgExit"), Qt::LeftButton);
    QTest::mouseClick(child<QWidget>(window, "cmdCancel"), Qt::LeftButton);
    QCOMPARE(endings.statuses, (QList<int>{0, 0}));
    // The hidden title-bar images have no command.
    for (const char *name : {"imgResum", "imgMax", "imgMin", "cmdStop"})
        QVERIFY(!child<QWidget>(window, name)->isVisible());
    about.close();
}

// A row left in restricted-user mode reads "未完全修复…RESTRICTED_USER"; the
// second 确定 finds it online and runs nothing, and must not turn it into
// "成功修复".
void TestMainWindow::secondConfirmOnRestrictedRow()
{
    SimulatedServer sim;
    QJsonObject refuse{{"match", "alter database A set multi_user"},
                       {"error", QJsonObject{{"number", 5064}, {"message", "用户已连接"}}}};
    const QJsonObject noLog{{"state", "SUSPECT"}, {"logFile", QJsonObject{{"exists", false}}}};
    QVERIFY2(sim.start(scenario("9.00.3042.00", {database("A", noLog)},
                                {{"faults", QJsonArray{refuse}}})),
             qPrintable(sim.error()));
    auto messages = std::make_shared<ScriptedMessages>();
    sim.app.Messages = messages;
    frmMain window(sim.app);
    window.show();
    window.load();
    QVERIFY(waitForRun(window));
    QTest::mouseClick(child<QWidget>(window, "cmdSelect"), Qt::LeftButton);
    AbnormalDatabaseModel &model = window.model();
    auto *label = child<QLabel>(window, "labReport");

    QTest::mouseClick(child<QWidget>(window, "cmdConfirm"), Qt::LeftButton);
    QVERIFY(waitForRun(window));
    QCOMPARE(model.cell(0, AbnormalDatabaseModel::ColumnReport),
             QStringLiteral("未完全修复：用户已连接；已设置紧急模式和单用户模式；日志已重建；"
                            "数据库当前状态：在线，RESTRICTED_USER"));
    QCOMPARE(label->text(), QStringLiteral("尚有1个账套年度数据未能修复"));
    QTRY_COMPARE(messages->messages().size(), 1); // the CHECKDB question, answered 否

    QTest::mouseClick(child<QWidget>(window, "cmdConfirm"), Qt::LeftButton);
    QVERIFY(waitForRun(window));
    QCOMPARE(model.cell(0, AbnormalDatabaseModel::ColumnReport),
             QStringLiteral("未修复：数据库当前状态：在线，RESTRICTED_USER"));
    QCOMPARE(label->text(), QStringLiteral("尚有1个账套年度数据未能修复"));
    QCOMPARE(label->palette().color(QPalette::WindowText), Skin::reportColour(true));
    QCOMPARE(sim.state("A"), QStringLiteral("ONLINE RESTRICTED_USER"));
    QTest::qWait(50);
    QCOMPARE(messages->messages().size(), 1); // no log rebuilt the second time: no question
}

void TestMainWindow::checkDbQuestion_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("是: checked now") << int(MessageAnswer::Yes);
    QTest::newRow("否: not checked") << int(MessageAnswer::No);
}

// After a repair that rebuilt logs, the window names those databases, says
// transactional consistency may be lost and asks whether DBCC CHECKDB should
// run now; "是" runs it on the run's thread and shows one row per database
// in the record-set message box. The rows keep "成功修复".
void TestMainWindow::checkDbQuestion()
{
    QFETCH(int, answer);
    SimulatedServer sim;
    QVERIFY2(
        sim.start(scenario("9.00.3042.00",
                           {database("D", {{"state", "SUSPECT"}, {"consistencyErrors", 2}}),
                            database("E", {{"state", "EMERGENCY"}}), database("F", suspect())})),
        qPrintable(sim.error()));
    auto messages = std::make_shared<ScriptedMessages>();
    messages->answerNext({answer});
    sim.app.Messages = messages;
    frmMain window(sim.app);
    window.show();
    window.load();
    QVERIFY(waitForRun(window));
    QTest::mouseClick(child<QWidget>(window, "cmdSelect"), Qt::LeftButton);

    // The record-set message box, modal: read and closed as it shows.
    GridText grid;
    int kind = 0;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<frmMessageRS *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        grid = box->grid();
        kind = box->iType;
        QTest::mouseClick(box->findChild<QWidget *>(QStringLiteral("cmdConfirm")), Qt::LeftButton);
    });
    poll.start(20);

    QTest::mouseClick(child<QWidget>(window, "cmdConfirm"), Qt::LeftButton);
    QVERIFY(waitForRun(window));
    QTRY_COMPARE(messages->messages().size(), 1);
    const ScriptedMessages::Message first = messages->messages().first();
    const int questionKind = first.kind;
    const QString &question = first.text;
    QCOMPARE(questionKind, int(MessageKind::Question));
    QVERIFY2(question.startsWith(
                 QStringLiteral("以下数据库的日志已重建，事务一致性可能已经丢失。是否现在"
                                "运行 DBCC CHECKDB 检查？\nD、F\n旧日志文件已移至：\nD：")),
             qPrintable(question));
    AbnormalDatabaseModel &model = window.model();
    for (int row = 0; row < 3; ++row)
        QCOMPARE(model.cell(row, AbnormalDatabaseModel::ColumnReport), QStringLiteral("成功修复"));

    if (answer == MessageAnswer::No) {
        QTest::qWait(100);
        QVERIFY(!window.isRunning());
        QCOMPARE(sim.batches().filter("DBCC CHECKDB"), QStringList());
        QCOMPARE(grid.rowCount(), 0);
        return;
    }
    QTRY_VERIFY(window.isRunning() || grid.rowCount() > 0);
    QVERIFY(waitForRun(window));
    QTRY_VERIFY(grid.rowCount() > 0);
    QCOMPARE(kind, 4); // errors found: the error icon
    QCOMPARE(grid.cells.at(0), (QStringList{"数据库", "分配错误", "一致性错误", "失败原因"}));
    QCOMPARE(grid.cells.at(1), (QStringList{"D", "0", "2", ""}));
    QCOMPARE(grid.cells.at(2), (QStringList{"F", "0", "0", ""}));
    QCOMPARE(grid.rowCount(), 3);
    QCOMPARE(sim.batches().filter("DBCC CHECKDB"),
             (QStringList{"DBCC CHECKDB (N'D') WITH NO_INFOMSGS, ALL_ERRORMSGS",
                          "DBCC CHECKDB (N'F') WITH NO_INFOMSGS, ALL_ERRORMSGS"}));
    QCOMPARE(child<QProgressBar>(window, "ProDB")->value(), 2);
    // The rows and the report line stay as the repair left them.
    QCOMPARE(child<QLabel>(window, "labReport")->text(),
             QStringLiteral("已成功修复3个账套年度数据 "));
}

// A statement the server leaves unanswered: once it has waited a few
// seconds the stop button offers to cancel it, and cancelling ends the run
// at once. A cancelled repair row reads "已取消：…" and the run stops after
// it, having changed nothing the held statement would have changed; a
// cancelled scan lists nothing and does not end the program. The next run
// goes to the server again.
void TestMainWindow::cancelWaitingStatement_data()
{
    QTest::addColumn<bool>("repair");
    QTest::newRow("repair") << true;
    QTest::newRow("scan") << false;
}

void TestMainWindow::cancelWaitingStatement()
{
    QFETCH(bool, repair);
    const QString held = repair ? QStringLiteral("set emergency")
                                : QStringLiteral("DATABASEPROPERTYEX(name,'Status')");
    SimulatedServer sim;
    QVERIFY2(sim.start(threeSuspect({holdOnce(held, 120)})), qPrintable(sim.error()));
    Endings endings;
    frmMain window(sim.app);
    window.show();
    auto *stop = child<QWidget>(window, "cmdStop");
    if (repair) {
        window.load();
        QVERIFY(waitForRun(window));
        window.model().selectAll();
        window.Repair();
    } else {
        window.load();
        // A scan has no row to stop after: the button waits for the offer.
        QVERIFY(stop->isVisible() && !stop->isEnabled());
    }
    QTRY_VERIFY_WITH_TIMEOUT(reportLine(window).contains(QStringLiteral("可按“停止”取消")), 15000);
    QVERIFY(stop->isEnabled());
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(stop, Qt::LeftButton);
    QVERIFY(waitForRun(window));
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(endings.statuses.isEmpty());

    AbnormalDatabaseModel &model = window.model();
    auto *label = child<QLabel>(window, "labReport");
    if (repair) {
        const QStringList rows = reports(model);
        QVERIFY2(rows.at(0).startsWith(QStringLiteral("已取消：")), qPrintable(rows.at(0)));
        QCOMPARE(rows.mid(1), (QStringList{"", ""}));
        QCOMPARE(label->text(), QStringLiteral("已停止：已处理1个，成功修复0个，未修复1个"));
        QCOMPARE(sim.state("first"), QStringLiteral("SUSPECT MULTI_USER"));
        window.Repair();
        QVERIFY(waitForRun(window));
        QCOMPARE(reports(model), (QStringList{"成功修复", "成功修复", "成功修复"}));
    } else {
        QCOMPARE(model.abnormalCount(), 0);
        QVERIFY2(label->text().startsWith(QStringLiteral("已取消：")), qPrintable(label->text()));
        QCOMPARE(label->palette().color(QPalette::WindowText), Skin::reportColour(true));
        window.LoadAcc();
        QVERIFY(waitForRun(window));
        QCOMPARE(model.abnormalCount(), 3);
        QCOMPARE(label->text(), QStringLiteral("发现3个异常数据库"));
    }
}

// Close requests of the window system (closeEvent) and of the close image:
// idle they end the program; during a repair they ask first. "是" stops
// the repair after the row under way and ends the program then; "否" lets
// the repair go on. The window never closes or hides by itself.
void TestMainWindow::closeRequests_data()
{
    QTest::addColumn<bool>("closeImage");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("answer");
    QTest::newRow("idle, window system") << false << false << "";
    QTest::newRow("repair, window system, yes") << false << true << "cmdYes";
    QTest::newRow("repair, close image, no") << true << true << "cmdNo";
}

void TestMainWindow::closeRequests()
{
    QFETCH(bool, closeImage);
    QFETCH(bool, running);
    QFETCH(QString, answer);
    SimulatedServer sim;
    QVERIFY2(sim.start(threeSuspect({holdOnce(QStringLiteral("set emergency"), 3)})),
             qPrintable(sim.error()));
    Endings endings;
    frmMain window(sim.app);
    window.show();
    window.load();
    QVERIFY(waitForRun(window));
    if (running) {
        window.model().selectAll();
        window.Repair();
        QTRY_VERIFY(sim.batches().join(u'\n').contains(QStringLiteral("set emergency")));
    }

    NextBox box(answer);
    if (closeImage)
        QTest::mouseClick(child<QWidget>(window, "imgExit"), Qt::LeftButton);
    else
        QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    if (!running) {
        QCOMPARE(endings.statuses, QList<int>{0});
        QVERIFY(!box.answered);
        return;
    }
    QVERIFY(box.answered);
    QVERIFY2(box.text.contains(QStringLiteral("当前数据库处理完毕后")), qPrintable(box.text));
    QVERIFY(endings.statuses.isEmpty());
    QVERIFY(window.isRunning());
    QVERIFY(waitForRun(window));
    if (answer == u"cmdYes") {
        QCOMPARE(endings.statuses, QList<int>{0});
        QCOMPARE(reports(window.model()), (QStringList{"成功修复", "", ""}));
        QCOMPARE(sim.state("second"), QStringLiteral("SUSPECT MULTI_USER"));
    } else {
        QVERIFY(endings.statuses.isEmpty());
        QCOMPARE(reports(window.model()), (QStringList{"成功修复", "成功修复", "成功修复"}));
    }
}

// The main window opens in the centre of the screen; the about window and
// the message box open centred on the main window, wherever it was moved.
void TestMainWindow::placement()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario("9.00.3042.00", {database("plain")})), qPrintable(sim.error()));
    frmMain window(sim.app);
    window.load();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(waitForRun(window));
    const QRect screen = window.screen()->availableGeometry();
    QVERIFY2(near(window.frameGeometry().center(), screen.center()),
             qPrintable(QStringLiteral("window at %1,%2").arg(window.x()).arg(window.y())));

    window.move(screen.topLeft());
    QTest::mouseClick(child<QWidget>(window, "labAbout"), Qt::LeftButton);
    frmAbout &about = frmAbout::instance();
    QVERIFY(about.isVisible());
    QVERIFY(near(about.frameGeometry().center(), window.frameGeometry().center()));
    about.close();

    NextBox box(QStringLiteral("cmdConfirm"));
    frmMsg::instance().ShowMsg(MessageKind::Warning, QStringLiteral("升级完毕"));
    QVERIFY(box.answered);
    QVERIFY(near(box.geometry.center(), window.frameGeometry().center()));
}

// Tab leaves the grid for the graphical buttons, in their order on the
// window; Space presses the button with the focus, which draws the focus.
void TestMainWindow::keyboard()
{
    SimulatedServer sim;
    QJsonArray databases = familyDatabases({{"001", "示范账套"}});
    databases.append(database("ZADUDO_001_2009", suspect()));
    QVERIFY2(sim.start(scenario("9.00.3042.00", databases)), qPrintable(sim.error()));
    frmMain window(sim.app);
    window.show();
    window.load();
    QVERIFY(waitForRun(window));
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *grid = child<QTableView>(window, "grdTable");
    grid->setFocus(Qt::TabFocusReason);

    QStringList order;
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(order, (QStringList{"cmdSelect", "cmdClear", "cmdBrush", "cmdConfirm", "cmdCancel",
                                 "grdTable"}));

    auto *select = child<SkinButton>(window, "cmdSelect");
    const QImage unfocused = select->grab().toImage();
    select->setFocus(Qt::TabFocusReason);
    QVERIFY(select->grab().toImage() != unfocused);
    QTest::keyClick(select, Qt::Key_Space);
    QCOMPARE(window.model().cell(0, AbnormalDatabaseModel::ColumnTick), QStringLiteral("Y"));
    // Enter is no command of a button.
    auto *clear = child<SkinButton>(window, "cmdClear");
    clear->setFocus(Qt::TabFocusReason);
    QTest::keyClick(clear, Qt::Key_Return);
    QCOMPARE(window.model().cell(0, AbnormalDatabaseModel::ColumnTick), QStringLiteral("Y"));
}

// Every control of the windows an operator meets carries a Chinese name
// for assistive technology: its own, or its label's.
void TestMainWindow::controlsAreNamed()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario("9.00.3042.00", {database("plain")})), qPrintable(sim.error()));
    frmMain window(sim.app);
    window.show();
    window.load();
    QVERIFY(waitForRun(window));
    frmMsg messages;
    frmSQLLogin login(messages);
    login.show();
    frmAbout about;
    about.show();
    frmMsg box;
    NextBox answer(QStringLiteral("cmdNo"));
    QStringList unnamed;
    QTimer::singleShot(0, &box, [&] {
        for (QWidget *shown : std::initializer_list<QWidget *>{&window, &login, &about, &box}) {
            for (QWidget *control : shown->findChildren<QWidget *>()) {
                const bool isControl =
                    qobject_cast<QAbstractButton *>(control) ||
                    qobject_cast<QLineEdit *>(control) || qobject_cast<QComboBox *>(control) ||
                    qobject_cast<QAbstractItemView *>(control) ||
                    qobject_cast<QProgressBar *>(control) ||
                    qobject_cast<QPlainTextEdit *>(control) ||
                    (qobject_cast<SkinLabel *>(control) && !control->toolTip().isEmpty());
                // The grid's own parts (its header, its scroll bars) are named
                // through the grid.
                bool part = false;
                for (QWidget *up = control->parentWidget(); up && up != shown;
                     up = up->parentWidget())
                    part = part || qobject_cast<QAbstractItemView *>(up);
                if (!isControl || part || !control->isVisibleTo(shown))
                    continue;
                QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
                if (!accessible || accessible->text(QAccessible::Name).trimmed().isEmpty())
                    unnamed << shown->objectName() + u'.' + control->objectName() + u'(' +
                                   QString::fromLatin1(control->metaObject()->className()) + u')';
            }
        }
    });
    box.ShowMsg(MessageKind::Question, QStringLiteral("是否继续？"));
    QVERIFY(answer.answered);
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u' ')));
}

// The window's outline keeps exactly the pixels the corner pictures cover
// at least half: no corner of the body shows beside them.
void TestMainWindow::maskFollowsTheCorners()
{
    const QSize size = Skin::size(11970, 8820);
    const QRegion mask = Skin::windowMask(size);
    const struct
    {
        Skin::FramePiece piece;
        QPoint origin;
    } corners[] = {{Skin::FramePiece::TopLeft, {0, 0}},
                   {Skin::FramePiece::TopRight, {size.width() - 7, 0}},
                   {Skin::FramePiece::BottomLeft, {0, size.height() - 7}},
                   {Skin::FramePiece::BottomRight, {size.width() - 7, size.height() - 7}}};
    for (const auto &corner : corners) {
        const QImage picture = Skin::frame(corner.piece).toImage();
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 7; ++x) {
                const bool covered = qAlpha(picture.pixel(x, y)) >= 128;
                const QPoint at = corner.origin + QPoint(x, y);
                QVERIFY2(mask.contains(at) == covered,
                         qPrintable(QStringLiteral("pixel %1,%2").arg(at.x()).arg(at.y())));
            }
        }
    }
    QVERIFY(mask.contains(QRect(QPoint(7, 7), size - QSize(14, 14))));
}

QTEST_MAIN(TestMainWindow)
#include "tst_frmmain.moc"
