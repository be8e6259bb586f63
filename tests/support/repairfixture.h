#pragma once
// Shared set-up of the scan and repair tests: a simulated server started on
// a scenario, the process-wide values connected to it the way start-up
// connects them, reads of the server's state afterwards, and a file system
// that refuses deletions the way Windows refuses a file held open.

#include "dbaccess/connection.h"
#include "platform/filesystem.h"
#include "session/appstate.h"
#include "simserver.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>
#include <utility>

namespace repairtest {

inline const QString Password = QStringLiteral("Secret1");

// A scenario with the sysadmin login "sa" and Chinese server messages.
QByteArray scenario(const QString &version, const QJsonArray &databases,
                    const QJsonObject &extra = {});

QJsonObject database(const QString &name, const QJsonObject &fields = {});

// The R2/R5/W9/V family's system database ZOZoriru, which holds the
// accounts, with one account row per entry (account number, account name).
QJsonArray familyDatabases(const QList<std::pair<QString, QString>> &accounts);

// The V+ family's system database; rows are (DsName, number, name, year).
QJsonArray familyPlusDatabases(const QList<QStringList> &accounts);

// A file system that refuses to delete or rename the named files (compared
// without regard to letter case) a given number of times, then lets them
// go, the way a log file held by the server is released once the server
// lets go.
class HoldingFileSystem : public FileSystem
{
public:
    // times < 0: refused for good.
    void hold(const QString &path, int times = -1,
              const QString &description = FileErrors::PermissionDenied.toString());
    // The file is not seen from this machine, as with a server elsewhere.
    void hide(const QString &path);
    QStringList deletions() const { return m_deletions; }
    // Every rename asked for, refused or not: the source path as given.
    QStringList renames() const { return m_renames; }

    bool pathExists(const QString &path) const override;
    QString resolve(const QString &path) const override;
    QString deleteFile(const QString &path) override;
    bool isRegularFile(const QString &path) const override;
    QString renameFile(const QString &from, const QString &to) override;
    QStringList caseNamesakes(const QString &path) const override;
    QStringList entryNames(const QString &folder) const override;

private:
    QString refusal(const QString &path);

    std::shared_ptr<FileSystem> m_inner = defaultFileSystem();
    QHash<QString, std::pair<int, QString>> m_held;
    QStringList m_hidden;
    QStringList m_deletions;
    QStringList m_renames;
};

// Every file below a folder with its bytes, by path relative to it.
QHash<QString, QByteArray> folderContents(const QString &folder);
// Writes into every file below the folder bytes of its own (its name), so
// that a file moved elsewhere is still known by its bytes; returns them.
QHash<QString, QByteArray> markFiles(const QString &folder);
// The files of `before` whose bytes no file below the folder holds now:
// lost, whatever name they might have been moved to.
QStringList lostFiles(const QHash<QString, QByteArray> &before, const QString &folder);

// The simulated server and the values start-up would have written for it.
class SimulatedServer
{
public:
    // Starts sqlsim and opens the shared connections and reads the server
    // facts as start-up does.
    bool start(const QByteArray &scenarioJson);
    QString error() const { return m_error; }

    // Batches the server ran since start() finished (or since markLog()).
    QStringList batches() const;
    void markLog();

    // One value read on a separate connection, so that the connection under
    // test is not disturbed.
    QString value(const QString &sql, const QString &field);
    // Runs a statement on the observing connection (a change made behind the
    // tool's back, such as another administrator's).
    void execute(const QString &sql);
    // 2005/2008 state and user access, e.g. "ONLINE MULTI_USER".
    QString state(const QString &name);
    // 2000 status bits of sysdatabases.
    qint64 status(const QString &name);
    // The running value of 'allow updates'.
    int allowUpdates();
    QString dataFile(const QString &fileName) const;
    bool fileExists(const QString &fileName) const;

    SimServer server;
    AppState app;

protected:
    QString m_error;

private:
    int m_batchesAtStart = 0;
    std::shared_ptr<Connection> m_observer;
};

} // namespace repairtest
