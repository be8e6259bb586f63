// The product login procedures against scripted login components: every
// failure and its message, the administrator login of each product line,
// the retry, the credentials taken from the product's connection data, the
// database name, and the connection opened against the simulator.
#include "platform/computername.h"
#include "product/clsrxlogin.h"
#include "productfixture.h"
#include "repairfixture.h"

#include <functional>

using namespace producttest;

namespace {

// What a case plays: the installation and the registry of the machine, and
// the request flags.
struct Scene
{
    Installation product;
    QStringList registryKeys;
    bool admin = true;
    bool businessOperator = false;
};
using Setup = std::function<void(Scene &)>;

// What a login run left.
struct Outcome
{
    bool result = false;
    QStringList messages;
};

Outcome runRegedit(clsRXLogin &login, Scene &scene)
{
    auto messages = std::make_shared<ScriptedMessages>();
    login.setMessageBox(messages);
    login.setRegistry(registryWith(scene.registryKeys));
    login.setAdmin(scene.admin);
    login.setOperator(scene.businessOperator);
    QString sub, account, year, user, password, date, server;
    const bool result = login.Regedit(sub, account, year, user, password, date, server);
    return {result, messages->shown()};
}

Outcome runRegeditW9(clsRXLogin &login, Scene &scene)
{
    auto messages = std::make_shared<ScriptedMessages>();
    login.setMessageBox(messages);
    login.setRegistry(registryWith(scene.registryKeys));
    login.setAdmin(scene.admin);
    login.setOperator(scene.businessOperator);
    const bool result = login.RegeditW9();
    return {result, messages->shown()};
}

// True when the calls appear in the log in this order (other calls between
// them allowed).
bool inOrder(const QStringList &log, const QStringList &calls)
{
    qsizetype at = 0;
    for (const QString &call : calls) {
        at = log.indexOf(call, at);
        if (at < 0)
            return false;
        ++at;
    }
    return true;
}

QString noAccessInstallation()
{
    return QStringLiteral("4:请检查青禾软件系统安装是否正常，是否能正常登录及使用！");
}

// The simulated server with the product's system database and one account
// database, and the login "sa" with the given password.
QByteArray productServer(const QString &password = repairtest::Password)
{
    QJsonArray databases = repairtest::familyDatabases({{"001", "示例账套"}});
    databases.append(repairtest::database(QStringLiteral("ZADUDO_001_2009")));
    QJsonObject root;
    root.insert(QStringLiteral("version"), QStringLiteral("9.00.3042.00"));
    root.insert(QStringLiteral("language"), QStringLiteral("zh-CN"));
    root.insert(QStringLiteral("logins"),
                QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("sa")},
                                       {QStringLiteral("password"), password},
                                       {QStringLiteral("sysadmin"), true}}});
    root.insert(QStringLiteral("databases"), databases);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QString dataSource(const SimServer &sim)
{
    return QStringLiteral("127.0.0.1,%1").arg(sim.port());
}

} // namespace

Q_DECLARE_METATYPE(Setup)

class TestRegedit : public QObject
{
    Q_OBJECT

private slots:
    void failures_data();
    void failures();
    void administratorPaths_data();
    void administratorPaths();
    void failedAdministratorLoginRetriedAsAdmin();
    void retryAfterAccountOpened_data();
    void retryAfterAccountOpened();
    void credentials_data();
    void credentials();
    void serverKeptFromEarlierLogin();
    void credentialsW9_data();
    void credentialsW9();
    void databaseName_data();
    void databaseName();
    void connection_data();
    void connection();
    void businessOperatorArgumentsWrittenBack();
    void regeditW9_data();
    void regeditW9();
};

