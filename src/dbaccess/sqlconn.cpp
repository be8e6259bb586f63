// Connection strings for the FreeTDS driver and opening the SQL Server connections.

#include "sqlconn.h"

#include "dberror.h"
#include "odbcconnection.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <algorithm>
#include <cstring>
#include <optional>
#include <sql.h>
#include <sqlext.h>

namespace {

// The driver as tdsodbc registers it with unixODBC.
const QString DriverName = QStringLiteral("FreeTDS");

// The Driver value of the driver of that name as unixODBC lists it
// (odbcinst.ini, as ODBCSYSINI and ODBCINSTINI point to it): empty when it
// has none, nothing when no driver has that name.
std::optional<QString> registeredDriver(const QString &name)
{
    SQLHENV environment = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment)))
        return std::nullopt;
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                  0);
    std::optional<QString> driver;
    SQLCHAR description[256];
    SQLCHAR attributes[1024];
    SQLSMALLINT descriptionLength = 0;
    SQLSMALLINT attributesLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    while (!driver && SQL_SUCCEEDED(SQLDrivers(environment, direction, description,
                                               sizeof(description), &descriptionLength, attributes,
                                               sizeof(attributes), &attributesLength))) {
        direction = SQL_FETCH_NEXT;
        if (QString::fromLocal8Bit(reinterpret_cast<const char *>(description)) != name)
            continue;
        driver = QString();
        // "key=value" pairs, each ended by a NUL, the list by a second one.
        const auto *pair = reinterpret_cast<const char *>(attributes);
        const char *end = pair + std::clamp<int>(attributesLength, 0, sizeof(attributes));
        while (pair < end && *pair) {
            const QString text = QString::fromLocal8Bit(pair);
            if (text.startsWith(QLatin1String("Driver="), Qt::CaseInsensitive))
                driver = text.mid(7).trimmed();
            pair += std::strlen(pair) + 1;
        }
    }
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
    return driver;
}

// Where the FreeTDS driver's library is installed on the platforms we know.
QStringList libraryCandidates()
{
    const QString multiarch = QStringLiteral(KUANBAO_MULTIARCH);
    QStringList candidates;
    if (!multiarch.isEmpty())
        candidates.append(QStringLiteral("/usr/lib/%1/odbc/libtdsodbc.so").arg(multiarch));
    candidates +=
        {QStringLiteral("/usr/lib/odbc/libtdsodbc.so"),
         QStringLiteral("/usr/lib64/libtdsodbc.so.0"), QStringLiteral("/usr/lib64/libtdsodbc.so"),
         QStringLiteral("/usr/lib/libtdsodbc.so"), QStringLiteral("/usr/local/lib/libtdsodbc.so")};
    return candidates;
}

// registeredDriver(DriverName), read from unixODBC once per process.
const std::optional<QString> &freeTdsRegistration()
{
    static const std::optional<QString> registration = registeredDriver(DriverName);
    return registration;
}

// The DRIVER value of the connection string: the registered name, else the
// driver's library by its path, which the driver manager loads without a
// registration, so that an installed program needs no set-up of unixODBC.
// The registered name stays when the library is not found either, and the
// driver manager's failure then names the driver.
QString driverValue()
{
    static const QString value = [] {
        if (freeTdsRegistration())
            return DriverName;
        for (const QString &path : libraryCandidates()) {
            if (QFileInfo(path).isFile())
                return path;
        }
        return DriverName;
    }();
    return value;
}

