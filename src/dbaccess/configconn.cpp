// Opening the configuration database.

#include "configconn.h"

#include "dberror.h"
#include "jetconnection.h"
#include "platform/filesystem.h"

#include <QDir>

namespace {

// The file or folder of the program's folder named like "Config.mdb" in any
// letter case ("Config.mdb" itself first); empty when there is none. Pipes,
// sockets, devices and broken links are not found, as by the existence test;
// a pipe could not even be opened without waiting for a writer.
QString findConfigDatabase(const QString &programDir)
{
    const QString wanted = QDir(programDir).filePath(QStringLiteral("Config.mdb"));
    const std::shared_ptr<FileSystem> files = defaultFileSystem();
    const QString found = files->resolve(wanted);
    return files->pathExists(found) ? found : QString();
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
