// Opening the configuration database.

#include "configconn.h"

#include "dberror.h"
#include "jetconnection.h"

#include <QDir>

namespace {

// The file or folder of dir named like "Config.mdb" in any letter case;
// empty when there is none. Pipes, sockets, devices and broken links are
// not found, as by the existence test; a pipe could not even be opened
// without waiting for a writer.
QString findConfigDatabase(const QString &programDir)
{
    const QString wanted = QStringLiteral("Config.mdb");
    const QDir dir(programDir);
    const QStringList entries =
        dir.entryList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    if (entries.contains(wanted))
        return dir.filePath(wanted);
    for (const QString &entry : entries) {
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    }
    return {};
}

} // namespace

std::shared_ptr<Connection> OpenConfigConn(const QString &programDir)
{
    auto connection = std::make_shared<JetConnection>();
    const QString path = findConfigDatabase(programDir);
    if (path.isEmpty())
        return connection;
    connection->open(path, ConfigDatabasePassword);
    bool hasProduct = false;
    for (const QString &table : connection->tableNames())
        hasProduct =
            hasProduct || table.compare(QLatin1String("Product"), Qt::CaseInsensitive) == 0;
    if (!hasProduct)
        throw DbError(QStringLiteral("配置数据库“%1”中没有 Product 表。")
                          .arg(QDir::toNativeSeparators(path)));
    return connection;
}
