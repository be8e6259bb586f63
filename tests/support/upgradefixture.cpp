// Shared set-up of the upgrade tests.
#include "upgradefixture.h"

#include "dbaccess/sqlconn.h"
#include "platform/localfilesystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace upgradetest {

QJsonObject column(const QString &name, const QString &type)
{
    return QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("type"), type}};
}

QJsonObject table(const QString &name, const QJsonArray &columns, const QJsonArray &rows)
{
    return QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("columns"), columns},
                       {QStringLiteral("rows"), rows}};
}

QJsonArray upgradeRows()
{
    return QJsonArray{
        QJsonArray{"8.520", 1, "K", 2, "第二步", "k2", "sql"},
        QJsonArray{"8.520", 1, "K", 1, "第一步", "k1", "sql"},
        QJsonArray{"8.520", 0, "K", 3, "非用户数据", "k3", "sql"},
        QJsonArray{"8.600", 1, "K", 4, "其他版本", "k4", "sql"},
        QJsonArray{"8.520", 1, "J", 1, "J一", "j1", "sql"},
        QJsonArray{"8.520", 1, "J", 2, "J二", "j2", "sql"},
        QJsonArray{"8.520", 1, "J", 3, "J三", "j3", "sql"},
        QJsonArray{"8.520", 1, "D", 1, "缺失", "missing", "sql"},
    };
}

QByteArray upgradeScenario()
{
    const QJsonObject list = table(
        QStringLiteral("UA_Upgrade"),
        QJsonArray{column("cVer"), column("iIsUserData", "int"), column("cbatch"),
                   column("iNo", "int"), column("cFileShow"), column("cFileName"), column("cType")},
        upgradeRows());
    const QJsonObject information = table(
        QStringLiteral("Accinformation"),
        QJsonArray{column("cSysID"), column("cID"), column("cValue"), column("cCaption")},
        QJsonArray{QJsonArray{"AA", "99", "8.52000", "版本"}, QJsonArray{"AA", "100", "", "I"}});
    QJsonArray databases{
        database(QStringLiteral("ZOZoriru"),
                 QJsonObject{{QStringLiteral("tables"), QJsonArray{list}}}),
        database(QStringLiteral("ZADUDO_001_2009"),
                 QJsonObject{{QStringLiteral("tables"), QJsonArray{information}}})};
    return repairtest::scenario(QStringLiteral("9.00.3042.00"), databases);
}

bool UpgradeServer::start(const QByteArray &scenario)
{
    if (!m_driveC.isValid()) {
        m_error = QStringLiteral("cannot create a temporary folder");
        return false;
    }
    if (!SimulatedServer::start(scenario))
        return false;
    app.SystemConn = OpenSQLConn(app, QStringLiteral("ZOZoriru"));
    app.AccountConn = OpenSQLConn(app, QStringLiteral("ZADUDO_001_2009"));
    if (!app.SystemConn->isOpen() || !app.AccountConn->isOpen()) {
        m_error = app.LastError;
        return false;
    }
    app.Files = std::make_shared<LocalFileSystem>(DriveMap{{QChar(u'C'), m_driveC.path()}});
    app.Messages = messages;
    return true;
}

QString UpgradeServer::driveC(const QString &relative) const
{
    return relative.isEmpty() ? m_driveC.path() : m_driveC.filePath(relative);
}

QString UpgradeServer::recordedBatch()
{
    return value(QStringLiteral("select cCaption from ZADUDO_001_2009..accinformation "
                                "where csysid='AA' and cID='100'"),
                 QStringLiteral("cCaption"));
}

bool writeFile(const QString &path, const QByteArray &bytes, const QDateTime &modified)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    // Written out first, so that closing the file does not touch the time.
    if (!file.flush())
        return false;
    if (modified.isValid() && !file.setFileTime(modified, QFileDevice::FileModificationTime))
        return false;
    return true;
}

bool writeBatchScripts(const QString &root)
{
    const QString base = root + QStringLiteral("/z5oziz/ADMIN/SQLFILE8520/");
    return writeFile(base + "K/zadudo/k1.sql",
                     "create table K1 (c int)\r\nGO\r\ninsert into K1 values (1)\r\n") &&
           writeFile(base + "K/zadudo/k2.sql", "create table K2 (c int)\n") &&
           writeFile(base + "J/ZADudo/j1.sql", "create table J1 (c int)\r\n") &&
           writeFile(base + "J/ZADudo/j2.sql", "select * from NoSuchTable\r\n") &&
           writeFile(base + "J/ZADudo/j3.sql", "create table J3 (c int)\r\n");
}

} // namespace upgradetest