void TestRegedit::failures_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("install");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("calls");    // must appear, in this order
    QTest::addColumn<QStringList>("notCalls"); // must not appear

    const auto operatorMode = [](Scene &scene) { scene.admin = false; };

    QTest::newRow("no login component") << Setup([](Scene &) {}) << false << false << false << ""
                                        << QStringList() << QStringList() << QStringList();
    QTest::newRow("W9Login.clsLogin gives 91") << Setup([](Scene &s) {
        s.product.installBroken(W9LoginClass, AutomationError::noObject());
    }) << false << false << false << "R5" << QStringList{noAccessInstallation()}
                                               << QStringList() << QStringList();
    QTest::newRow("W9Login.clsLogin automation error, no RXLoginSQL.Login")
        << Setup([](Scene &s) { s.product.installBroken(W9LoginClass, AutomationError::failed()); })
        << false << false << false << "" << QStringList() << QStringList() << QStringList();
    QTest::newRow("unsupported version, R5 line")
        << Setup([](Scene &s) {
               s.product.installR5();
               s.registryKeys = {UnsupportedVersionKey};
           })
        << false << false << false << "R5" << QStringList() << QStringList()
        << QStringList{"Login.Login(AA, , , admin, , , " + ComputerName() + ")"};
    QTest::newRow("unsupported version, W9 line") << Setup([=](Scene &s) {
        s.product.installW9();
        s.registryKeys = {UnsupportedVersionKey};
        operatorMode(s);
    }) << false << false << false << "W9" << QStringList()
                                                  << QStringList()
                                                  << QStringList{"Framework.login_2(DP)"};
    QTest::newRow("framework component, administrator mode")
        << Setup([](Scene &s) { s.product.installW9(); }) << false << false << false << "W9"
        << QStringList() << QStringList() << QStringList{"Framework.login_2(DP)"};
    QTest::newRow("login_2 returns false") << Setup([=](Scene &s) {
        s.product.installW9();
        operatorMode(s);
        s.product.framework->setMethod("login_2", [](auto &) { return false; });
        s.product.framework->setProperty("ErrDescript", QStringLiteral("口令不正确"));
    }) << false << false << false << "W9" << QStringList{"4:口令不正确登录错误"}
                                           << QStringList{"Framework.login_2(DP)"}
                                           << QStringList{"Login.ConstructLogin(TOKEN-1)"};
    QTest::newRow("login_2 fails") << Setup([=](Scene &s) {
        s.product.installW9();
        operatorMode(s);
        s.product.framework->setFailing("login_2", AutomationError::failed());
        s.product.framework->setProperty("ErrDescript", QStringLiteral("服务未启动"));
    }) << false << false << false << "W9"
                                   << QStringList{"4:服务未启动登录错误"} << QStringList()
                                   << QStringList{"Login.ConstructLogin(TOKEN-1)"};
    QTest::newRow("W9Login.clsLogin missing behind the framework component")
        << Setup([=](Scene &s) {
               s.product.install({FrameworkLoginClass, DatabaseKitClass});
               operatorMode(s);
           })
        << false << false << false << "W9" << QStringList{noAccessInstallation()}
        << QStringList{"Framework.login_2(DP)"} << QStringList();
    QTest::newRow("ConstructLogin fails with a message")
        << Setup([=](Scene &s) {
               s.product.installW9();
               operatorMode(s);
               s.product.login->setMethod("ConstructLogin", [](auto &) { return false; });
               s.product.login->setProperty("sharestring", QStringLiteral("操作员已被锁定"));
               s.product.login->setProperty("LogState", 7);
           })
        << false << false << false << "W9" << QStringList{"4:操作员已被锁定错误号： 7"}
        << QStringList{"Login.ClearError()", "Login.ConstructLogin(TOKEN-1)", "Login.ClearError()"}
        << QStringList{"Kit.OpenDatabase"};
    QTest::newRow("ConstructLogin fails without a message")
        << Setup([=](Scene &s) {
               s.product.installW9();
               operatorMode(s);
               s.product.login->setFailing("ConstructLogin", AutomationError::failed());
           })
        << false << false << false << "W9" << QStringList()
        << QStringList{"Login.ConstructLogin(TOKEN-1)", "Login.ClearError()"}
        << QStringList{"Kit.OpenDatabase"};
    QTest::newRow("LogState 100") << Setup([](Scene &s) {
        s.product.installR5();
        s.product.login->setProperty("LogState", 100);
    }) << false << false << true << "R5"
                                  << QStringList()
                                  << QStringList{"Login.LogState", "Login.ClearError()"}
                                  << QStringList{"Kit.OpenDatabase"};
    QTest::newRow("LogState unreadable") << Setup([](Scene &s) {
        s.product.installR5();
        s.product.login->removeMember("LogState");
    }) << false << false << true << "R5" << QStringList()
                                         << QStringList{"Login.LogState", "Login.ClearError()"}
                                         << QStringList{"Kit.OpenDatabase"};
    QTest::newRow("operator not a supervisor, R5 line")
        << Setup([=](Scene &s) {
               s.product.installR5();
               operatorMode(s);
               s.product.login->setProperty("IsAdmin", false);
           })
        << false << false << true << "R5"
        << QStringList{"1:请以账套主管身份登录或尝试产品中是否能正常登录!"}
        << QStringList{"Login.IsAdmin"} << QStringList{"Kit.OpenDatabase"};
    QTest::newRow("operator not a supervisor, IsAdmin unreadable")
        << Setup([=](Scene &s) {
               s.product.installR2();
               operatorMode(s);
               s.product.login->removeMember("IsAdmin");
           })
        << false << false << true << "R2"
        << QStringList{"1:请以账套主管身份登录或尝试产品中是否能正常登录!"}
        << QStringList{"Login.IsAdmin"} << QStringList{"Kit.OpenDatabase"};
    QTest::newRow("operator not a supervisor, W9 line is not asked") << Setup([=](Scene &s) {
        s.product.installW9();
        operatorMode(s);
        s.product.login->setProperty("IsAdmin", false);
    }) << false << false << true << "W9" << QStringList() << QStringList{"Kit.OpenDatabase(<rx>)"}
                                                                     << QStringList();
    QTest::newRow("business-operator request is not asked") << Setup([=](Scene &s) {
        s.product.installR5();
        operatorMode(s);
        s.businessOperator = true;
        s.product.login->setProperty("IsAdmin", false);
    }) << false << false << true << "R5" << QStringList() << QStringList{"Kit.OpenDatabase(<rx>)"}
                                                            << QStringList();
    QTest::newRow("connection does not open")
        << Setup([](Scene &s) { s.product.installR5(); }) << false << false << true << "R5"
        << QStringList() << QStringList{"ZoZoriruDb.DbConnect", "Login.sharestring"}
        << QStringList();
    QTest::newRow("connection does not open, administrator refused business work")
        << Setup([](Scene &s) {
               s.product.installR5();
               s.product.login->setProperty("sharestring",
                                            QStringLiteral("系统管理员不能进行业务处理"));
           })
        << true << true << true << "R5" << QStringList() << QStringList{"Login.sharestring"}
        << QStringList{"Login.cSubname"};
    QTest::newRow("connection does not open, sharestring unreadable")
        << Setup([](Scene &s) {
               s.product.installR5();
               s.product.login->removeMember("sharestring");
           })
        << true << true << true << "R5" << QStringList() << QStringList{"Login.sharestring"}
        << QStringList{"Login.cSubname"};
    QTest::newRow("connection does not open, another sharestring") << Setup([](Scene &s) {
        s.product.installR5();
        s.product.login->setProperty("sharestring", QStringLiteral("系统管理员不能进行业务处理。"));
    }) << false << false << true << "R5" << QStringList() << QStringList{"Login.sharestring"}
                                                                   << QStringList();
}

