// The desktop start-up against the simulator: the single-instance check, the
// login dialog preset from Config.INI and driven as an operator would, the
// shared connections in their order, and the failure endings.

#include "dbaccess/dberror.h"
#include "platform/programdir.h"
#include "platform/singleinstance.h"
#include "repairfixture.h"
#include "scriptedmessages.h"
#include "ui/desktopstartup.h"
#include "ui/frmmain.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>

using namespace repairtest;

namespace {

// One attempt in the login dialog: the texts to type (a null text leaves the
// box as it is) and whether to confirm or cancel.
struct Attempt
{
    // A null text leaves the box as the dialog filled it, while an empty but non-null text such as
    // "" clears it; a default Attempt{} therefore confirms whatever the dialog was preset with.
    QString server;
    QString user;
    QString password;
    bool cancel = false;
};

// A snapshot of the dialog as first seen, taken before any attempt types into it, so the tests can
// check the defaults or the Config.INI presets it opened with.
struct DialogLook
{
    QString server;
    QString user;
    QString password;
    QString focused;
    // The names of three line edits, starting at txtUser and following the focus chain.
    QStringList tabOrder;
    bool passwordMasked = false;
    // Whether the main window had been made by the time the dialog waited.
    bool mainWindowMade = false;
};

// Drives the login dialog once it is open: records what it shows first,
// then makes the attempts in order.
void driveLogin(const QList<Attempt> &attempts, DialogLook *look)
{
    // The timer fires inside the event loop of the modal dialog. Until a visible frmSQLLogin is
    // the active modal widget, the lambda calls driveLogin again, which polls every 10 ms with no
    // limit. A test must therefore queue it only when a dialog will open.
    QTimer::singleShot(10, qApp, [attempts, look] {
        auto *dialog = qobject_cast<frmSQLLogin *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            driveLogin(attempts, look);
            return;
        }
        auto box = [dialog](const char *name) {
            return dialog->findChild<QLineEdit *>(QString::fromLatin1(name));
        };
        if (look) {
            look->server = box("txtServerName")->text();
            look->user = box("txtUser")->text();
            look->password = box("txtPwd")->text();
            look->focused = dialog->focusWidget() ? dialog->focusWidget()->objectName() : QString();
            look->passwordMasked = box("txtPwd")->echoMode() == QLineEdit::Password;
            const QWidgetList windows = QApplication::topLevelWidgets();
            // This is true only if a frmMain top-level widget already existed when the dialog was
            // first seen. It shows that StartDesktop builds the window before the modal wait
            // rather than after it.
            look->mainWindowMade = std::any_of(windows.cbegin(), windows.cend(), [](QWidget *w) {
                return qobject_cast<frmMain *>(w) != nullptr;
            });
            // The text boxes in the order the Tab key visits them.
            QWidget *next = box("txtUser");
            // Widgets that are not line edits, such as the buttons, are stepped over, so only the
            // three boxes are recorded; the defaults test expects txtUser, txtPwd, txtServerName.
            for (int i = 0; i < 3; ++i) {
                look->tabOrder.append(next->objectName());
                do
                    next = next->nextInFocusChain();
                while (!qobject_cast<QLineEdit *>(next));
            }
        }
        // Attempts run in list order. A confirm that fails leaves the dialog visible and the loop
        // moves on to the next attempt. A confirm that closes the dialog drops any attempts still
        // listed.
        for (const Attempt &attempt : attempts) {
            // Cancel ends the driving at once; any attempts listed after it are never made.
            if (attempt.cancel) {
                QTest::mouseClick(dialog->findChild<QWidget *>(QStringLiteral("cmdCancel")),
                                  Qt::LeftButton);
                return;
            }
            if (!attempt.server.isNull())
                box("txtServerName")->setText(attempt.server);
            if (!attempt.user.isNull())
                box("txtUser")->setText(attempt.user);
            if (!attempt.password.isNull())
                box("txtPwd")->setText(attempt.password);
            QTest::mouseClick(dialog->findChild<QWidget *>(QStringLiteral("cmdConfirm")),
                              Qt::LeftButton);
            if (!dialog->isVisible())
                return;
        }
    });
}

