// The desktop start-up through the accounting product's login: a product
// login that delivers a server opens the main window without the login
// dialog; one that succeeds without a server shows its message and then the
// dialog.

#include "dbaccess/dberror.h"
#include "platform/programdir.h"
#include "product/clsrxlogin.h"
#include "productfixture.h"
#include "repairfixture.h"
#include "ui/desktopstartup.h"
#include "ui/frmmain.h"
#include "ui/programend.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <stdexcept>

using namespace producttest;

namespace {

// What the operator saw, in order: each message as "kind:text", and
// "dialog" when the login dialog opened.
using Events = std::shared_ptr<QStringList>;

// Watches for the login dialog until the start-up returns: records it, then
// logs in with the credentials, or cancels it when there are none.
class DialogWatch : public QObject
{
public:
    DialogWatch(Events events, const QString &server) : m_events(events), m_server(server)
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] { look(); });
        m_timer.start();
    }

private:
    void look()
    {
        auto *dialog = qobject_cast<frmSQLLogin *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        m_timer.stop();
        m_events->append(QStringLiteral("dialog"));
        if (m_server.isEmpty()) {
            QTest::mouseClick(dialog->findChild<QWidget *>(QStringLiteral("cmdCancel")),
                              Qt::LeftButton);
            return;
        }
        dialog->findChild<QLineEdit *>(QStringLiteral("txtServerName"))->setText(m_server);
        dialog->findChild<QLineEdit *>(QStringLiteral("txtUser"))->setText(QStringLiteral("sa"));
        dialog->findChild<QLineEdit *>(QStringLiteral("txtPwd"))->setText(repairtest::Password);
        QTest::mouseClick(dialog->findChild<QWidget *>(QStringLiteral("cmdConfirm")),
                          Qt::LeftButton);
    }

    Events m_events;
    QString m_server;
    QTimer m_timer;
};

const QString NoServerMessage =
    QStringLiteral("4:您当前登录账套年度可能是以前版本等原因不能正常登录，请重新选择！");

} // namespace

class TestProductLoginFlows : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void productLoginOpensMainWindow();
    void successWithoutServerThenDialog();
    void failuresWhileSessionOpens_data();
    void failuresWhileSessionOpens();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<repairtest::SimulatedServer> m_sim;
    Events m_events;
    AppState m_app;
    QString server() const { return QStringLiteral("127.0.0.1,%1").arg(m_sim->server.port()); }
};

void TestProductLoginFlows::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The lock of the single-instance check and the files beside the program.
    QDir(m_dir->path()).mkdir(QStringLiteral("run"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir->filePath(QStringLiteral("run"))));
    SetProgramDir(m_dir->path());

    m_sim = std::make_unique<repairtest::SimulatedServer>();
    QJsonArray databases = repairtest::familyDatabases({{"001", "示范账套"}});
    databases.append(repairtest::database(QStringLiteral("ZADUDO_001_2009"),
                                          {{QStringLiteral("state"), QStringLiteral("SUSPECT")}}));
    QVERIFY2(m_sim->server.start(repairtest::scenario("9.00.3042.00", databases,
                                                      {{"edition", "Standard Edition"}})),
             qPrintable(m_sim->server.error()));
    m_events = std::make_shared<QStringList>();
    m_app = AppState();
    m_app.Messages = std::make_shared<ScriptedMessages>(m_events);
    // The process-wide login shows its messages in the program's box.
    RXLogin().setMessageBox(nullptr);
}

void TestProductLoginFlows::cleanup()
{
    SetProgramDir({});
}

