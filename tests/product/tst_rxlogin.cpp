// The members of the product login class around its login procedures: the
// password rule, the test for unsupported product versions, the hand-out of
// the stored login component and its system database object, the
// connection copy, the shut-down, and the one process-wide instance.
#include "product/clsrxlogin.h"
#include "productfixture.h"

#include <QTest>
#include <stdexcept>

using namespace producttest;

namespace {

// Runs the start-up login (administrator mode) against the installation;
// its connection does not open, which does not matter here.
bool administratorLogin(clsRXLogin &login)
{
    login.setMessageBox(std::make_shared<ScriptedMessages>());
    login.setRegistry(registryWith({}));
    login.setAdmin(true);
    login.setOperator(false);
    QString sub, account, year, user, password, date, server;
    return login.Regedit(sub, account, year, user, password, date, server);
}

// A registry that records the keys asked for, and fails on one of them.
class RecordingRegistry : public Registry
{
public:
    QStringList present;
    QString failing;
    mutable QStringList asked;

    bool keyExists(const QString &keyPath) const override
    {
        asked.append(keyPath);
        if (keyPath == failing)
            throw std::runtime_error("registry unavailable");
        return present.contains(keyPath);
    }
    std::optional<QByteArray> value(const QString &, const QString &) const override
    {
        return std::nullopt;
    }
};

const QStringList VersionKeys = {
    QStringLiteral("SOFTWARE\\青禾软件\\青禾ERP-W9\\8.61.000\\"),
    QStringLiteral("SOFTWARE\\青禾软件\\青禾ERP-W9V10.0\\8.10.000\\"),
    QStringLiteral("SOFTWARE\\青禾软件\\青禾软件\\青禾W9V10.1\\8.10.000\\"),
    QStringLiteral("SOFTWARE\\青禾软件\\青禾W9V10.0\\"),
    QStringLiteral("SOFTWARE\\青禾软件\\青禾W9V10.1\\"),
};

} // namespace

class TestRXLogin : public QObject
{
    Q_OBJECT

private slots:
    void freshInstance();
    void passwordOfTwoQuotes_data();
    void passwordOfTwoQuotes();
    void unsupportedVersions_data();
    void unsupportedVersions();
    void unsupportedVersionsInMemoryRegistry_data();
    void unsupportedVersionsInMemoryRegistry();
    void loginComponentHandedOut_data();
    void loginComponentHandedOut();
    void systemDatabaseObject();
    void connectionCopy();
    void shutDown();
    void oneProcessWideInstance();
};

void TestRXLogin::freshInstance()
{
    clsRXLogin login;
    QVERIFY(!login.Success());
    QVERIFY(!login.Install());
    QVERIFY(!login.Admin());
    QCOMPARE(login.Version(), QString());
    QCOMPARE(login.DBPwd(), QString());
    QVERIFY(!login.oLogin());
    QVERIFY(!login.oZoZorirudb());
    QVERIFY_THROWS_EXCEPTION(AutomationError, login.SQLConn());
    login.setAdmin(true);
    QVERIFY(login.Admin());
}

void TestRXLogin::passwordOfTwoQuotes_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("handedOut");

    QTest::newRow("two quotes") << "''"
                                << "";
    QTest::newRow("one quote") << "'"
                               << "'";
    QTest::newRow("three quotes") << "'''"
                                  << "'''";
    QTest::newRow("two quotes in blanks") << " '' "
                                          << " '' ";
    QTest::newRow("two double quotes") << "\"\""
                                       << "\"\"";
    QTest::newRow("ordinary") << "Secret1"
                              << "Secret1";
}

void TestRXLogin::passwordOfTwoQuotes()
{
    QFETCH(QString, stored);
    QFETCH(QString, handedOut);

    // The framework login stores its password unchanged.
    Installation product;
    product.installW9();
    product.login->setProperty("SysPassword", stored);
    clsRXLogin login;
    login.setMessageBox(std::make_shared<ScriptedMessages>());
    login.setRegistry(registryWith({}));
    login.RegeditW9();
    QCOMPARE(login.DBPwd(), handedOut);
    QCOMPARE(login.DBPwd(), handedOut);
}

void TestRXLogin::unsupportedVersions_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<bool>("installed");

    QTest::newRow("none") << QStringList() << QString() << false;
    for (qsizetype i = 0; i < VersionKeys.size(); ++i)
        QTest::addRow("key %d only", int(i + 1))
            << QStringList{VersionKeys.at(i)} << QString() << true;
    QTest::newRow("first and last")
        << QStringList{VersionKeys.first(), VersionKeys.last()} << QString() << true;
    QTest::newRow("registry fails on the third key") << QStringList() << VersionKeys.at(2) << true;
    QTest::newRow("an unrelated product key")
        << QStringList{"SOFTWARE\\青禾软件\\青禾W9V11.0\\"} << QString() << false;
}