// Takes the scenario's JSON and sets its "logins" key to a single sysadmin login "sa" with the
// given password, replacing any value scenario already put there.
QByteArray withLogin(const QString &password, const QJsonArray &databases)
{
    QJsonObject root = QJsonDocument::fromJson(scenario("9.00.3042.00", databases)).object();
    root.insert(QStringLiteral("logins"),
                QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("sa")},
                                       {QStringLiteral("password"), password},
                                       {QStringLiteral("sysadmin"), true}}});
    return QJsonDocument(root).toJson();
}

} // namespace

class TestStartupFlows : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void defaultsThenCancel();
    void presetsThenConnectionsInOrder();
    void failuresThenSuccess();
    void cancelAfterFailureKeepsPresets();
    void emptyPassword();
    void secondInstanceRefused();
    void damagedConfigurationDatabaseRaises();

private:
    void writeIni(const QByteArray &text);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<ScriptedMessages> m_messages;
};

// Qt runs this before each test function. Each test gets a new temporary program directory, so a
// Config.INI or Config.mdb written by one test is never seen by the next.
void TestStartupFlows::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The lock of the single-instance check and the files beside the program.
    QDir(m_dir->path()).mkdir(QStringLiteral("run"));
    // Pointing XDG_RUNTIME_DIR at the temporary "run" folder keeps the single-instance lock inside
    // the test's own directory, so a lock left by one test does not refuse the next.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir->filePath(QStringLiteral("run"))));
    SetProgramDir(m_dir->path());
    // A new ScriptedMessages per test lets each test count only its own messages from zero.
    m_messages = std::make_shared<ScriptedMessages>();
}

void TestStartupFlows::cleanup()
{
    // The program directory is cleared so nothing after the test reads a path whose temporary
    // directory is replaced at the next init.
    SetProgramDir({});
}