void TestProductLoginFlows::productLoginOpensMainWindow()
{
    Installation product;
    product.installR5();
    product.systemDb->setProperty("DbConnect", "Data Source=" + server() + ";User ID=sa;Password=" +
                                                   repairtest::Password + ";");
    DesktopStartup steps;
    DialogWatch watch(m_events, QString());
    // As the program starts: with no dialog, the main window is made while
    // the session opens on a thread of its own.
    const std::unique_ptr<frmMain> window = StartDesktop(m_app, steps);
    QVERIFY(window);
    QCOMPARE(*m_events, QStringList());
    QVERIFY(!steps.loginDialog());
    QVERIFY(!window->isVisible());
    // The whole session is there once the window is handed back.
    for (const auto &connection : {m_app.TempdbConn, m_app.MasterConn, m_app.SystemConn})
        QVERIFY(connection && connection->isOpen());

    SetProgramEndHandler([](int, const QString &description) { QFAIL(qPrintable(description)); });
    window->show();
    window->load();
    if (window->isRunning()) {
        QSignalSpy finished(window.get(), &frmMain::runFinished);
        QVERIFY(finished.wait(60000));
    }
    SetProgramEndHandler({});
    QCOMPARE(window->findChild<QLabel *>(QStringLiteral("labCaption"))->text(),
             QStringLiteral("库安宝 For R5 数据库版本：SQL Server 2005 SP2 标准版"));
    QCOMPARE(window->model().abnormalCount(), 1);
}

void TestProductLoginFlows::failuresWhileSessionOpens_data()
{
    QTest::addColumn<bool>("damagedConfig");
    QTest::addColumn<bool>("workFails");
    QTest::addColumn<QString>("raised");
    QTest::newRow("the session's failure") << true << false << "DbError";
    QTest::newRow("the caller's failure") << false << true << "runtime_error";
    QTest::newRow("both: the session's first") << true << true << "DbError";
    QTest::newRow("neither") << false << false << "";
}

// What runs beside the session (the program makes its main window there)
// runs on the calling thread, and either side's failure is raised only once
// both have ended.
void TestProductLoginFlows::failuresWhileSessionOpens()
{
    QFETCH(bool, damagedConfig);
    QFETCH(bool, workFails);
    QFETCH(QString, raised);
    if (damagedConfig) {
        QFile mdb(m_dir->filePath(QStringLiteral("Config.mdb")));
        QVERIFY(mdb.open(QIODevice::WriteOnly));
        mdb.write(QByteArray(4096, 'x'));
    }
    Installation product;
    product.installR5();
    product.systemDb->setProperty("DbConnect", "Data Source=" + server() + ";User ID=sa;Password=" +
                                                   repairtest::Password + ";");
    DesktopStartup steps;
    QThread *workThread = nullptr;
    bool workEnded = false;
    QString caught;
    try {
        RunStartup(m_app, steps, [&] {
            workThread = QThread::currentThread();
            if (workFails)
                throw std::runtime_error("window");
            workEnded = true;
        });
    } catch (const DbError &) {
        caught = QStringLiteral("DbError");
    } catch (const std::runtime_error &) {
        caught = QStringLiteral("runtime_error");
    }
    QCOMPARE(caught, raised);
    QCOMPARE(workThread, QThread::currentThread());
    QCOMPARE(workEnded, !workFails);
    // The session ran to its end (or its failure) before anything was
    // raised: no thread of it is left writing into the state.
    QVERIFY(m_app.TempdbConn && m_app.TempdbConn->isOpen());
    QVERIFY(m_app.MasterConn && m_app.MasterConn->isOpen());
    if (!damagedConfig) // the server's facts were read after the connections
        QCOMPARE(m_app.ServerVersion, QStringLiteral("SQL Server 2005 SP2 标准版"));
}

void TestProductLoginFlows::successWithoutServerThenDialog()
{
    // The product refuses business work to its administrator and names no
    // server: the login succeeds without one.
    Installation product;
    product.installR5();
    product.login->setProperty("sharestring", QStringLiteral("系统管理员不能进行业务处理"));
    product.login->setProperty("cServer", QString());
    product.systemDb->setProperty("DbConnect", QStringLiteral("Data Source=;Password=x;"));
    DesktopStartup steps;
    DialogWatch watch(m_events, server());
    QVERIFY(RunStartup(m_app, steps));
    QCOMPARE(*m_events, (QStringList{NoServerMessage, "dialog"}));
    QVERIFY(steps.loginDialog()->bSuccess);
    QCOMPARE(m_app.ServerName, server());
    QVERIFY2(m_app.MasterConn->isOpen(), qPrintable(m_app.LastError));
    // The product login named the family.
    QCOMPARE(m_app.ProductKind, QStringLiteral("R5"));
}

QTEST_MAIN(TestProductLoginFlows)
#include "tst_productloginflows.moc"
