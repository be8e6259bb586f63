// Catalogue snapshots. Each query gets a fresh table, so the rows always
// show the current state of the model; a query that names one database
// gets only that database's rows.
#include "catalog.h"

#include <QSet>

namespace sqlsim {

namespace {

TableColumn text(const char *name, int maxChars = 128)
{
    return {QString::fromLatin1(name), Column::Type::NVarChar, maxChars};
}

TableColumn integer(const char *name)
{
    return {QString::fromLatin1(name), Column::Type::Int, 0};
}

Value textValue(const QString &value)
{
    return Value::fromText(value);
}

Value intValue(qint64 value)
{
    return Value::fromInt(value);
}

int userAccessCode(qint32 status)
{
    if (status & StatusBit::SingleUser)
        return 1;
    if (status & StatusBit::DboUseOnly)
        return 2;
    return 0;
}

struct ConfigRow
{
    int number;
    const char *name;
    const char *comment;
    int minimum;
    int maximum;
    int value;
    int running;
};

std::vector<ConfigRow> configRows(const ServerModel &model)
{
    return {
        {102, "allow updates", "Allow updates to system tables", 0, 1, model.allowUpdatesConfigured,
         model.allowUpdatesRunning},
        {103, "user connections", "Number of user connections allowed", 0, 32767, 0, 0},
        {518, "show advanced options", "show advanced options", 0, 1, 0, 0},
    };
}

// sys.master_files (2005 and later): every file of every database, with
// its kind in `type` (0 ROWS, 1 LOG) as the catalogue records it.
std::vector<TableColumn> masterFilesColumns()
{
    return {integer("database_id"),
            integer("file_id"),
            integer("type"),
            text("type_desc", 60),
            integer("data_space_id"),
            text("name"),
            text("physical_name", 260),
            integer("state"),
            text("state_desc", 60),
            integer("size"),
            integer("max_size"),
            integer("growth")};
}

void fillMasterFiles(Table &table, const std::vector<const Database *> &listed)
{
    table.rows.reserve(listed.size() * 2);
    for (const Database *db : listed) {
        for (const DatabaseFile *file : {&db->dataFile, &db->logFile}) {
            const bool log = file->recordedAsLog;
            table.rows.push_back({intValue(db->dbid), intValue(file->fileId), intValue(log ? 1 : 0),
                                  textValue(log ? QStringLiteral("LOG") : QStringLiteral("ROWS")),
                                  intValue(log ? 0 : 1), textValue(file->logicalName),
                                  textValue(file->recordedPath), intValue(0),
                                  textValue(QStringLiteral("ONLINE")), intValue(log ? 63 : 160),
                                  intValue(-1), intValue(10)});
        }
    }
}

} // namespace

bool isCatalogueView(const QString &name, bool sysSchema)
{
    static const QSet<QString> compatibility = {
        QStringLiteral("sysdatabases"), QStringLiteral("sysaltfiles"),
        QStringLiteral("sysconfigures"), QStringLiteral("syscurconfigs"),
        QStringLiteral("sysobjects")};
    static const QSet<QString> sysOnly = {
        QStringLiteral("databases"), QStringLiteral("configurations"), QStringLiteral("objects"),
        QStringLiteral("tables"), QStringLiteral("master_files")};
    return compatibility.contains(name) || (sysSchema && sysOnly.contains(name));
}

bool isMasterCatalogue(const QString &name)
{
    return name != u"sysobjects";
}

std::shared_ptr<Table> catalogueColumns(const QString &name)
{
    auto table = std::make_shared<Table>();
    table->name = name;
    if (name == u"sysdatabases") {
        table->columns = {text("name"),        integer("dbid"),      integer("mode"),
                          integer("status"),   integer("status2"),   text("crdate", 23),
                          integer("category"), integer("cmptlevel"), text("filename", 260),
                          integer("version")};
    } else if (name == u"databases") {
        table->columns = {text("name"),
                          integer("database_id"),
                          integer("source_database_id"),
                          text("create_date", 23),
                          integer("compatibility_level"),
                          text("collation_name"),
                          integer("user_access"),
                          text("user_access_desc", 60),
                          integer("is_read_only"),
                          integer("is_in_standby"),
                          integer("state"),
                          text("state_desc", 60),
                          integer("recovery_model"),
                          text("recovery_model_desc", 60)};
    } else if (name == u"sysaltfiles") {
        table->columns = {integer("fileid"),    integer("groupid"), integer("size"),
                          integer("maxsize"),   integer("growth"),  integer("status"),
                          integer("perf"),      integer("dbid"),    text("name"),
                          text("filename", 260)};
    } else if (name == u"master_files") {
        table->columns = masterFilesColumns();
    } else if (name == u"sysconfigures" || name == u"syscurconfigs") {
        table->columns = {integer("value"), integer("config"), text("comment", 255),
                          integer("status")};
    } else if (name == u"configurations") {
        table->columns = {integer("configuration_id"), text("name", 35),   integer("value"),
                          integer("minimum"),          integer("maximum"), integer("value_in_use"),
                          text("description", 255)};
    } else if (name == u"sysobjects") {
        table->columns = {text("name"),   integer("id"),   text("xtype", 2),
                          integer("uid"), text("type", 2), text("crdate", 23)};
    } else if (name == u"objects" || name == u"tables") {
        table->columns = {text("name"), integer("object_id"), text("type", 2),
                          text("type_desc", 60)};
    }
    return table;
}

void fillCatalogue(Table &table, const ServerModel &model, const Database &database,
                   const QString &name, const CatalogueRows &rows)
{
    const bool modern = model.major >= 9;
    // The databases listed, in dbid order.
    std::vector<const Database *> listed;
    if (rows.all) {
        listed.reserve(model.databases.size());
        for (const auto &db : model.databases)
            listed.push_back(db.get());
    } else {
        listed = rows.only;
    }
    if (name == u"sysdatabases") {
        table.rows.reserve(listed.size());
        const int version = model.major < 9 ? 539 : model.major == 9 ? 611 : 655;
        for (const Database *db : listed) {
            table.rows.push_back({textValue(db->name), intValue(db->dbid), intValue(0),
                                  intValue(model.statusOf(*db)), intValue(1090519040),
                                  textValue(db->createDate), intValue(0),
                                  intValue(db->compatibilityLevel),
                                  textValue(db->dataFile.recordedPath), intValue(version)});
        }
    } else if (name == u"databases") {
        table.rows.reserve(listed.size());
        for (const Database *db : listed) {
            const QString collation = model.collationOf(*db);
            const qint32 status = model.statusOf(*db);
            const DatabaseState state = model.stateOf(*db);
            const int access = userAccessCode(status);
            const bool simple = status & StatusBit::TruncLog;
            table.rows.push_back(
                {textValue(db->name), intValue(db->dbid), Value::null(), textValue(db->createDate),
                 intValue(db->compatibilityLevel), textValue(collation), intValue(access),
                 textValue(userAccessName(access == 1   ? UserAccess::Single
                                          : access == 2 ? UserAccess::Restricted
                                                        : UserAccess::Multi)),
                 intValue((status & StatusBit::ReadOnly) ? 1 : 0),
                 intValue((status & StatusBit::Standby) ? 1 : 0), intValue(stateCode(state)),
                 textValue(stateName(state)), intValue(simple ? 3 : 1),
                 textValue(simple ? QStringLiteral("SIMPLE") : QStringLiteral("FULL"))});
        }
    } else if (name == u"sysaltfiles") {
        table.rows.reserve(listed.size() * 2);
        for (const Database *db : listed) {
            for (const DatabaseFile *file : {&db->dataFile, &db->logFile}) {
                const bool log = file->recordedAsLog;
                // SQL Server 2000 declares name nchar(128) and filename
                // nchar(260): values come padded with blanks.
                const QString logical =
                    modern ? file->logicalName : file->logicalName.leftJustified(128, u' ');
                const QString physical =
                    modern ? file->recordedPath : file->recordedPath.leftJustified(260, u' ');
                table.rows.push_back({intValue(file->fileId), intValue(log ? 0 : 1),
                                      intValue(log ? 63 : 160), intValue(-1), intValue(10),
                                      intValue(log ? 0x100042 : 0x100002), intValue(0),
                                      intValue(db->dbid), textValue(logical), textValue(physical)});
            }
        }
    } else if (name == u"master_files") {
        fillMasterFiles(table, listed);
    } else if (name == u"sysconfigures" || name == u"syscurconfigs") {
        const bool running = name == u"syscurconfigs";
        for (const ConfigRow &row : configRows(model)) {
            table.rows.push_back({intValue(running ? row.running : row.value), intValue(row.number),
                                  textValue(QString::fromLatin1(row.comment)), intValue(1)});
        }
    } else if (name == u"configurations") {
        for (const ConfigRow &row : configRows(model)) {
            table.rows.push_back({intValue(row.number), textValue(QString::fromLatin1(row.name)),
                                  intValue(row.value), intValue(row.minimum), intValue(row.maximum),
                                  intValue(row.running),
                                  textValue(QString::fromLatin1(row.comment))});
        }
    } else if (name == u"sysobjects" || name == u"objects" || name == u"tables") {
        const bool sysobjects = name == u"sysobjects";
        auto add = [&](const QString &objectName, int id, const char *type) {
            const QString code = QString::fromLatin1(type);
            if (!sysobjects && name == u"tables" && code != u"U")
                return;
            if (sysobjects)
                table.rows.push_back({textValue(objectName), intValue(id), textValue(code),
                                      intValue(1), textValue(code),
                                      textValue(database.createDate)});
            else
                table.rows.push_back({textValue(objectName), intValue(id), textValue(code),
                                      textValue(code == u"U" ? QStringLiteral("USER_TABLE")
                                                             : QStringLiteral("SYSTEM_TABLE"))});
        };
        if (!modern || sysobjects) {
            add(QStringLiteral("sysobjects"), 1, "S");
            add(QStringLiteral("syscolumns"), 3, "S");
            add(QStringLiteral("sysindexes"), 2, "S");
        }
        for (const auto &[key, userTable] : database.tables)
            add(userTable->name, userTable->objectId, "U");
    }
}

std::shared_ptr<Table> buildCatalogue(const ServerModel &model, const Database &database,
                                      const QString &name)
{
    auto table = catalogueColumns(name);
    fillCatalogue(*table, model, database, name);
    return table;
}

int catalogueNameColumn(const QString &name)
{
    // sysaltfiles.name is a file's logical name, not the database's.
    return name == u"sysdatabases" || name == u"databases" ? 0 : -1;
}

int catalogueIdColumn(const QString &name)
{
    if (name == u"sysdatabases" || name == u"databases")
        return 1;
    if (name == u"master_files")
        return 0;
    return name == u"sysaltfiles" ? 7 : -1;
}

} // namespace sqlsim