void TestRegedit::failures()
{
    QFETCH(Setup, setup);
    QFETCH(bool, result);
    QFETCH(bool, success);
    QFETCH(bool, install);
    QFETCH(QString, version);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, notCalls);

    Scene scene;
    // The kit is opened on RxDbName; the log shows it as <rx>.
    scene.product.login->setProperty("RxDbName", QStringLiteral("<rx>"));
    setup(scene);
    clsRXLogin login;
    const Outcome outcome = runRegedit(login, scene);

    QCOMPARE(outcome.result, result);
    QCOMPARE(login.Success(), success);
    QCOMPARE(login.Install(), install);
    QCOMPARE(login.Version(), version);
    QCOMPARE(outcome.messages, messages);
    QVERIFY2(inOrder(*scene.product.log, calls), qPrintable(scene.product.log->join('\n')));
    for (const QString &call : notCalls) {
        for (const QString &entry : *scene.product.log)
            QVERIFY2(!entry.startsWith(call), qPrintable(entry));
    }
}

void TestRegedit::administratorPaths_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("notCalled");

    QTest::newRow("W9 installation")
        << "W9" << false << "W9" << QStringList{} << "Framework.login_2";
    QTest::newRow("R5 installation")
        << "R5" << true << "R5"
        << QStringList{"Login.Login(AA, , , admin, , , " + ComputerName() + ")",
                       "ZoZoriruDb.DbConnect"}
        << "Login.LoginAs";
    QTest::newRow("R2 installation")
        << "R2" << true << "R2" << QStringList{"Login.LoginAs(DP)", "ZoZoriruDb.DbConnect"}
        << "Login.Login(";
    QTest::newRow("no installation") << "" << false << "" << QStringList{} << "";
}

