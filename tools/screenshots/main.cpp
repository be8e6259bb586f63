// kuanbao-screenshots: renders the program's real windows against the
// simulator's demo server into PNG files, for the README and for looking at
// the windows without a display. Every window shows what the program shows:
// its texts come from the program's own steps against the server. Usage:
// kuanbao-screenshots OUTPUT_FOLDER [SCENARIO] (run with
// QT_QPA_PLATFORM=offscreen); the main window is shown against the
// simulator's demo.json unless another scenario file (with the login sa/sa)
// is named.

#include "dbaccess/configconn.h"
#include "jetgen.h"
#include "platform/localfilesystem.h"
#include "platform/memoryregistry.h"
#include "simserver.h"
#include "startup/startup.h"
#include "ui/frmabout.h"
#include "ui/frmacclogin.h"
#include "ui/frmacclogintn.h"
#include "ui/frmfunction.h"
#include "ui/frmmain.h"
#include "ui/frmmessagers.h"
#include "ui/frmmsg.h"
#include "ui/frmreport.h"
#include "ui/frmsqllogin.h"
#include "ui/frmtaccupdate.h"
#include "ui/platformtexts.h"
#include "ui/skin.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

bool save(QWidget &window, const QString &folder, const QString &name)
{
    const QString path = QDir(folder).filePath(name);
    if (!window.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

bool waitForRun(frmMain &window)
{
    QSignalSpy finished(&window, &frmMain::runFinished);
    return finished.wait(60000);
}

// Lets events through until the condition holds or the time is up.
bool waitUntil(const std::function<bool()> &condition, int milliseconds = 60000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    return true;
}

// The demo server, its first log rebuild held as by another session's lock,
// so that the main window can be shown while the server does not answer.
QByteArray heldDemoScenario(const QByteArray &demo)
{
    QJsonObject root = QJsonDocument::fromJson(demo).object();
    QJsonArray faults = root.value(QStringLiteral("faults")).toArray();
    faults.append(QJsonObject{{QStringLiteral("match"), QStringLiteral("set emergency")},
                              {QStringLiteral("hold"), 600},
                              {QStringLiteral("times"), 1}});
    root.insert(QStringLiteral("faults"), faults);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// The message box as the login dialog shows it after a wrong password: the
// dialog's own check against the server, not a text made up here.
bool renderLoginFailure(const AppState &app, const QString &folder)
{
    frmSQLLogin login(*app.Messages);
    login.cServer = app.ServerName;
    login.cUser = app.LoginName;
    login.cPwd = QStringLiteral("wrong");
    frmMsg &box = frmMsg::instance();
    bool ok = false;
    QTimer::singleShot(0, &login, [&] {
        if (auto *confirm = login.findChild<QAbstractButton *>(QStringLiteral("cmdConfirm")))
            confirm->click();
    });
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &box, [&] {
        if (!box.isVisible() || !QTest::qWaitForWindowExposed(&box))
            return;
        poll.stop();
        ok = save(box, folder, QStringLiteral("message-error.png"));
        box.done(0);
        login.done(0);
    });
    poll.start();
    login.ConnSql();
    return ok;
}

QJsonObject column(const char *name, const char *type = "nvarchar(60)")
{
    return {{QStringLiteral("name"), QString::fromUtf8(name)},
            {QStringLiteral("type"), QString::fromUtf8(type)}};
}

QJsonObject table(const char *name, const QJsonArray &columns, const QJsonArray &rows)
{
    return {{QStringLiteral("name"), QString::fromUtf8(name)},
            {QStringLiteral("columns"), columns},
            {QStringLiteral("rows"), rows}};
}

QJsonObject database(const char *name, const QJsonArray &tables)
{
    return {{QStringLiteral("name"), QString::fromUtf8(name)}, {QStringLiteral("tables"), tables}};
}

// A server of a product installation for the self-contained windows: the
// system database with accounts, years, the upgrade list of batch K, the
// version records and a table of renamed ledger accounts; an account
// database; and the V+ line's system database.
QByteArray productScenario()
{
    const QJsonArray accounts{QJsonArray{"001", "示范账套"}, QJsonArray{"002", "北京分公司"},
                              QJsonArray{"003", "上海分公司"}, QJsonArray{"004", "广州分公司"}};
    const QJsonArray periods{QJsonArray{"001", 2008}, QJsonArray{"001", 2009},
                             QJsonArray{"001", 2010}, QJsonArray{"001", 9999},
                             QJsonArray{"002", 2009}, QJsonArray{"003", 2010},
                             QJsonArray{"004", 2010}};
    const QJsonArray upgrade{
        QJsonArray{"8.520", 1, "K", 1, "升级总账科目表结构", "data_str_0101", "sql"},
        QJsonArray{"8.520", 1, "K", 2, "重建凭证表索引", "data_pro_0102", "sql"},
        QJsonArray{"8.520", 1, "K", 3, "更新报表模板", "data_rpt_0103", "sql"}};
    const QJsonArray codes{QJsonArray{1, "1001", "现金", "1001", "库存现金"},
                           QJsonArray{2, "1002", "银行存款", "1002", "银行存款"},
                           QJsonArray{3, "1009", "其他货币资金", "1012", "其他货币资金"},
                           QJsonArray{4, "1101", "短期投资", "1101", "交易性金融资产"},
                           QJsonArray{5, "1111", "应收票据", "1121", "应收票据"},
                           QJsonArray{6, "1131", "应收账款", "1122", "应收账款"},
                           QJsonArray{7, "1133", "其他应收款", "1221", "其他应收款"},
                           QJsonArray{8, "1141", "坏账准备", "1231", "坏账准备"},
                           QJsonArray{9, "1201", "物资采购", "1401", "材料采购"},
                           QJsonArray{10, "1211", "原材料", "1403", "原材料"}};
    const QJsonArray system{
        table("UA_Account", QJsonArray{column("cAcc_Id"), column("cAcc_Name")}, accounts),
        table("UA_Period", QJsonArray{column("cAcc_ID"), column("iYear", "int")}, periods),
        table("UA_Upgrade",
              QJsonArray{column("cVer"), column("iIsUserData", "int"), column("cbatch"),
                         column("iNo", "int"), column("cFileShow"), column("cFileName"),
                         column("cType")},
              upgrade),
        table("UA_VersionUpdate", QJsonArray{column("cVersionNo"), column("AutoID", "int")},
              QJsonArray{QJsonArray{"8.61", 1}, QJsonArray{"8.70", 2}}),
        table("CodeMap",
              QJsonArray{column("iOrder", "int"), column("cOldCode"), column("cOldName"),
                         column("cNewCode"), column("cNewName")},
              codes)};
    const QJsonArray information{table(
        "Accinformation",
        QJsonArray{column("cSysID"), column("cID"), column("cValue"), column("cCaption")},
        QJsonArray{QJsonArray{"AA", "99", "8.52000", "版本"}, QJsonArray{"AA", "100", "", "J"}})};
    const QJsonArray eap{
        table("EAP_Account",
              QJsonArray{column("DsName", "nvarchar(128)"), column("cAcc_Num", "nvarchar(10)"),
                         column("cAcc_Name", "nvarchar(100)")},
              QJsonArray{QJsonArray{"RXV_Data_001", "001", "示范账套"},
                         QJsonArray{"RXV_Data_002", "002", "北京分公司"}})};
    const QJsonObject root{
        {QStringLiteral("version"), QStringLiteral("9.00.3042.00")},
        {QStringLiteral("language"), QStringLiteral("zh-CN")},
        {QStringLiteral("logins"), QJsonArray{QJsonObject{{QStringLiteral("name"), "sa"},
                                                          {QStringLiteral("password"), "sa"},
                                                          {QStringLiteral("sysadmin"), true}}}},
        {QStringLiteral("databases"),
         QJsonArray{database("ZOZoriru", system), database("ZADUDO_001_2009", information),
                    database("RXVSystem", eap), database("RXV_Data_001", {})}}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// Answers every message "确定" without showing it, for windows rendered
// while they work.
class QuietMessages : public OperatorMessages
{
public:
    int ShowMsg(int, const QString &) override { return MessageAnswer::Confirm; }
};

// The self-contained windows against a product installation's server.
bool renderProductWindows(const QString &folder)
{
    SimServer server;
    if (!server.start(productScenario())) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        return false;
    }
    QTemporaryDir drive;
    if (!drive.isValid())
        return false;
    AppState app;
    app.Messages = std::make_shared<QuietMessages>();
    app.ServerName = QStringLiteral("127.0.0.1,%1").arg(server.port());
    app.LoginName = QStringLiteral("sa");
    app.LoginPassword = QStringLiteral("sa");
    OpenSession(app);
    app.SystemConn = OpenSQLConn(app, QStringLiteral("ZOZoriru"));
    app.AccountConn = OpenSQLConn(app, QStringLiteral("ZADUDO_001_2009"));
    app.Files = std::make_shared<LocalFileSystem>(DriveMap{{QChar(u'C'), drive.path()}});
    bool ok = true;

    {
        frmAccLogin dialog(app);
        dialog.cServer = app.ServerName;
        dialog.cUser = app.LoginName;
        dialog.cPwd = app.LoginPassword;
        dialog.FormLoad();
        dialog.show();
        ok = save(dialog, folder, QStringLiteral("account-year-dialog.png")) && ok;
    }
    {
        std::shared_ptr<Connection> system = OpenSQLConn(app, QStringLiteral("RXVSystem"));
        QString databaseName;
        std::shared_ptr<Connection> account;
        frmAccLoginTN dialog(app, *system, databaseName, account);
        dialog.FormLoad();
        dialog.show();
        ok = save(dialog, folder, QStringLiteral("account-dialog-v.png")) && ok;
    }
    {
        frmMessageRS box;
        box.cMessage = QStringLiteral("以下账套的数据将升级到 8.70 版，是否继续？");
        box.iType = 2;
        box.cSQL = QStringLiteral("select cAcc_Id as 账套编号,cAcc_Name as 账套名称 from "
                                  "UA_Account order by cAcc_Id");
        box.conn = app.SystemConn.get();
        box.Load();
        box.show();
        ok = save(box, folder, QStringLiteral("record-set-message.png")) && ok;
    }
    {
        frmReport report;
        ok = report.LoadTable(QStringLiteral("select cOldCode,cOldName,cNewCode,cNewName from "
                                             "CodeMap order by iOrder"),
                              *app.SystemConn) &&
             ok;
        report.show();
        ok = save(report, folder, QStringLiteral("report.png")) && ok;
    }
    {
        QTemporaryDir config;
        jetgen::writeDatabase(
            config.filePath(QStringLiteral("Config.mdb")),
            {jetgen::productTable(
                {{QStringLiteral("青禾 8.70 标准版"), QStringLiteral("8.70"), jetgen::Value(),
                  QStringLiteral("SOFTWARE\\Qinghe\\870"), QStringLiteral("InstPath")}})},
            {QStringLiteral("74")});
        app.ConfigConn = OpenConfigConn(config.path());
        auto registry = std::make_shared<MemoryRegistry>();
        registry->setString(QStringLiteral("SOFTWARE\\Qinghe\\870"), QStringLiteral("InstPath"),
                            QStringLiteral("C:\\Z5OZIZ"));
        app.LocalRegistry = registry;
        frmFunction window(app);
        window.show();
        if (auto *command = window.findChild<QAbstractButton *>(QStringLiteral("cmdVersion")))
            command->click();
        ok = save(window, folder, QStringLiteral("function-test.png")) && ok;
    }
    {
        // Batch K's scripts. The window is rendered when it shows the end of
        // the second of three: the step and the progress bar as the operator
        // sees them while the batch runs.
        const QString scripts = drive.filePath(QStringLiteral("Z5OZIZ/Admin/sqlfile8520/K/ZADudo"));
        QDir().mkpath(scripts);
        for (const char *name : {"data_str_0101.sql", "data_pro_0102.sql", "data_rpt_0103.sql"}) {
            QFile file(QDir(scripts).filePath(QString::fromLatin1(name)));
            if (file.open(QIODevice::WriteOnly))
                file.write("select 1\r\nGO\r\nselect 2\r\n");
        }
        frmTAccUpdate window(app);
        window.show();
        bool rendered = false;
        QObject::connect(&window.wizard().runner(), &UpgradeBatchRunner::stepFinished, &window,
                         [&](int index, const QString &) {
                             if (index == 1 && !rendered)
                                 rendered =
                                     save(window, folder, QStringLiteral("upgrade-wizard.png"));
                         });
        QSignalSpy finished(&window, &frmTAccUpdate::runFinished);
        if (auto *command = window.findChild<QAbstractButton *>(QStringLiteral("cmdCommand2")))
            command->click();
        ok = finished.wait(60000) && rendered && ok;
    }
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    LoadPlatformTranslations();
    Skin::applyApplicationLook(application);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kuanbao-screenshots OUTPUT_FOLDER [SCENARIO]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);

    QFile scenario(argc > 2
                       ? QString::fromLocal8Bit(argv[2])
                       : QStringLiteral(KUANBAO_SOURCE_DIR "/tools/sqlsim/scenarios/demo.json"));
    if (!scenario.open(QIODevice::ReadOnly))
        return 2;
    SimServer server;
    const bool demo = argc <= 2;
    const QByteArray scenarioJson = scenario.readAll();
    if (!server.start(demo ? heldDemoScenario(scenarioJson) : scenarioJson)) {
        std::fprintf(stderr, "%s\n", qPrintable(server.error()));
        return 2;
    }

    // The demo repair writes its journal into a folder of its own, not into
    // the journal of whoever renders the screenshots.
    const QByteArray stateHome = qgetenv("XDG_STATE_HOME");
    QTemporaryDir journalHome;
    qputenv("XDG_STATE_HOME", journalHome.path().toLocal8Bit());

    AppState app;
    app.Messages = frmMsg::seam();
    app.ServerName = QStringLiteral("127.0.0.1,%1").arg(server.port());
    app.LoginName = QStringLiteral("sa");
    app.LoginPassword = QStringLiteral("sa");

    bool ok = true;
    {
        frmSQLLogin login(*app.Messages);
        login.cServer = app.ServerName;
        login.cUser = app.LoginName;
        login.cPwd = app.LoginPassword;
        QTimer::singleShot(0, &login, [&] {
            ok = save(login, folder, QStringLiteral("login.png")) && ok;
            login.done(0);
        });
        login.ConnSql();
    }

    ok = renderLoginFailure(app, folder) && ok;

    OpenSession(app);
    frmMain window(app);
    window.show();
    window.load();
    ok = waitForRun(window) && ok;
    ok = save(window, folder, QStringLiteral("main-window-scan.png")) && ok;
    window.model().selectAll();
    // On the demo server the first row waits on the server: the stop button
    // beside the progress bar offers to cancel the statement, then the row
    // reads "已取消：…" and the report line says how far the run got.
    if (demo) {
        window.Repair();
        auto *report = window.findChild<QLabel *>(QStringLiteral("labReport"));
        ok = waitUntil([&] { return report->text().contains(QStringLiteral("可按")); }) && ok;
        ok = save(window, folder, QStringLiteral("main-window-waiting.png")) && ok;
        if (auto *stop = window.findChild<QAbstractButton *>(QStringLiteral("cmdStop")))
            stop->click();
        ok = waitForRun(window) && ok;
        ok = save(window, folder, QStringLiteral("main-window-stopped.png")) && ok;
    }
    // After the repair the window names the databases whose log was rebuilt
    // and asks whether DBCC CHECKDB should run now; it is answered "是", and
    // the outcome per database shows in the record-set message box.
    bool questionSaved = false;
    bool outcomesSaved = false;
    QTimer modal;
    QObject::connect(&modal, &QTimer::timeout, [&] {
        QWidget *active = QApplication::activeModalWidget();
        if (auto *question = qobject_cast<frmMsg *>(active);
            question && question->isVisible() && !questionSaved) {
            questionSaved = save(*question, folder, QStringLiteral("checkdb-question.png"));
            if (auto *yes = question->findChild<QAbstractButton *>(QStringLiteral("cmdYes")))
                yes->click();
        } else if (auto *outcomes = qobject_cast<frmMessageRS *>(active);
                   outcomes && outcomes->isVisible() && !outcomesSaved) {
            outcomesSaved = save(*outcomes, folder, QStringLiteral("checkdb-outcomes.png"));
            outcomes->done(0);
        }
    });
    modal.start(50);
    window.Repair();
    ok = waitForRun(window) && ok;
    ok = save(window, folder, QStringLiteral("main-window-repaired.png")) && ok;
    QElapsedTimer waited;
    waited.start();
    while (!outcomesSaved && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    modal.stop();
    ok = questionSaved && outcomesSaved && ok;

    // The about window shows the journal's usual place.
    if (stateHome.isNull())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", stateHome);
    frmAbout &about = frmAbout::instance();
    about.cName = QStringLiteral("库安宝");
    about.cVersion = QStringLiteral("V1.0");
    about.cCopyRight = AboutTexts::copyRight();
    about.cMaker = AboutTexts::maker();
    about.show();
    ok = save(about, folder, QStringLiteral("about.png")) && ok;

    frmMsg &box = frmMsg::instance();
    const struct
    {
        int kind;
        const char *text;
        const char *file;
    } messages[] = {{2, "是否继续升级？", "message-question.png"},
                    {1, "升级完毕", "message-notice.png"}};
    for (const auto &message : messages) {
        QTimer::singleShot(0, &box, [&] {
            ok = save(box, folder, QString::fromLatin1(message.file)) && ok;
            box.done(0);
        });
        box.ShowMsg(message.kind, QString::fromUtf8(message.text));
    }

    ok = renderProductWindows(folder) && ok;
    return ok ? 0 : 1;
}
