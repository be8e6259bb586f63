// Shared set-up of the scan and repair tests.
#include "repairfixture.h"

#include "dbaccess/dberror.h"
#include "dbaccess/queries.h"
#include "dbaccess/sqlconn.h"
#include "startup/startup.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace repairtest {

namespace {

QString quoted(const QString &name)
{
    return QStringLiteral("N'") + QString(name).replace(QLatin1Char('\''), QLatin1String("''")) +
           QLatin1Char('\'');
}

} // namespace

QByteArray scenario(const QString &version, const QJsonArray &databases, const QJsonObject &extra)
{
    QJsonObject root = extra;
    root.insert(QStringLiteral("version"), version);
    if (!root.contains(QStringLiteral("language")))
        root.insert(QStringLiteral("language"), QStringLiteral("zh-CN"));
    root.insert(QStringLiteral("logins"),
                QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("sa")},
                                       {QStringLiteral("password"), Password},
                                       {QStringLiteral("sysadmin"), true}}});
    root.insert(QStringLiteral("databases"), databases);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QJsonObject database(const QString &name, const QJsonObject &fields)
{
    QJsonObject object = fields;
    object.insert(QStringLiteral("name"), name);
    return object;
}

QJsonArray familyDatabases(const QList<std::pair<QString, QString>> &accounts)
{
    QJsonArray rows;
    for (const auto &[number, name] : accounts)
        rows.append(QJsonArray{number, name});
    const QJsonObject table{
        {QStringLiteral("name"), QStringLiteral("UA_Account")},
        {QStringLiteral("columns"),
         QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("cAcc_id")}},
                    QJsonObject{{QStringLiteral("name"), QStringLiteral("cAcc_Name")}}}},
        {QStringLiteral("rows"), rows}};
    return {database(QStringLiteral("ZOZoriru"),
                     QJsonObject{{QStringLiteral("tables"), QJsonArray{table}}})};
}

QJsonArray familyPlusDatabases(const QList<QStringList> &accounts)
{
    QJsonArray rows;
    for (const QStringList &account : accounts)
        rows.append(QJsonArray{account.at(0), account.at(1), account.at(2), account.at(3).toInt()});
    auto column = [](const char *name, const char *type) {
        return QJsonObject{{QStringLiteral("name"), QString::fromLatin1(name)},
                           {QStringLiteral("type"), QString::fromLatin1(type)}};
    };
    const QJsonObject table{
        {QStringLiteral("name"), QStringLiteral("EAP_Account")},
        {QStringLiteral("columns"),
         QJsonArray{column("DsName", "nvarchar(128)"), column("cAcc_Num", "nvarchar(10)"),
                    column("cAcc_Name", "nvarchar(100)"), column("iYear", "int")}},
        {QStringLiteral("rows"), rows}};
    return {database(QStringLiteral("RXVSystem"),
                     QJsonObject{{QStringLiteral("tables"), QJsonArray{table}}})};
}

void HoldingFileSystem::hold(const QString &path, int times, const QString &description)
{
    m_held.insert(path.toUpper(), {times, description});
}

void HoldingFileSystem::hide(const QString &path)
{
    m_hidden.append(path.toUpper());
}

bool HoldingFileSystem::pathExists(const QString &path) const
{
    return !m_hidden.contains(m_inner->resolve(path).toUpper()) && m_inner->pathExists(path);
}

QString HoldingFileSystem::resolve(const QString &path) const
{
    return m_inner->resolve(path);
}

QString HoldingFileSystem::refusal(const QString &path)
{
    const auto it = m_held.find(m_inner->resolve(path).toUpper());
    if (it == m_held.end() || it->first == 0)
        return {};
    if (it->first > 0)
        --it->first;
    return it->second;
}

QString HoldingFileSystem::deleteFile(const QString &path)
{
    m_deletions.append(path);
    const QString refused = refusal(path);
    return refused.isEmpty() ? m_inner->deleteFile(path) : refused;
}