void TestRegedit::administratorPaths()
{
    QFETCH(QString, line);
    QFETCH(bool, result);
    QFETCH(QString, version);
    QFETCH(QStringList, calls);
    QFETCH(QString, notCalled);

    SimServer sim;
    QVERIFY2(sim.start(productServer()), qPrintable(sim.error()));
    Scene scene;
    scene.product.systemDb->setProperty(
        "DbConnect", "Provider=SQLOLEDB.1;Password=Secret1;Persist Security Info=True;"
                     "User ID=sa;Initial Catalog=ZOZoriru;Data Source=" +
                         dataSource(sim) + ";");
    if (line == QLatin1String("W9"))
        scene.product.installW9();
    else if (line == QLatin1String("R5"))
        scene.product.installR5();
    else if (line == QLatin1String("R2"))
        scene.product.installR2();

    clsRXLogin login;
    const Outcome outcome = runRegedit(login, scene);
    QCOMPARE(outcome.result, result);
    QCOMPARE(login.Success(), result);
    QCOMPARE(login.Version(), version);
    QCOMPARE(outcome.messages, QStringList());
    QVERIFY2(inOrder(*scene.product.log, calls), qPrintable(scene.product.log->join('\n')));
    if (!notCalled.isEmpty()) {
        for (const QString &entry : *scene.product.log)
            QVERIFY2(!entry.startsWith(notCalled), qPrintable(entry));
    }
    if (result) {
        QCOMPARE(login.DBName(), QStringLiteral("ZOZoriru"));
        QCOMPARE(login.Server(), dataSource(sim));
        QCOMPARE(login.DBUser(), QStringLiteral("SA"));
        QCOMPARE(login.DBPwd(), repairtest::Password);
    }
}

void TestRegedit::failedAdministratorLoginRetriedAsAdmin()
{
    // The R5 administrator login fails; the component's current login
    // object is renamed "Admin" and the login repeated with "DP" only.
    Scene scene;
    scene.product.installR5();
    auto current =
        std::make_shared<ScriptedComponent>(QStringLiteral("Current"), scene.product.log);
    current->setProperty("cUsername", QStringLiteral("demo"));
    scene.product.login->setMethod("Login", [current](QList<AutomationValue> &arguments) {
        if (arguments.isEmpty())
            return AutomationValue(AutomationRef(current));
        if (arguments.size() == 7)
            throw AutomationError::failed();
        return AutomationValue(true);
    });
    clsRXLogin login;
    const Outcome outcome = runRegedit(login, scene);

    QVERIFY(!outcome.result);
    QCOMPARE(outcome.messages, QStringList());
    QCOMPARE(current->property("cUsername").toText(), QStringLiteral("Admin"));
    QVERIFY2(inOrder(*scene.product.log,
                     {"Login.Login(AA, , , admin, , , " + ComputerName() + ")", "Login.Login",
                      "Current.cUsername=Admin", "Login.Login(DP)", "Login.LogState"}),
             qPrintable(scene.product.log->join('\n')));
    QVERIFY(login.Install());
}

void TestRegedit::retryAfterAccountOpened_data()
{
    QTest::addColumn<bool>("admin");
    QTest::addColumn<bool>("unreadable");

    QTest::newRow("administrator mode, an account opened") << true << false;
    QTest::newRow("operator mode, account name unreadable") << false << true;
}

void TestRegedit::retryAfterAccountOpened()
{
    QFETCH(bool, admin);
    QFETCH(bool, unreadable);

    SimServer sim;
    QVERIFY2(sim.start(productServer()), qPrintable(sim.error()));
    Scene scene;
    scene.admin = admin;
    scene.product.installR5();
    const QString connection =
        "Data Source=" + dataSource(sim) + ";User ID=sa;Password=" + repairtest::Password + ";";
    scene.product.systemDb->setProperty("DbConnect", connection);
    scene.product.login->setProperty("RxDbName", connection);
    // The component reports an account on the first round only.
    int rounds = 0;
    scene.product.login->setMethod("cAccName", [&rounds, unreadable](auto &) {
        if (++rounds > 1)
            return AutomationValue(QString());
        if (unreadable)
            throw AutomationError::noMember();
        return AutomationValue(QStringLiteral("示例账套"));
    });
    clsRXLogin login;
    const Outcome outcome = runRegedit(login, scene);

    QVERIFY(outcome.result);
    QCOMPARE(outcome.messages, QStringList{"1:登录失败：必须以系统管理员身份登录!"});
    QCOMPARE(scene.product.creations.value(W9LoginClass), 2);
    QCOMPARE(scene.product.creations.value(FrameworkLoginClass), 0);
    QCOMPARE(scene.product.callsOf("Login").filter("Login.Login(").size(), 2);
    QCOMPARE(login.Version(), QStringLiteral("R5"));
}