void TestStartupFlows::writeIni(const QByteArray &text)
{
    QFile file(m_dir->filePath(QStringLiteral("Config.INI")));
    // QVERIFY here returns only from this helper, so a failed open marks the test failed but the
    // caller goes on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

void TestStartupFlows::defaultsThenCancel()
{
    AppState app;
    app.Messages = m_messages;
    DesktopStartup steps;
    DialogLook look;
    // One attempt that cancels without typing, so the snapshot holds the built-in defaults because
    // no Config.INI exists.
    driveLogin({Attempt{{}, {}, {}, true}}, &look);
    QVERIFY(!RunStartup(app, steps));
    QCOMPARE(app.LastError, QString()); // ends without a message
    QCOMPARE(look.server, QStringLiteral("127.0.0.1"));
    QCOMPARE(look.user, QStringLiteral("SA"));
    QCOMPARE(look.password, QString());
    QCOMPARE(look.focused, QStringLiteral("txtUser"));
    QCOMPARE(look.tabOrder, (QStringList{"txtUser", "txtPwd", "txtServerName"}));
    QVERIFY(look.passwordMasked);
    // The flag is still false after a cancel, and MasterConn stays empty because no login
    // succeeded.
    QVERIFY(!steps.loginDialog()->bSuccess);
    QVERIFY(!app.MasterConn);
}

void TestStartupFlows::presetsThenConnectionsInOrder()
{
    SimulatedServer sim;
    QVERIFY2(sim.server.start(scenario("9.00.3042.00", familyDatabases({{"001", "示范账套"}}),
                                       {{"edition", "Standard Edition"}})),
             qPrintable(sim.server.error()));
    const QString server = QStringLiteral("127.0.0.1,%1").arg(sim.server.port());
    writeIni(QStringLiteral("[Login]\nServer=%1 //测试服务器\nSa=sa\nPwd=%2\n")
                 .arg(server, Password)
                 .toUtf8());

    AppState app;
    app.Messages = m_messages;
    DesktopStartup steps;
    DialogLook look;
    // Confirms the presets as they are, without typing.
    driveLogin({Attempt{}}, &look);
    // As the program starts: the main window is made while the dialog waits.
    const std::unique_ptr<frmMain> window = StartDesktop(app, steps);
    QVERIFY(window);
    QVERIFY(look.mainWindowMade);
    QVERIFY(!window->isVisible()); // shown by the caller, after its load
    QCOMPARE(look.server, server);
    QCOMPARE(look.user, QStringLiteral("sa"));
    QCOMPARE(look.password, Password);

    QCOMPARE(app.ServerName, server);
    QCOMPARE(app.LoginName, QStringLiteral("sa"));
    QCOMPARE(app.LoginPassword, Password);
    QCOMPARE(app.ServerVersion, QStringLiteral("SQL Server 2005 SP2 标准版"));
    QCOMPARE(app.ProductKind, QStringLiteral("V"));
    QCOMPARE(app.SystemDB, QStringLiteral("ZOZoriru"));
    for (const auto &connection : {app.TempdbConn, app.MasterConn, app.SystemConn})
        QVERIFY(connection && connection->isOpen());
    QVERIFY(app.ConfigConn && !app.ConfigConn->isOpen()); // no Config.mdb
    QVERIFY(app.AccountConn && !app.AccountConn->isOpen());
    // The dialog's test connection to master, which serves on as MasterConn,
    // then the other shared ones in their order (the server names each
    // database as its catalogue spells it): one login to master, not two.
    QCOMPARE(app.MasterConn, steps.loginDialog()->cSQLConn);
    // Exactly three logins are recorded, so the master connection opened by the dialog is reused
    // rather than reopened.
    QCOMPARE(sim.server.loggedLogins(), (QStringList{"master", "tempdb", "ZOZoriru"}));
    QVERIFY(m_messages->shown().isEmpty());
}

void TestStartupFlows::failuresThenSuccess()
{
    SimulatedServer sim;
    QVERIFY2(sim.server.start(scenario("9.00.3042.00", {})), qPrintable(sim.server.error()));
    const QString server = QStringLiteral("127.0.0.1,%1").arg(sim.server.port());

    AppState app;
    app.Messages = m_messages;
    DesktopStartup steps;
    // Two wrong passwords and one unknown user fail, then the fourth attempt succeeds and closes
    // the dialog.
    driveLogin({Attempt{server, "sa", "wrong1"}, Attempt{server, "sa", "wrong2"},
                Attempt{server, "nobody", Password}, Attempt{server, "sa", Password}},
               nullptr);
    QVERIFY(RunStartup(app, steps));
    const QList<ScriptedMessages::Message> shown = m_messages->messages();
    // Each failed attempt gives one error message and the successful one gives none: 3 failures, 3
    // messages.
    QCOMPARE(shown.size(), 3);
    for (const ScriptedMessages::Message &message : shown) {
        QCOMPARE(message.kind, MessageKind::Error);
        const QString &text = message.text;
        // QStringList::value returns an empty string for a missing line, so a one-line message
        // fails the comparison instead of reading out of range.
        const QStringList lines = text.split(u'\n');
        QCOMPARE(lines.value(0), QStringLiteral("输入数据库用户名或密码有误, 请重新输入!"));
        // The second line is the server's own reason.
        QVERIFY2(lines.value(1).contains(QStringLiteral("sa")) ||
                     lines.value(1).contains(QStringLiteral("nobody")),
                 qPrintable(text));
    }
    const frmSQLLogin &dialog = *steps.loginDialog();
    QVERIFY(dialog.bSuccess);
    QCOMPARE(dialog.cServer, server);
    QCOMPARE(dialog.cUser, QStringLiteral("sa"));
    QCOMPARE(dialog.cPwd, Password);
    QCOMPARE(dialog.cDBName, QStringLiteral("master"));
    // Only the prefix up to "Pwd=" is compared, so the password's spelling in the string is left
    // unchecked.
    QVERIFY(dialog.ConnSqlResult().startsWith(
        QStringLiteral("Provider=SQLOLEDB;Server=%1;Database=master;Uid=sa;Pwd=").arg(server)));
}

void TestStartupFlows::cancelAfterFailureKeepsPresets()
{
    // No simulator is started, so the first attempt against port 1 fails and gives exactly one
    // message before the cancel.
    writeIni("[Login]\nServer=127.0.0.1,1\nSa=admin\nPwd=preset\n");
    AppState app;
    app.Messages = m_messages;
    DesktopStartup steps;
    driveLogin({Attempt{"127.0.0.1,1", "other", "typed"}, Attempt{{}, {}, {}, true}}, nullptr);
    QVERIFY(!RunStartup(app, steps));
    QCOMPARE(app.LastError, QString());
    QCOMPARE(m_messages->shown().size(), 1);
    const frmSQLLogin &dialog = *steps.loginDialog();
    QVERIFY(!dialog.bSuccess);
    // The dialog still holds the Config.INI presets, not the typed "other"/"typed", so a failed
    // attempt does not overwrite the stored values.
    QCOMPARE(dialog.cServer, QStringLiteral("127.0.0.1,1"));
    QCOMPARE(dialog.cUser, QStringLiteral("admin"));
    QCOMPARE(dialog.cPwd, QStringLiteral("preset"));
}

void TestStartupFlows::emptyPassword()
{
    SimulatedServer sim;
    // The login "sa" is given an empty password, and the attempt below types "" to clear the
    // password box.
    QVERIFY2(sim.server.start(withLogin(QString(), {})), qPrintable(sim.server.error()));
    const QString server = QStringLiteral("127.0.0.1,%1").arg(sim.server.port());
    AppState app;
    app.Messages = m_messages;
    DesktopStartup steps;
    driveLogin({Attempt{server, "sa", ""}}, nullptr);
    QVERIFY(RunStartup(app, steps));
    // QString compares null and empty strings as equal, so this passes whether the stored password
    // is null or empty.
    QCOMPARE(app.LoginPassword, QString());
    // An empty password leaves nothing between "Pwd=" and the closing semicolon.
    QVERIFY(steps.loginDialog()->ConnSqlResult().endsWith(QStringLiteral("Uid=sa;Pwd=;")));
    QVERIFY(m_messages->shown().isEmpty());
}

void TestStartupFlows::secondInstanceRefused()
{
    SingleInstance first(QStringLiteral("kuanbao"));
    // This object takes the lock first in the test's run directory, so RunStartup must find
    // another instance.
    QVERIFY(!first.anotherInstanceRunning());

    AppState app;
    app.Messages = m_messages;
    DesktopStartup steps;
    // No driveLogin is queued here, because the refusal comes before any dialog is made, as the
    // null loginDialog shows.
    QVERIFY(!RunStartup(app, steps));
    QCOMPARE(app.LastError, QStringLiteral("您的计算机上已经运行了此程序"));
    QVERIFY(!steps.loginDialog()); // no login is attempted
}

void TestStartupFlows::damagedConfigurationDatabaseRaises()
{
    SimulatedServer sim;
    QVERIFY2(sim.server.start(scenario("9.00.3042.00", {})), qPrintable(sim.server.error()));
    writeIni(QStringLiteral("[Login]\nServer=127.0.0.1,%1\nSa=sa\nPwd=%2\n")
                 .arg(sim.server.port())
                 .arg(Password)
                 .toUtf8());
    QFile mdb(m_dir->filePath(QStringLiteral("Config.mdb")));
    QVERIFY(mdb.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' form a file that is present but is not a readable database.
    mdb.write(QByteArray(4096, 'x'));
    mdb.close();

    AppState app;
    app.Messages = m_messages;
    DesktopStartup steps;
    // The Config.INI presets point at the simulator, so the login succeeds and start-up goes on to
    // open Config.mdb.
    driveLogin({Attempt{}}, nullptr);
    // Not trapped by start-up: the program shows it and ends.
    QVERIFY_THROWS_EXCEPTION(DbError, RunStartup(app, steps));
}

// The generated main creates the application object that qApp, the timers and the dialogs rely on.
QTEST_MAIN(TestStartupFlows)
#include "tst_startupflows.moc"