bool HoldingFileSystem::isRegularFile(const QString &path) const
{
    return !m_hidden.contains(m_inner->resolve(path).toUpper()) && m_inner->isRegularFile(path);
}

QString HoldingFileSystem::renameFile(const QString &from, const QString &to)
{
    m_renames.append(from);
    const QString refused = refusal(from);
    return refused.isEmpty() ? m_inner->renameFile(from, to) : refused;
}

QStringList HoldingFileSystem::caseNamesakes(const QString &path) const
{
    return m_inner->caseNamesakes(path);
}

QStringList HoldingFileSystem::entryNames(const QString &folder) const
{
    QStringList names = m_inner->entryNames(folder);
    const QString resolved = m_inner->resolve(folder);
    names.removeIf(
        [&](const QString &name) { return m_hidden.contains((resolved + u'/' + name).toUpper()); });
    return names;
}

QHash<QString, QByteArray> folderContents(const QString &folder)
{
    QHash<QString, QByteArray> contents;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            contents.insert(QDir(folder).relativeFilePath(path), file.readAll());
    }
    return contents;
}

QHash<QString, QByteArray> markFiles(const QString &folder)
{
    QHash<QString, QByteArray> marked;
    for (const QString &name : folderContents(folder).keys()) {
        QFile file(QDir(folder).filePath(name));
        const QByteArray bytes = "contents of " + name.toUtf8();
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) > 0)
            marked.insert(name, bytes);
    }
    return marked;
}

QStringList lostFiles(const QHash<QString, QByteArray> &before, const QString &folder)
{
    const QList<QByteArray> now = folderContents(folder).values();
    QStringList lost;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!now.contains(it.value()))
            lost << it.key();
    }
    lost.sort();
    return lost;
}

bool SimulatedServer::start(const QByteArray &scenarioJson)
{
    if (!server.start(scenarioJson)) {
        m_error = server.error();
        return false;
    }
    app.ServerName = QStringLiteral("127.0.0.1,%1").arg(server.port());
    app.LoginName = QStringLiteral("sa");
    app.LoginPassword = Password;
    try {
        OpenSession(app);
    } catch (const DbError &error) {
        m_error = error.description();
        return false;
    }
    if (!app.MasterConn->isOpen()) {
        m_error = app.LastError;
        return false;
    }
    m_batchesAtStart = int(server.loggedBatches().size());
    return true;
}

QStringList SimulatedServer::batches() const
{
    return server.loggedBatches().mid(m_batchesAtStart);
}

void SimulatedServer::markLog()
{
    m_batchesAtStart = int(server.loggedBatches().size());
}

QString SimulatedServer::value(const QString &sql, const QString &field)
{
    if (!m_observer) {
        AppState observer = app;
        m_observer = OpenSQLConn(observer, QStringLiteral("master"));
    }
    return NullToStr(QueryValue(field, sql, *m_observer));
}

void SimulatedServer::execute(const QString &sql)
{
    value(QStringLiteral("select 1 as x"), QStringLiteral("x"));
    m_observer->execute(sql);
}

QString SimulatedServer::state(const QString &name)
{
    const QString where = QStringLiteral(" from sys.databases where name=") + quoted(name);
    return value(QStringLiteral("select state_desc") + where, QStringLiteral("state_desc")) +
           QLatin1Char(' ') +
           value(QStringLiteral("select user_access_desc") + where,
                 QStringLiteral("user_access_desc"));
}

qint64 SimulatedServer::status(const QString &name)
{
    return value(QStringLiteral("select status from master..sysdatabases where name=") +
                     quoted(name),
                 QStringLiteral("status"))
        .toLongLong();
}

int SimulatedServer::allowUpdates()
{
    return value(QStringLiteral("sp_configure 'allow updates'"), QStringLiteral("run_value"))
        .toInt();
}

QString SimulatedServer::dataFile(const QString &fileName) const
{
    return QDir(server.dataDir()).filePath(fileName);
}

bool SimulatedServer::fileExists(const QString &fileName) const
{
    return QFileInfo::exists(dataFile(fileName));
}

} // namespace repairtest