void TestRegedit::credentials_data()
{
    QTest::addColumn<bool>("admin");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("sysPassword"); // "<unreadable>": the member is missing
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("server");

    const QString cServer = QStringLiteral("127.0.0.1,1");
    QTest::newRow("upper-case keys") << true << "DATA SOURCE=(Local),1;USER ID=sa;PASSWORD=PwX;"
                                     << ""
                                     << "PwX"
                                     << "(Local),1";
    QTest::newRow("lower-case keys, values keep their case")
        << true << "data source=(local),1;user id=sa;password=MiXed;"
        << ""
        << "MiXed"
        << "(local),1";
    QTest::newRow("mixed-case keys") << false
                                     << "Persist Security Info=True;Data Source=.,1;"
                                        "User Id=sa;PassWord=p@ss;Initial Catalog=x;"
                                     << ""
                                     << "p@ss"
                                     << ".,1";
    QTest::newRow("blanks around the values")
        << true << "Data Source=  127.0.0.1,1 ;Password=  a b  ;"
        << ""
        << "a b"
        << "127.0.0.1,1";
    QTest::newRow("password without closing ;") << true << "Data Source=127.0.0.1,1;Password=abc"
                                                << ""
                                                << ""
                                                << "127.0.0.1,1";
    QTest::newRow("password without closing ;, SysPassword")
        << true << "Data Source=127.0.0.1,1;Password=abc"
        << "sys!"
        << "sys!"
        << "127.0.0.1,1";
    QTest::newRow("no password entry") << true << "Data Source=127.0.0.1,1;User ID=sa;"
                                       << ""
                                       << ""
                                       << "127.0.0.1,1";
    QTest::newRow("two quotes") << true << "Data Source=127.0.0.1,1;Password='';"
                                << ""
                                << ""
                                << "127.0.0.1,1";
    QTest::newRow("two quotes in double quotes")
        << true << "Data Source=127.0.0.1,1;Password=\"''\";"
        << ""
        << ""
        << "127.0.0.1,1";
    QTest::newRow("one quote kept") << true << "Data Source=127.0.0.1,1;Password=';"
                                    << ""
                                    << "'"
                                    << "127.0.0.1,1";
    QTest::newRow("three quotes kept") << true << "Data Source=127.0.0.1,1;Password=''';"
                                       << ""
                                       << "'''"
                                       << "127.0.0.1,1";
    QTest::newRow("double quotes removed")
        << true << "Data Source=127.0.0.1,1;Password=\"se\"cret\";"
        << ""
        << "secret"
        << "127.0.0.1,1";
    QTest::newRow("SysPassword wins") << true << "Data Source=127.0.0.1,1;Password=abc;"
                                      << "Sys"
                                      << "Sys"
                                      << "127.0.0.1,1";
    QTest::newRow("SysPassword two quotes") << true << "Data Source=127.0.0.1,1;Password=abc;"
                                            << "''"
                                            << ""
                                            << "127.0.0.1,1";
    QTest::newRow("SysPassword keeps its double quotes")
        << true << "Data Source=127.0.0.1,1;Password=abc;"
        << "\"q\""
        << "\"q\""
        << "127.0.0.1,1";
    QTest::newRow("SysPassword unreadable") << true << "Data Source=127.0.0.1,1;Password=abc;"
                                            << "<unreadable>"
                                            << "abc"
                                            << "127.0.0.1,1";
    QTest::newRow("no data source: the component's server") << true << "User ID=sa;Password=abc;"
                                                            << ""
                                                            << "abc" << cServer;
    QTest::newRow("data source without closing ;") << true << "Password=abc;Data Source=.,9"
                                                   << ""
                                                   << "abc" << cServer;
    QTest::newRow("empty data source") << true << "Data Source=;Password=abc;"
                                       << ""
                                       << "abc" << cServer;
    QTest::newRow("operator mode reads RxDbName") << false << "Data Source=127.0.0.1,1;Password=rx;"
                                                  << ""
                                                  << "rx"
                                                  << "127.0.0.1,1";
    QTest::newRow("empty source") << true << ""
                                  << ""
                                  << "" << cServer;
}