void TestRXLogin::unsupportedVersions()
{
    QFETCH(QStringList, present);
    QFETCH(QString, failing);
    QFETCH(bool, installed);

    auto registry = std::make_shared<RecordingRegistry>();
    registry->present = present;
    registry->failing = failing;
    clsRXLogin login;
    login.setRegistry(registry);
    QCOMPARE(login.SpeLogin(), installed);
    // All five keys are tested, in order, even after a hit or a failure.
    QCOMPARE(registry->asked, VersionKeys);
}

void TestRXLogin::unsupportedVersionsInMemoryRegistry_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("installed");

    QTest::newRow("fifth key, other letter case") << "software\\青禾软件\\青禾w9v10.1" << true;
    QTest::newRow("a sub-key of the fourth") << "SOFTWARE\\青禾软件\\青禾W9V10.0\\8.10.000" << true;
    QTest::newRow("only the vendor key") << "SOFTWARE\\青禾软件" << false;
}

void TestRXLogin::unsupportedVersionsInMemoryRegistry()
{
    QFETCH(QString, key);
    QFETCH(bool, installed);

    clsRXLogin login;
    login.setRegistry(registryWith({key}));
    QCOMPARE(login.SpeLogin(), installed);
}

void TestRXLogin::loginComponentHandedOut_data()
{
    QTest::addColumn<QStringList>("creatable");
    QTest::addColumn<bool>("r2Broken");
    QTest::addColumn<bool>("handedOut");

    QTest::newRow("neither older component") << QStringList() << false << false;
    QTest::newRow("RXLoginSQL.Login") << QStringList{R2LoginClass} << false << true;
    QTest::newRow("W9Login.clsLogin") << QStringList{W9LoginClass} << false << true;
    QTest::newRow("RXLoginSQL.Login fails, W9Login.clsLogin")
        << QStringList{W9LoginClass} << true << true;
    QTest::newRow("RXLoginSQL.Login fails, nothing else") << QStringList() << true << false;
}

void TestRXLogin::loginComponentHandedOut()
{
    QFETCH(QStringList, creatable);
    QFETCH(bool, r2Broken);
    QFETCH(bool, handedOut);

    Installation product;
    product.installR5();
    clsRXLogin login;
    administratorLogin(login);
    // The machine now offers other classes than at the login.
    MachineAutomationClasses().clear();
    auto probe = std::make_shared<ScriptedComponent>(QStringLiteral("Probe"), product.log);
    for (const QString &progId : creatable)
        MachineAutomationClasses().add(progId, [probe] { return probe; });
    if (r2Broken)
        product.installBroken(R2LoginClass, AutomationError::failed());

    const AutomationRef handed = login.oLogin();
    if (handedOut)
        QCOMPARE(handed, AutomationRef(product.login));
    else
        QVERIFY(!handed);
}

void TestRXLogin::systemDatabaseObject()
{
    Installation product;
    product.installR5();
    clsRXLogin login;
    administratorLogin(login);
    QCOMPARE(login.oZoZorirudb(), AutomationRef(product.systemDb));

    product.login->setFailing("ZoZoriruDb", AutomationError::failed());
    QVERIFY(!login.oZoZorirudb());
    product.login->setProperty("ZoZoriruDb", QStringLiteral("not an object"));
    QVERIFY(!login.oZoZorirudb());
}

void TestRXLogin::connectionCopy()
{
    Installation product;
    product.installR5();
    clsRXLogin login;
    administratorLogin(login);
    const auto copy = login.SQLConn();
    QCOMPARE(
        copy->ConnectionString(),
        QStringLiteral("Provider=SQLOLEDB;Server=127.0.0.1,1;Database=ZOZoriru;Uid=SA;Pwd=sys;"));
    QCOMPARE(copy->State(), 0);
    QVERIFY(copy != login.SQLConn());
}

void TestRXLogin::shutDown()
{
    clsRXLogin login;
    login.ShutDown(); // nothing stored: nothing happens

    Installation product;
    product.installR5();
    administratorLogin(login);
    login.ShutDown();
    login.ShutDown();
    QCOMPARE(product.callsOf("Login").filter("ShutDown"), QStringList{"Login.ShutDown()"});

    // A failing ShutDown reaches the caller, and the component stays stored.
    administratorLogin(login);
    product.login->setFailing("ShutDown", AutomationError::failed());
    QVERIFY_THROWS_EXCEPTION(AutomationError, login.ShutDown());
    QCOMPARE(login.oLogin(), AutomationRef(product.login));
}

void TestRXLogin::oneProcessWideInstance()
{
    Installation product;
    product.installW9();
    clsRXLogin &login = RXLogin();
    administratorLogin(login);
    QCOMPARE(&RXLogin(), &login);
    QCOMPARE(RXLogin().Version(), QStringLiteral("W9"));
}

QTEST_GUILESS_MAIN(TestRXLogin)
#include "tst_rxlogin.moc"
