// Start-up through the accounting product's login: a product login with a
// server skips the SQL Server login and names the product family; one that
// succeeds without a server shows its message and falls back to the SQL
// Server login; a failed one falls back silently.
#include "product/clsrxlogin.h"
#include "productfixture.h"
#include "repairfixture.h"
#include "startup/productlogin.h"
#include "startup/startup.h"

using namespace producttest;

namespace {

// The platform and the SQL Server login dialog as the desktop program
// provides them: the dialog here logs into the simulated server (or is
// closed) and records that it was shown.
class ScriptedSteps : public StartupSteps
{
public:
    bool anotherInstanceRunning() override { return false; }
    bool ProductLogin(AppState &app, QString &error) override { return ::ProductLogin(app, error); }
    bool SQLServerLogin(AppState &app, QString &error) override
    {
        ++sqlLogins;
        errorAtSqlLogin = error;
        messagesBeforeSqlLogin = messages ? messages->shown().size() : 0;
        if (server.isEmpty())
            return false;
        app.ServerName = server;
        app.LoginName = QStringLiteral("sa");
        app.LoginPassword = repairtest::Password;
        return true;
    }

    QString server; // empty: the dialog is closed
    std::shared_ptr<ScriptedMessages> messages;
    int sqlLogins = 0;
    QString errorAtSqlLogin;
    qsizetype messagesBeforeSqlLogin = -1;
};

const QString NoServerMessage =
    QStringLiteral("4:您当前登录账套年度可能是以前版本等原因不能正常登录，请重新选择！");

} // namespace

class TestProductLoginStartup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void loginWithServer();
    void successWithoutServer();
    void failedLoginFallsBackSilently_data();
    void failedLoginFallsBackSilently();
    void dialogClosedAfterFailedProductLogin();

private:
    std::unique_ptr<SimServer> m_sim;
    AppState m_app;
    std::shared_ptr<ScriptedMessages> m_messages;
    ScriptedSteps m_steps;
    QString dataSource() const { return QStringLiteral("127.0.0.1,%1").arg(m_sim->port()); }
};

void TestProductLoginStartup::init()
{
    m_sim = std::make_unique<SimServer>();
    QVERIFY2(m_sim->start(repairtest::scenario("9.00.3042.00",
                                               repairtest::familyDatabases({{"001", "示例账套"}}))),
             qPrintable(m_sim->error()));
    m_app = AppState();
    m_messages = std::make_shared<ScriptedMessages>();
    m_app.Messages = m_messages;
    m_steps = ScriptedSteps();
    m_steps.messages = m_messages;
    // The process-wide login takes the box of the start-up it runs in.
    RXLogin().setMessageBox(nullptr);
}

void TestProductLoginStartup::loginWithServer()
{
    Installation product;
    product.installR5();
    product.systemDb->setProperty("DbConnect", "Data Source=" + dataSource() +
                                                   ";User ID=sa;Password=" + repairtest::Password +
                                                   ";");

    QVERIFY(RunStartup(m_app, m_steps));
    QCOMPARE(m_steps.sqlLogins, 0);
    QCOMPARE(m_messages->shown(), QStringList());
    QCOMPARE(m_app.ServerName, dataSource());
    QCOMPARE(m_app.LoginName, QStringLiteral("SA"));
    QCOMPARE(m_app.LoginPassword, repairtest::Password);
    QVERIFY(m_app.AccountConn);
    QVERIFY(!m_app.AccountConn->isOpen());
    QVERIFY2(m_app.MasterConn->isOpen(), qPrintable(m_app.LastError));
    QCOMPARE(m_app.ProductKind, QStringLiteral("R5"));
    QCOMPARE(m_app.SystemDB, QStringLiteral("ZOZoriru"));
    QVERIFY(m_app.SystemConn->isOpen());
    // The product family came from the login: no lookup was sent.
    for (const QString &batch : m_sim->loggedBatches())
        QVERIFY2(!batch.contains(QLatin1String("where 1=1")), qPrintable(batch));
}

void TestProductLoginStartup::successWithoutServer()
{
    // The product refuses business work to its administrator, and its
    // connection data names no server: the login succeeds without one.
    Installation product;
    product.installR5();
    product.login->setProperty("sharestring", QStringLiteral("系统管理员不能进行业务处理"));
    product.login->setProperty("cServer", QString());
    product.systemDb->setProperty("DbConnect",
                                  QStringLiteral("Data Source=;User ID=sa;Password=x;"));
    m_steps.server = dataSource();

    QVERIFY(RunStartup(m_app, m_steps));
    QVERIFY(RXLogin().Success());
    QCOMPARE(m_messages->shown(), QStringList{NoServerMessage});
    // The message came first, then the SQL Server login.
    QCOMPARE(m_steps.messagesBeforeSqlLogin, 1);
    QCOMPARE(m_steps.sqlLogins, 1);
    QCOMPARE(m_app.ServerName, dataSource());
    QVERIFY2(m_app.MasterConn->isOpen(), qPrintable(m_app.LastError));
    QCOMPARE(m_app.ProductKind, QStringLiteral("R5"));
}

void TestProductLoginStartup::failedLoginFallsBackSilently_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("kind");

    // Without a product login the family is looked up: ZOZoriru gives "V".
    QTest::newRow("no product component") << ""
                                          << "V";
    // The W9 framework component does not log administrators in, but names
    // the family.
    QTest::newRow("W9 installation") << "W9"
                                     << "W9";
    QTest::newRow("login cancelled (LogState 100)") << "R5"
                                                    << "R5";
}

void TestProductLoginStartup::failedLoginFallsBackSilently()
{
    QFETCH(QString, line);
    QFETCH(QString, kind);

    Installation product;
    if (line == QLatin1String("W9"))
        product.installW9();
    else if (line == QLatin1String("R5"))
        product.installR5();
    product.login->setProperty("LogState", 100);
    m_steps.server = dataSource();

    QVERIFY(RunStartup(m_app, m_steps));
    QCOMPARE(m_messages->shown(), QStringList());
    QCOMPARE(m_steps.sqlLogins, 1);
    QCOMPARE(m_steps.errorAtSqlLogin, QString());
    QVERIFY(m_app.AccountConn);
    QCOMPARE(m_app.ServerName, dataSource());
    QCOMPARE(m_app.LoginName, QStringLiteral("sa"));
    QCOMPARE(m_app.ProductKind, kind);
}

void TestProductLoginStartup::dialogClosedAfterFailedProductLogin()
{
    // The product login's failure never reaches the final message.
    Installation product;
    product.installBroken(W9LoginClass, AutomationError::noObject());

    QVERIFY(!RunStartup(m_app, m_steps));
    QCOMPARE(m_steps.sqlLogins, 1);
    QCOMPARE(m_app.LastError, QString());
    // The product login's own message went through the start-up's box.
    QCOMPARE(m_messages->shown(),
             QStringList{"4:请检查青禾软件系统安装是否正常，是否能正常登录及使用！"});
}

QTEST_GUILESS_MAIN(TestProductLoginStartup)
#include "tst_productlogin.moc"