void TestRegedit::credentials()
{
    QFETCH(bool, admin);
    QFETCH(QString, source);
    QFETCH(QString, sysPassword);
    QFETCH(QString, password);
    QFETCH(QString, server);

    Scene scene;
    scene.product.installR5();
    scene.admin = admin;
    scene.businessOperator = !admin;
    // The entry not meant for the mode would give other values.
    const QString decoy = QStringLiteral("Data Source=decoy,1;Password=decoy;");
    scene.product.systemDb->setProperty("DbConnect", admin ? source : decoy);
    scene.product.login->setProperty("RxDbName", admin ? decoy : source);
    if (sysPassword == QLatin1String("<unreadable>"))
        scene.product.login->removeMember("SysPassword");
    else
        scene.product.login->setProperty("SysPassword", sysPassword);
    clsRXLogin login;
    runRegedit(login, scene);

    QCOMPARE(login.DBPwd(), password);
    QCOMPARE(login.Server(), server);
    QCOMPARE(login.DBUser(), QStringLiteral("SA"));
    QCOMPARE(login.SQLConn()->ConnectionString(),
             SqlConnectionDescription(server, "ZOZoriru", "SA", password));
}

void TestRegedit::serverKeptFromEarlierLogin()
{
    // Connection data without a server entry leaves the server of the
    // previous login in place rather than taking the component's.
    Scene scene;
    scene.product.installR5();
    scene.product.systemDb->setProperty("DbConnect",
                                        QStringLiteral("Data Source=127.0.0.1,2;Password=a;"));
    clsRXLogin login;
    runRegedit(login, scene);
    QCOMPARE(login.Server(), QStringLiteral("127.0.0.1,2"));

    scene.product.systemDb->setProperty("DbConnect", QStringLiteral("Password=b;"));
    runRegedit(login, scene);
    QCOMPARE(login.Server(), QStringLiteral("127.0.0.1,2"));
    QCOMPARE(login.DBPwd(), QStringLiteral("b"));
}

void TestRegedit::credentialsW9_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("sysPassword");
    QTest::addColumn<QString>("password"); // in the connection and from DBPwd

    QTest::newRow("upper-case key") << "Data Source=x,1;PASSWORD=Abc;"
                                    << ""
                                    << "Abc";
    QTest::newRow("key in another case is not found") << "Data Source=x,1;Password=Abc;"
                                                      << ""
                                                      << "";
    QTest::newRow("double quotes kept") << "PASSWORD=\"q\";"
                                        << ""
                                        << "\"q\"";
    QTest::newRow("two quotes") << "PASSWORD='';"
                                << ""
                                << "";
    QTest::newRow("SysPassword wins") << "PASSWORD=abc;"
                                      << "sys"
                                      << "sys";
    QTest::newRow("SysPassword two quotes") << "PASSWORD=abc;"
                                            << "''"
                                            << "";
    QTest::newRow("without closing ;") << "PASSWORD=abc"
                                       << ""
                                       << "";
}

void TestRegedit::credentialsW9()
{
    QFETCH(QString, source);
    QFETCH(QString, sysPassword);
    QFETCH(QString, password);

    Scene scene;
    scene.product.installW9();
    scene.admin = false;
    scene.product.login->setProperty("RxDbName", source);
    scene.product.login->setProperty("SysPassword", sysPassword);
    clsRXLogin login;
    runRegeditW9(login, scene);

    // The server is always the component's; no entry of the text is read.
    QCOMPARE(login.Server(), QStringLiteral("127.0.0.1,1"));
    QCOMPARE(login.DBPwd(), password);
    QCOMPARE(login.SQLConn()->ConnectionString(),
             SqlConnectionDescription("127.0.0.1,1", "ZOZoriru", "SA", password));
}

