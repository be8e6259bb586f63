// Name comparison and the mapping between the 2000 status bits and the
// 2005 database states.
#include "servermodel.h"

#include "diskfiles.h"

#include <QFileInfo>

namespace sqlsim {

QString withoutTrailingBlanks(const QString &text)
{
    int end = int(text.size());
    while (end > 0 && text[end - 1] == u' ')
        --end;
    return text.left(end);
}

QString nameKey(const QString &name)
{
    return withoutTrailingBlanks(name).toCaseFolded();
}

bool sameName(const QString &a, const QString &b)
{
    return nameKey(a) == nameKey(b);
}

int Table::columnIndex(const QString &wanted) const
{
    const QString key = nameKey(wanted);
    for (size_t i = 0; i < columns.size(); ++i) {
        if (nameKey(columns[i].name) == key)
            return int(i);
    }
    return -1;
}

QString stateName(DatabaseState state)
{
    switch (state) {
    case DatabaseState::Online:
        return QStringLiteral("ONLINE");
    case DatabaseState::Restoring:
        return QStringLiteral("RESTORING");
    case DatabaseState::Recovering:
        return QStringLiteral("RECOVERING");
    case DatabaseState::RecoveryPending:
        return QStringLiteral("RECOVERY_PENDING");
    case DatabaseState::Suspect:
        return QStringLiteral("SUSPECT");
    case DatabaseState::Emergency:
        return QStringLiteral("EMERGENCY");
    case DatabaseState::Offline:
        return QStringLiteral("OFFLINE");
    }
    return {};
}

int stateCode(DatabaseState state)
{
    switch (state) {
    case DatabaseState::Online:
        return 0;
    case DatabaseState::Restoring:
        return 1;
    case DatabaseState::Recovering:
        return 2;
    case DatabaseState::RecoveryPending:
        return 3;
    case DatabaseState::Suspect:
        return 4;
    case DatabaseState::Emergency:
        return 5;
    case DatabaseState::Offline:
        return 6;
    }
    return 0;
}

QString userAccessName(UserAccess access)
{
    switch (access) {
    case UserAccess::Multi:
        return QStringLiteral("MULTI_USER");
    case UserAccess::Single:
        return QStringLiteral("SINGLE_USER");
    case UserAccess::Restricted:
        return QStringLiteral("RESTRICTED_USER");
    }
    return {};
}

Database *ServerModel::findById(qint64 dbid) const
{
    if (dbid < 1)
        return nullptr;
    // dbids are dense from 1 in load order, so try the direct slot first.
    if (dbid <= qint64(databases.size()) && databases[size_t(dbid - 1)]->dbid == dbid)
        return databases[size_t(dbid - 1)].get();
    for (const auto &database : databases) {
        if (database->dbid == dbid)
            return database.get();
    }
    return nullptr;
}

Database &ServerModel::add(std::unique_ptr<Database> database)
{
    Database &added = *database;
    byName.insert(nameKey(added.name), database.get());
    databases.push_back(std::move(database));
    return added;
}

const Login *ServerModel::findLogin(const QString &name) const
{
    for (const Login &login : logins) {
        if (sameName(login.name, name))
            return &login;
    }
    return nullptr;
}

QString ServerModel::collationOf(const Database &database) const
{
    return database.collation.isEmpty() ? collation : database.collation;
}

QString ServerModel::localPath(const QString &serverPath) const
{
    if (!linuxHost || hostDataFolder.isEmpty())
        return serverPath;
    const QString folder =
        hostDataFolder.endsWith(u'/') ? hostDataFolder.chopped(1) : hostDataFolder;
    if (serverPath == folder)
        return dataDir;
    if (serverPath.startsWith(folder + u'/'))
        return dataDir + serverPath.mid(folder.size());
    return serverPath;
}

QString ServerModel::existingPath(const QString &serverPath) const
{
    if (!linuxHost)
        return resolveCaseInsensitive(serverPath);
    const QString local = localPath(serverPath);
    if (!local.startsWith(u'/'))
        return {};
    const QFileInfo info(local);
    return info.exists() || info.isSymLink() ? local : QString();
}

QString ServerModel::serverPath(const QString &localFile) const
{
    if (!linuxHost || hostDataFolder.isEmpty())
        return localFile;
    const QString folder =
        hostDataFolder.endsWith(u'/') ? hostDataFolder.chopped(1) : hostDataFolder;
    if (localFile.startsWith(dataDir + u'/'))
        return folder + localFile.mid(dataDir.size());
    return localFile;
}

qint32 ServerModel::statusOf(const Database &database) const
{
    if (major < 9)
        return database.status;
    qint32 status = database.options | 65536; // CHECKSUM page verification
    switch (database.state) {
    case DatabaseState::Online:
        break;
    case DatabaseState::Restoring:
        status |= StatusBit::Loading;
        break;
    case DatabaseState::Recovering:
        status |= StatusBit::Recovering;
        break;
    case DatabaseState::RecoveryPending:
    case DatabaseState::Suspect:
        status |= StatusBit::Suspect;
        break;
    case DatabaseState::Emergency:
        status |= StatusBit::Emergency;
        break;
    case DatabaseState::Offline:
        status |= StatusBit::Offline;
        break;
    }
    if (database.access == UserAccess::Single)
        status |= StatusBit::SingleUser;
    if (database.access == UserAccess::Restricted)
        status |= StatusBit::DboUseOnly;
    return status;
}

DatabaseState ServerModel::stateOf(const Database &database) const
{
    if (major >= 9)
        return database.state;
    const qint32 status = database.status;
    if (status & StatusBit::Emergency)
        return DatabaseState::Emergency;
    if (status & StatusBit::Offline)
        return DatabaseState::Offline;
    if (status & (StatusBit::Suspect | StatusBit::Shutdown))
        return DatabaseState::Suspect;
    if (status & StatusBit::Loading)
        return DatabaseState::Restoring;
    if (status & (StatusBit::PreRecovery | StatusBit::Recovering))
        return DatabaseState::Recovering;
    return DatabaseState::Online;
}

} // namespace sqlsim