// The file of the library that the driver manager will load for
// driverValue(): the registered Driver value, a bare file name looked up in
// the folders of the known places; empty when there is none.
QString driverLibrary()
{
    const QString value = driverValue();
    if (value != DriverName)
        return value;
    const QString registered = freeTdsRegistration().value_or(QString());
    if (registered.isEmpty())
        return {};
    if (QFileInfo(registered).isAbsolute())
        return QFileInfo(registered).isFile() ? registered : QString();
    for (const QString &candidate : libraryCandidates()) {
        const QString path = QFileInfo(candidate).dir().filePath(registered);
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

// TDS 7.1 is the protocol of SQL Server 2000, and 2005 and 2008 still speak
// it to clients that ask for it. Asking for more ("auto" tries 7.4) makes a
// 2000 server answer in the 7.1 format the client then has to switch to,
// which FreeTDS does not manage on every path (a refused login is read with
// 7.2+ row counts and hangs). The newer types of 2005/2008 that 7.1 lacks
// arrive as text, and every value is read as text anyway.
const QString TdsVersion = QStringLiteral("7.1");

const QString DefaultPort = QStringLiteral("1433");

struct ServerAddress
{
    QString server; // host, or host\instance for the SQL Browser to resolve
    QString port;   // empty when the SQL Browser gives it
};

// SQL Server clients accept "host", "host,port", "host\instance",
// "(local)" and "." (both this machine), and "tcp:" in front of any of them.
ServerAddress parseServerName(const QString &serverName)
{
    QString text = serverName.trimmed();
    if (text.startsWith(QLatin1String("tcp:"), Qt::CaseInsensitive))
        text = text.sliced(4).trimmed();

    QString port;
    if (const qsizetype comma = text.indexOf(QLatin1Char(',')); comma >= 0) {
        port = text.sliced(comma + 1).trimmed();
        text = text.first(comma).trimmed();
    }
    QString host = text;
    QString instance;
    if (const qsizetype backslash = text.indexOf(QLatin1Char('\\')); backslash >= 0) {
        host = text.first(backslash).trimmed();
        instance = text.sliced(backslash + 1).trimmed();
    }
    if (host.isEmpty() || host == QLatin1String(".") ||
        host.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0)
        host = QStringLiteral("127.0.0.1");

    // An explicit port wins over the instance name, as with SQL Server's own
    // clients; without either the default instance listens on 1433.
    if (!port.isEmpty())
        return {host, port};
    if (!instance.isEmpty())
        return {host + QLatin1Char('\\') + instance, QString()};
    return {host, DefaultPort};
}

// A value as FreeTDS reads it back. FreeTDS ends a braced value at the first
// "}" followed by ";" and keeps "}}" as two characters, so braces carry any
// value except one holding "};" (or a NUL, which ends the whole string).
QString connectionValue(const QString &key, const QString &label, const QString &value)
{
    if (value.contains(QLatin1String("};")) || value.contains(QChar(0)))
        throw DbError(
            QStringLiteral("%1中含有 \"};\" 或空字符，ODBC 驱动无法传送此值，未连接。").arg(label));
    const bool needsBraces =
        value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('{')) ||
        value.contains(QLatin1Char('}')) ||
        (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()));
    const QString written = needsBraces ? QLatin1Char('{') + value + QLatin1Char('}') : value;
    return key + QLatin1Char('=') + written + QLatin1Char(';');
}

} // namespace

QString SqlConnectionDescription(const QString &server, const QString &database,
                                 const QString &login, const QString &password)
{
    return QStringLiteral("Provider=SQLOLEDB;") + QStringLiteral("Server=") + server +
           QStringLiteral(";") + QStringLiteral("Database=") + database + QStringLiteral(";") +
           QStringLiteral("Uid=") + login + QStringLiteral(";") + QStringLiteral("Pwd=") +
           password + QStringLiteral(";");
}

QString FreeTdsConnectionString(const QString &server, const QString &database,
                                const QString &login, const QString &password)
{
    const ServerAddress address = parseServerName(server);
    QString text = QStringLiteral("DRIVER={") + driverValue() + QStringLiteral("};");
    text += connectionValue(QStringLiteral("SERVER"), QStringLiteral("服务器名"), address.server);
    if (!address.port.isEmpty())
        text += connectionValue(QStringLiteral("PORT"), QStringLiteral("端口"), address.port);
    text += connectionValue(QStringLiteral("DATABASE"), QStringLiteral("数据库名"), database);
    text += connectionValue(QStringLiteral("UID"), QStringLiteral("登录名"), login);
    text += connectionValue(QStringLiteral("PWD"), QStringLiteral("密码"), password);
    text += QStringLiteral("TDS_Version=") + TdsVersion + QStringLiteral(";");
    text += QStringLiteral("ClientCharset=UTF-8;");
    return text;
}

std::shared_ptr<Connection> OpenSQLConn(SqlSession &state, const QString &database)
{
    std::shared_ptr<OdbcConnection> connection;
    try {
        connection = std::make_shared<OdbcConnection>();
        connection->setCommandTimeout(state.CommandTimeout);
        connection->open(FreeTdsConnectionString(state.ServerName, database, state.LoginName,
                                                 state.LoginPassword));
    } catch (const DbError &error) {
        if (!error.description().isEmpty())
            state.LastError = error.description();
    } catch (const std::exception &error) {
        state.LastError = describe(error);
    }
    return connection;
}

void PreloadSqlServerDriver()
{
    static const bool loaded = [] {
        const QString path = driverLibrary();
        if (path.isEmpty())
            return false;
        // Never unloaded: the driver manager's own load of the same file
        // then finds it in the process.
        QLibrary library(path);
        return library.load();
    }();
    Q_UNUSED(loaded);
}