void TestRegedit::databaseName_data()
{
    QTest::addColumn<bool>("w9");
    QTest::addColumn<QString>("account"); // "<unreadable>": the member is missing
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("name");

    const QString unreadable = QStringLiteral("<unreadable>");
    QTest::newRow("account and year") << false << "001"
                                      << "2009"
                                      << "ZAdudo_001_2009";
    QTest::newRow("no account, no year") << false << ""
                                         << ""
                                         << "ZOZoriru";
    QTest::newRow("no year") << false << "001"
                             << ""
                             << "ZOZoriru";
    QTest::newRow("no account") << false << ""
                                << "2009"
                                << "ZOZoriru";
    QTest::newRow("account unreadable") << false << unreadable << "2009"
                                        << "ZOZoriru";
    QTest::newRow("year unreadable") << false << "001" << unreadable << "ZOZoriru";
    QTest::newRow("W9: account and year") << true << "001"
                                          << "2009"
                                          << "ZAdudo_001_2009";
    QTest::newRow("W9: no year") << true << "001"
                                 << ""
                                 << "ZAdudo_001_";
    QTest::newRow("W9: no account") << true << ""
                                    << "2009"
                                    << "ZOZoriru";
    QTest::newRow("W9: account unreadable") << true << unreadable << "2009"
                                            << "ZOZoriru";
}

void TestRegedit::databaseName()
{
    QFETCH(bool, w9);
    QFETCH(QString, account);
    QFETCH(QString, year);
    QFETCH(QString, name);

    Scene scene;
    scene.admin = false;
    scene.businessOperator = true;
    if (w9)
        scene.product.installW9();
    else
        scene.product.installR5();
    const std::pair<const char *, QString> members[] = {{"cAcc_Id", account}, {"ciyear", year}};
    for (const auto &[member, value] : members) {
        if (value == QLatin1String("<unreadable>"))
            scene.product.login->removeMember(member);
        else
            scene.product.login->setProperty(member, value);
    }
    clsRXLogin login;
    if (w9)
        runRegeditW9(login, scene);
    else
        runRegedit(login, scene);
    QCOMPARE(login.DBName(), name);
    QVERIFY(login.SQLConn()->ConnectionString().contains(";Database=" + name + ";"));
}

void TestRegedit::connection_data()
{
    QTest::addColumn<bool>("admin");
    QTest::addColumn<QString>("serverPassword");
    QTest::addColumn<QString>("productPassword");
    QTest::addColumn<QString>("sysPassword");
    QTest::addColumn<bool>("opens");

    QTest::newRow("system database opens") << true << "Secret1"
                                           << "Secret1"
                                           << "" << true;
    QTest::newRow("account database opens") << false << "Secret1"
                                            << "Secret1"
                                            << "" << true;
    QTest::newRow("password with ; and braces, from SysPassword") << true << "p;w{x}} ="
                                                                  << "unused"
                                                                  << "p;w{x}} =" << true;
    QTest::newRow("wrong password") << true << "Secret1"
                                    << "Secret2"
                                    << "" << false;
    QTest::newRow("password the driver cannot carry") << true << "Secret1"
                                                      << "unused"
                                                      << "a};b" << false;
}

void TestRegedit::connection()
{
    QFETCH(bool, admin);
    QFETCH(QString, serverPassword);
    QFETCH(QString, productPassword);
    QFETCH(QString, sysPassword);
    QFETCH(bool, opens);

    SimServer sim;
    QVERIFY2(sim.start(productServer(serverPassword)), qPrintable(sim.error()));
    Scene scene;
    scene.admin = admin;
    scene.businessOperator = !admin;
    scene.product.installR5();
    const QString connection =
        "Data Source=" + dataSource(sim) + ";User ID=sa;Password=" + productPassword + ";";
    scene.product.systemDb->setProperty("DbConnect", connection);
    scene.product.login->setProperty("RxDbName", connection);
    scene.product.login->setProperty("SysPassword", sysPassword);
    if (!admin) {
        scene.product.login->setProperty("cAcc_Id", QStringLiteral("001"));
        scene.product.login->setProperty("ciyear", QStringLiteral("2009"));
        scene.product.login->setProperty("cAccName", QStringLiteral("示例账套"));
    }
    clsRXLogin login;
    const Outcome outcome = runRegedit(login, scene);

    const QString database = admin ? QStringLiteral("ZOZoriru") : QStringLiteral("ZAdudo_001_2009");
    QCOMPARE(outcome.result, opens);
    QCOMPARE(login.Success(), opens);
    QCOMPARE(outcome.messages, QStringList());
    QCOMPARE(login.DBName(), database);
    QCOMPARE(login.SQLConn()->ConnectionString(),
             SqlConnectionDescription(dataSource(sim), database, "SA",
                                      sysPassword.isEmpty() ? productPassword : sysPassword));
    // The account fields are taken over only with an opened connection.
    const QStringList fields{login.AccID(),  login.AccName(),  login.Year(),        login.Subname(),
                             login.UserId(), login.Username(), login.Userpassword()};
    if (opens) {
        QCOMPARE(fields, (QStringList{admin ? "" : "001", admin ? "" : "示例账套",
                                      admin ? "" : "2009", "AA", "admin", "admin", "op-secret"}));
    } else {
        QCOMPARE(fields, QStringList(7));
    }
}

