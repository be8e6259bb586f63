#pragma once
// Shared set-up of the scan and repair tests: a simulated server started on
// a scenario, the process-wide values connected to it the way start-up
// connects them, reads of the server's state afterwards, and a file system
// that refuses deletions the way Windows refuses a file held open.

#include "dbaccess/dberror.h"
#include "dbaccess/productkind.h"
#include "dbaccess/queries.h"
#include "dbaccess/serverversion.h"
#include "dbaccess/sqlconn.h"
#include "platform/filesystem.h"
#include "session/appstate.h"
#include "simserver.h"
#include "startup/startup.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace repairtest {

inline const QString Password = QStringLiteral("Secret1");

// A scenario with the sysadmin login "sa" and Chinese server messages.
inline QByteArray scenario(const QString &version, const QJsonArray &databases,
                           const QJsonObject &extra = {})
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

inline QJsonObject database(const QString &name, const QJsonObject &fields = {})
{
    QJsonObject object = fields;
    object.insert(QStringLiteral("name"), name);
    return object;
}

// The R2/R5/W9/V family's system database ZOZoriru, which holds the accounts, with one account row
// per entry (account number, account name).
inline QJsonArray familyDatabases(const QList<std::pair<QString, QString>> &accounts)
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

// The V+ family's system database; rows are (DsName, number, name, year).
inline QJsonArray familyPlusDatabases(const QList<QStringList> &accounts)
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

// A file system that refuses to delete or rename the named files (compared
// without regard to letter case) a given number of times, then lets them
// go, the way a log file held by the server is released once the server
// lets go.
class HoldingFileSystem : public FileSystem
{
public:
    // times < 0: refused for good.
    void hold(const QString &path, int times = -1,
              const QString &description = FileErrors::PermissionDenied.toString())
    {
        m_held.insert(path.toUpper(), {times, description});
    }
    // The file is not seen from this machine, as with a server elsewhere.
    void hide(const QString &path) { m_hidden.append(path.toUpper()); }
    QStringList deletions() const { return m_deletions; }
    // Every rename asked for, refused or not: the source path as given.
    QStringList renames() const { return m_renames; }

    bool pathExists(const QString &path) const override
    {
        return !m_hidden.contains(m_inner->resolve(path).toUpper()) && m_inner->pathExists(path);
    }
    QString resolve(const QString &path) const override { return m_inner->resolve(path); }
    QString deleteFile(const QString &path) override
    {
        m_deletions.append(path);
        const QString refused = refusal(path);
        return refused.isEmpty() ? m_inner->deleteFile(path) : refused;
    }
    bool isRegularFile(const QString &path) const override
    {
        return !m_hidden.contains(m_inner->resolve(path).toUpper()) && m_inner->isRegularFile(path);
    }
    QString renameFile(const QString &from, const QString &to) override
    {
        m_renames.append(from);
        const QString refused = refusal(from);
        return refused.isEmpty() ? m_inner->renameFile(from, to) : refused;
    }
    QStringList entryNames(const QString &folder) const override
    {
        QStringList names = m_inner->entryNames(folder);
        const QString resolved = m_inner->resolve(folder);
        names.removeIf([&](const QString &name) {
            return m_hidden.contains((resolved + u'/' + name).toUpper());
        });
        return names;
    }

private:
    QString refusal(const QString &path)
    {
        const auto it = m_held.find(m_inner->resolve(path).toUpper());
        if (it == m_held.end() || it->first == 0)
            return {};
        if (it->first > 0)
            --it->first;
        return it->second;
    }

    std::shared_ptr<FileSystem> m_inner = defaultFileSystem();
    QHash<QString, std::pair<int, QString>> m_held;
    QStringList m_hidden;
    QStringList m_deletions;
    QStringList m_renames;
};

// Every file below a folder with its bytes, by path relative to it.
inline QHash<QString, QByteArray> folderContents(const QString &folder)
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

// Writes into every file below the folder bytes of its own (its name), so
// that a file moved elsewhere is still known by its bytes; returns them.
inline QHash<QString, QByteArray> markFiles(const QString &folder)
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

// The files of `before` whose bytes no file below the folder holds now:
// lost, whatever name they might have been moved to.
inline QStringList lostFiles(const QHash<QString, QByteArray> &before, const QString &folder)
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

// The simulated server and the values start-up would have written for it.
class SimulatedServer
{
public:
    // Starts sqlsim and opens the shared connections and reads the server
    // facts as start-up does.
    bool start(const QByteArray &scenarioJson)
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
    QString error() const { return m_error; }

    // Batches the server ran since start() finished (or since markLog()).
    QStringList batches() const { return server.loggedBatches().mid(m_batchesAtStart); }
    void markLog() { m_batchesAtStart = int(server.loggedBatches().size()); }

    // One value read on a separate connection, so that the connection under
    // test is not disturbed.
    QString value(const QString &sql, const QString &field)
    {
        if (!m_observer) {
            AppState observer = app;
            m_observer = OpenSQLConn(observer, QStringLiteral("master"));
        }
        return NullToStr(QueryValue(field, sql, *m_observer));
    }
    // Runs a statement on the observing connection (a change made behind the
    // tool's back, such as another administrator's).
    void execute(const QString &sql)
    {
        value(QStringLiteral("select 1 as x"), QStringLiteral("x"));
        m_observer->execute(sql);
    }
    // 2005/2008 state and user access, e.g. "ONLINE MULTI_USER".
    QString state(const QString &name)
    {
        const QString where = QStringLiteral(" from sys.databases where name=N'") +
                              QString(name).replace(QLatin1Char('\''), QLatin1String("''")) +
                              QLatin1Char('\'');
        return value(QStringLiteral("select state_desc") + where, QStringLiteral("state_desc")) +
               QLatin1Char(' ') +
               value(QStringLiteral("select user_access_desc") + where,
                     QStringLiteral("user_access_desc"));
    }
    // 2000 status bits of sysdatabases.
    qint64 status(const QString &name)
    {
        return value(QStringLiteral("select status from master..sysdatabases where name=N'") +
                         QString(name).replace(QLatin1Char('\''), QLatin1String("''")) +
                         QLatin1Char('\''),
                     QStringLiteral("status"))
            .toLongLong();
    }
    // The running value of 'allow updates'.
    int allowUpdates()
    {
        return value(QStringLiteral("sp_configure 'allow updates'"), QStringLiteral("run_value"))
            .toInt();
    }
    QString dataFile(const QString &fileName) const
    {
        return QDir(server.dataDir()).filePath(fileName);
    }
    bool fileExists(const QString &fileName) const { return QFileInfo::exists(dataFile(fileName)); }

    SimServer server;
    AppState app;

private:
    QString m_error;
    int m_batchesAtStart = 0;
    std::shared_ptr<Connection> m_observer;
};

} // namespace repairtest
