// Connection strings and the failure paths of OpenSQLConn that need no server.

#include "dbaccess/dberror.h"
#include "dbaccess/sqlconn.h"

#include <QFile>
#include <QTest>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A loopback port that nothing listens on: bound by the kernel's choice and
// released again.
int closedLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        qFatal("cannot reserve a loopback port");
    ::close(fd);
    return ntohs(address.sin_port);
}

QString odbcString(const QString &serverPart, const QString &database, const QString &uid,
                   const QString &pwd)
{
    return QStringLiteral("DRIVER={FreeTDS};") + serverPart + QStringLiteral("DATABASE=") +
           database + QStringLiteral(";UID=") + uid + QStringLiteral(";PWD=") + pwd +
           QStringLiteral(";TDS_Version=7.1;ClientCharset=UTF-8;");
}

} // namespace

class TestSqlConn : public QObject
{
    Q_OBJECT
private slots:
    // First, while this process has made no connection yet.
    void driverLoadedAhead()
    {
        const auto driverMapped = [] {
            QFile maps(QStringLiteral("/proc/self/maps"));
            return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libtdsodbc");
        };
        QVERIFY(!driverMapped());
        PreloadSqlServerDriver();
        QVERIFY(driverMapped());
        PreloadSqlServerDriver(); // once is enough; a second call changes nothing
        QVERIFY(driverMapped());
    }