void TestRegedit::businessOperatorArgumentsWrittenBack()
{
    // In business-operator mode the caller's seven texts go to the component
    // in order, and what it writes into them comes back.
    Scene scene;
    scene.product.installR5();
    scene.product.login->setMethod("Login", [](QList<AutomationValue> &arguments) {
        if (arguments.size() == 7)
            arguments[1] = QStringLiteral("002");
        return AutomationValue(true);
    });
    clsRXLogin login;
    login.setMessageBox(std::make_shared<ScriptedMessages>());
    login.setRegistry(registryWith({}));
    login.setAdmin(false);
    login.setOperator(true);
    QString sub, account = "001", year = "2010", user = "demo", password = "pw",
                 date = "2010-01-01", server = "srv";
    login.Regedit(sub, account, year, user, password, date, server);
    QCOMPARE(sub, QStringLiteral("DP"));
    QCOMPARE(account, QStringLiteral("002"));
    QVERIFY(scene.product.log->contains("Login.Login(DP, 001, 2010, demo, pw, 2010-01-01, srv)"));
}

void TestRegedit::regeditW9_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("frameworkCreations");

    QTest::newRow("no framework component")
        << Setup([](Scene &) {}) << false << QStringList{noAccessInstallation()} << 0;
    // Tested by number only, the failed creation counts as a creation; the
    // calls on the empty reference then fail, and so does the message.
    QTest::newRow("framework gives automation error: counts as created") << Setup([](Scene &s) {
        s.product.installBroken(FrameworkLoginClass, AutomationError::failed());
    }) << false << QStringList() << 1;
    QTest::newRow("login_2 false") << Setup([](Scene &s) {
        s.product.installW9();
        s.product.framework->setMethod("login_2", [](auto &) { return false; });
        s.product.framework->setProperty("ErrDescript", QStringLiteral("口令不正确"));
    }) << false << QStringList{"4:口令不正确登录错误"}
                                   << 1;
    QTest::newRow("W9Login.clsLogin missing")
        << Setup([](Scene &s) { s.product.install({FrameworkLoginClass}); }) << false
        << QStringList{noAccessInstallation()} << 1;
    QTest::newRow("ConstructLogin fails") << Setup([](Scene &s) {
        s.product.installW9();
        s.product.login->setMethod("ConstructLogin", [](auto &) { return false; });
        s.product.login->setProperty("sharestring", QStringLiteral("令牌失效"));
        s.product.login->setProperty("LogState", 3);
    }) << false << QStringList{"4:令牌失效错误号： 3"}
                                          << 1;
    QTest::newRow("not a supervisor, then a supervisor") << Setup([](Scene &s) {
        s.product.installW9();
        auto rounds = std::make_shared<int>(0);
        s.product.login->setMethod("IsAdmin", [rounds](auto &) { return ++*rounds > 1; });
    }) << false << QStringList{"1:登录失败：必须以账套主管身份登录!"}
                                                         << 2;
    QTest::newRow("connection does not open, administrator refused business work: no success")
        << Setup([](Scene &s) {
               s.product.installW9();
               s.product.login->setProperty("sharestring",
                                            QStringLiteral("系统管理员不能进行业务处理"));
           })
        << false << QStringList() << 1;
}

void TestRegedit::regeditW9()
{
    QFETCH(Setup, setup);
    QFETCH(bool, result);
    QFETCH(QStringList, messages);
    QFETCH(int, frameworkCreations);

    Scene scene;
    scene.admin = false;
    setup(scene);
    clsRXLogin login;
    const Outcome outcome = runRegeditW9(login, scene);
    QCOMPARE(outcome.result, result);
    QCOMPARE(login.Success(), result);
    QCOMPARE(outcome.messages, messages);
    QCOMPARE(scene.product.creations.value(FrameworkLoginClass), frameworkCreations);
    // The framework procedure names no product line.
    QCOMPARE(login.Version(), QString());
}

QTEST_GUILESS_MAIN(TestRegedit)
#include "tst_regedit.moc"