    void description_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected");
        QTest::newRow("values go in unchanged")
            << QStringLiteral("x;y")
            << QStringLiteral("Provider=SQLOLEDB;Server=.;Database=master;Uid=sa;Pwd=x;y;");
        QTest::newRow("empty password still ends in a semicolon")
            << QString()
            << QStringLiteral("Provider=SQLOLEDB;Server=.;Database=master;Uid=sa;Pwd=;");
    }
    void description()
    {
        QFETCH(QString, password);
        QFETCH(QString, expected);
        QCOMPARE(SqlConnectionDescription(QStringLiteral("."), QStringLiteral("master"),
                                          QStringLiteral("sa"), password),
                 expected);
    }

    void serverNames_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("expected"); // SERVER= and PORT= as written
        QTest::newRow("host") << QStringLiteral("10.0.0.5")
                              << QStringLiteral("SERVER=10.0.0.5;PORT=1433;");
        QTest::newRow("host name")
            << QStringLiteral("acct-srv") << QStringLiteral("SERVER=acct-srv;PORT=1433;");
        QTest::newRow("host,port")
            << QStringLiteral("10.0.0.5,14330") << QStringLiteral("SERVER=10.0.0.5;PORT=14330;");
        QTest::newRow("host , port with blanks")
            << QStringLiteral("10.0.0.5 , 14330") << QStringLiteral("SERVER=10.0.0.5;PORT=14330;");
        QTest::newRow("host\\instance") << QStringLiteral("acct-srv\\SQLEXPRESS")
                                        << QStringLiteral("SERVER=acct-srv\\SQLEXPRESS;");
        QTest::newRow("port wins over instance") << QStringLiteral("acct-srv\\SQLEXPRESS,1500")
                                                 << QStringLiteral("SERVER=acct-srv;PORT=1500;");
        QTest::newRow("(local)") << QStringLiteral("(local)")
                                 << QStringLiteral("SERVER=127.0.0.1;PORT=1433;");
        QTest::newRow("(LOCAL) in capitals")
            << QStringLiteral("(LOCAL)") << QStringLiteral("SERVER=127.0.0.1;PORT=1433;");
        QTest::newRow("dot") << QStringLiteral(".")
                             << QStringLiteral("SERVER=127.0.0.1;PORT=1433;");
        QTest::newRow("dot\\instance")
            << QStringLiteral(".\\SQL2005") << QStringLiteral("SERVER=127.0.0.1\\SQL2005;");
        QTest::newRow("(local),port")
            << QStringLiteral("(local),14330") << QStringLiteral("SERVER=127.0.0.1;PORT=14330;");
        QTest::newRow("tcp: prefix")
            << QStringLiteral("tcp:10.0.0.5,1500") << QStringLiteral("SERVER=10.0.0.5;PORT=1500;");
        QTest::newRow("empty means this machine")
            << QString() << QStringLiteral("SERVER=127.0.0.1;PORT=1433;");
    }
    void serverNames()
    {
        QFETCH(QString, server);
        QFETCH(QString, expected);
        QCOMPARE(FreeTdsConnectionString(server, QStringLiteral("master"), QStringLiteral("sa"),
                                         QStringLiteral("pw")),
                 odbcString(expected, QStringLiteral("master"), QStringLiteral("sa"),
                            QStringLiteral("pw")));
    }

    // Values are braced only when FreeTDS would misread them otherwise; a
    // braced value ends at the first "}" followed by ";".
    void quoting_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expectedDatabase");
        QTest::addColumn<QString>("expectedLogin");
        QTest::addColumn<QString>("expectedPassword");
        const QString db = QStringLiteral("ZADUDO_001_2009");
        const QString sa = QStringLiteral("sa");
        QTest::newRow("ordinary values unchanged")
            << db << sa << QStringLiteral("p@ss=1") << db << sa << QStringLiteral("p@ss=1");
        QTest::newRow("empty password") << db << sa << QString() << db << sa << QString();
        QTest::newRow("Chinese password unchanged")
            << db << sa << QStringLiteral("密码") << db << sa << QStringLiteral("密码");
        QTest::newRow("semicolon")
            << db << sa << QStringLiteral("a;b") << db << sa << QStringLiteral("{a;b}");
        QTest::newRow("semicolon cannot add an attribute")
            << db << sa << QStringLiteral("x;DATABASE=tempdb") << db << sa
            << QStringLiteral("{x;DATABASE=tempdb}");
        QTest::newRow("opening brace")
            << db << sa << QStringLiteral("{x") << db << sa << QStringLiteral("{{x}");
        QTest::newRow("braced password")
            << db << sa << QStringLiteral("{x}") << db << sa << QStringLiteral("{{x}}");
        QTest::newRow("closing braces not followed by a semicolon")
            << db << sa << QStringLiteral("a}}b}") << db << sa << QStringLiteral("{a}}b}}");
        QTest::newRow("leading blank")
            << db << sa << QStringLiteral(" pw") << db << sa << QStringLiteral("{ pw}");
        QTest::newRow("trailing blank")
            << db << sa << QStringLiteral("pw ") << db << sa << QStringLiteral("{pw }");
        QTest::newRow("database and login quoted too")
            << QStringLiteral("a;b") << QStringLiteral(" sa") << QStringLiteral("pw")
            << QStringLiteral("{a;b}") << QStringLiteral("{ sa}") << QStringLiteral("pw");
    }
    void quoting()
    {
        QFETCH(QString, database);
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(QString, expectedDatabase);
        QFETCH(QString, expectedLogin);
        QFETCH(QString, expectedPassword);
        QCOMPARE(
            FreeTdsConnectionString(QStringLiteral("10.0.0.5,1433"), database, login, password),
            odbcString(QStringLiteral("SERVER=10.0.0.5;PORT=1433;"), expectedDatabase,
                       expectedLogin, expectedPassword));
    }

    // "};" would end a braced value early, so such a value is refused rather
    // than cut; OpenSQLConn turns the refusal into LastError.
    void refusal_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("fieldLabel");
        QTest::newRow("password") << QStringLiteral(".") << QStringLiteral("master")
                                  << QStringLiteral("a};b") << QStringLiteral("密码");
        QTest::newRow("password ending in }; ") << QStringLiteral(".") << QStringLiteral("master")
                                                << QStringLiteral("x};") << QStringLiteral("密码");
        QTest::newRow("database") << QStringLiteral(".") << QStringLiteral("db};x")
                                  << QStringLiteral("pw") << QStringLiteral("数据库名");
        QTest::newRow("server") << QStringLiteral("h};x") << QStringLiteral("master")
                                << QStringLiteral("pw") << QStringLiteral("服务器名");
    }
    void refusal()
    {
        QFETCH(QString, server);
        QFETCH(QString, database);
        QFETCH(QString, password);
        QFETCH(QString, fieldLabel);
        try {
            FreeTdsConnectionString(server, database, QStringLiteral("sa"), password);
            QFAIL("the value was not refused");
        } catch (const DbError &error) {
            QVERIFY2(error.description().contains(fieldLabel), qPrintable(error.description()));
            QVERIFY(error.description().contains(QLatin1String("};")));
        }

        SqlSession state;
        state.ServerName = server;
        state.LoginName = QStringLiteral("sa");
        state.LoginPassword = password;
        const std::shared_ptr<Connection> connection = OpenSQLConn(state, database);
        QVERIFY(connection);
        QVERIFY(!connection->isOpen());
        QVERIFY(state.LastError.contains(fieldLabel));
    }

    void unreachableServer()
    {
        SqlSession state;
        state.ServerName = QStringLiteral("127.0.0.1,%1").arg(closedLoopbackPort());
        state.LoginName = QStringLiteral("sa");
        state.LoginPassword = QStringLiteral("pw");
        state.LastError = QStringLiteral("earlier failure");
        const std::shared_ptr<Connection> connection = OpenSQLConn(state, QStringLiteral("master"));
        QVERIFY(connection);
        QVERIFY(!connection->isOpen());
        QVERIFY(!state.LastError.isEmpty());
        QVERIFY2(state.LastError != QLatin1String("earlier failure"), qPrintable(state.LastError));
        QVERIFY2(!state.LastError.startsWith(QLatin1Char('[')), qPrintable(state.LastError));
        QVERIFY_THROWS_EXCEPTION(DbError, connection->execute(QStringLiteral("select 1")));
    }
};

QTEST_GUILESS_MAIN(TestSqlConn)
#include "tst_sqlconn.moc"
