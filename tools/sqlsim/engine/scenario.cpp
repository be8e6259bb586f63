// Scenario loading. Every object is checked against the fields it may hold,
// so a misspelt field fails the start with its path instead of being
// silently ignored.
#include "scenario.h"

#include "collation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace sqlsim {

namespace {

struct ScenarioError
{
    QString text;
};

[[noreturn]] void fail(const QString &field, const QString &problem)
{
    throw ScenarioError{field + QStringLiteral(": ") + problem};
}

void checkFields(const QJsonObject &object, const QString &path, const QStringList &allowed)
{
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!allowed.contains(it.key()))
            fail(path.isEmpty() ? it.key() : path + u'.' + it.key(),
                 QStringLiteral("unknown field"));
    }
}

QString field(const QString &path, const QString &name)
{
    return path.isEmpty() ? name : path + u'.' + name;
}

QString stringField(const QJsonObject &object, const QString &path, const QString &name,
                    const QString &fallback, bool required = false)
{
    const QJsonValue value = object.value(name);
    if (value.isUndefined()) {
        if (required)
            fail(field(path, name), QStringLiteral("missing"));
        return fallback;
    }
    if (!value.isString())
        fail(field(path, name), QStringLiteral("must be a string"));
    return value.toString();
}

qint64 intField(const QJsonObject &object, const QString &path, const QString &name,
                qint64 fallback)
{
    const QJsonValue value = object.value(name);
    if (value.isUndefined())
        return fallback;
    if (!value.isDouble() || value.toDouble() != double(qint64(value.toDouble())))
        fail(field(path, name), QStringLiteral("must be an integer"));
    return qint64(value.toDouble());
}

bool boolField(const QJsonObject &object, const QString &path, const QString &name, bool fallback)
{
    const QJsonValue value = object.value(name);
    if (value.isUndefined())
        return fallback;
    if (!value.isBool())
        fail(field(path, name), QStringLiteral("must be true or false"));
    return value.toBool();
}

QJsonArray arrayField(const QJsonObject &object, const QString &path, const QString &name)
{
    const QJsonValue value = object.value(name);
    if (value.isUndefined())
        return {};
    if (!value.isArray())
        fail(field(path, name), QStringLiteral("must be an array"));
    return value.toArray();
}

QJsonObject objectAt(const QJsonValue &value, const QString &path)
{
    if (!value.isObject())
        fail(path, QStringLiteral("must be an object"));
    return value.toObject();
}

const QHash<QString, qint32> &statusFlags()
{
    static const QHash<QString, qint32> flags = {
        {QStringLiteral("autoclose"), StatusBit::AutoClose},
        {QStringLiteral("selectinto"), StatusBit::SelectInto},
        {QStringLiteral("trunclog"), StatusBit::TruncLog},
        {QStringLiteral("tornpage"), StatusBit::TornPage},
        {QStringLiteral("loading"), StatusBit::Loading},
        {QStringLiteral("prerecovery"), StatusBit::PreRecovery},
        {QStringLiteral("recovering"), StatusBit::Recovering},
        {QStringLiteral("suspect"), StatusBit::Suspect},
        {QStringLiteral("offline"), StatusBit::Offline},
        {QStringLiteral("readonly"), StatusBit::ReadOnly},
        {QStringLiteral("dbouseonly"), StatusBit::DboUseOnly},
        {QStringLiteral("singleuser"), StatusBit::SingleUser},
        {QStringLiteral("shutdown"), StatusBit::Shutdown},
        {QStringLiteral("emergency"), StatusBit::Emergency},
        {QStringLiteral("bypass"), qint32(-32768)},
        {QStringLiteral("detached"), StatusBit::Detached},
        {QStringLiteral("standby"), StatusBit::Standby},
        {QStringLiteral("autoshrink"), StatusBit::AutoShrink},
        {QStringLiteral("cleanlyshutdown"), StatusBit::CleanlyShutdown},
    };
    return flags;
}

DatabaseState parseState(const QString &text, const QString &path)
{
    static const QHash<QString, DatabaseState> states = {
        {QStringLiteral("ONLINE"), DatabaseState::Online},
        {QStringLiteral("RESTORING"), DatabaseState::Restoring},
        {QStringLiteral("RECOVERING"), DatabaseState::Recovering},
        {QStringLiteral("RECOVERY_PENDING"), DatabaseState::RecoveryPending},
        {QStringLiteral("SUSPECT"), DatabaseState::Suspect},
        {QStringLiteral("EMERGENCY"), DatabaseState::Emergency},
        {QStringLiteral("OFFLINE"), DatabaseState::Offline},
    };
    const auto it = states.constFind(text.toUpper());
    if (it == states.constEnd())
        fail(path, QStringLiteral("unknown state '%1'").arg(text));
    return *it;
}

UserAccess parseAccess(const QString &text, const QString &path)
{
    const QString upper = text.toUpper();
    if (upper == u"MULTI_USER")
        return UserAccess::Multi;
    if (upper == u"SINGLE_USER")
        return UserAccess::Single;
    if (upper == u"RESTRICTED_USER")
        return UserAccess::Restricted;
    fail(path, QStringLiteral("unknown user access '%1'").arg(text));
}

qint32 stateBits(DatabaseState state)
{
    switch (state) {
    case DatabaseState::Online:
        return 0;
    case DatabaseState::Restoring:
        return StatusBit::Loading;
    case DatabaseState::Recovering:
        return StatusBit::Recovering;
    case DatabaseState::RecoveryPending:
    case DatabaseState::Suspect:
        return StatusBit::Suspect;
    case DatabaseState::Emergency:
        return qint32(-32768);
    case DatabaseState::Offline:
        return StatusBit::Offline;
    }
    return 0;
}

TableColumn parseColumn(const QJsonValue &value, const QString &path)
{
    const QJsonObject object = objectAt(value, path);
    checkFields(object, path, {QStringLiteral("name"), QStringLiteral("type")});
    TableColumn column;
    column.name = stringField(object, path, QStringLiteral("name"), {}, true);
    const QString type =
        stringField(object, path, QStringLiteral("type"), QStringLiteral("nvarchar(128)"));
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(\\w+)\\s*(?:\\(\\s*(\\d+|max)\\s*(?:,\\s*\\d+\\s*)?\\))?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(type);
    if (!match.hasMatch())
        fail(field(path, QStringLiteral("type")), QStringLiteral("cannot read '%1'").arg(type));
    const QString base = match.captured(1).toLower();
    const QString length = match.captured(2).toLower();
    if (base == u"int" || base == u"smallint" || base == u"tinyint" || base == u"bit") {
        column.type = Column::Type::Int;
    } else if (base == u"bigint") {
        column.type = Column::Type::BigInt;
    } else if (base == u"varchar" || base == u"nvarchar" || base == u"char" || base == u"nchar" ||
               base == u"text" || base == u"ntext" || base == u"datetime" ||
               base == u"smalldatetime" || base == u"sysname" || base == u"decimal" ||
               base == u"numeric" || base == u"money" || base == u"float") {
        column.type = Column::Type::NVarChar;
        column.maxChars = length.isEmpty() || length == u"max" ? 4000 : length.toInt();
        if (base == u"sysname")
            column.maxChars = 128;
    } else {
        fail(field(path, QStringLiteral("type")), QStringLiteral("unknown type '%1'").arg(type));
    }
    return column;
}

Value parseCell(const QJsonValue &value, const TableColumn &column, const QString &path)
{
    if (value.isNull())
        return Value::null();
    if (column.type == Column::Type::NVarChar) {
        if (value.isString())
            return Value::fromText(value.toString());
        if (value.isDouble())
            return Value::fromText(QString::number(qint64(value.toDouble())));
        fail(path, QStringLiteral("must be text or null for column %1").arg(column.name));
    }
    if (value.isDouble() && value.toDouble() == double(qint64(value.toDouble())))
        return Value::fromInt(qint64(value.toDouble()));
    if (value.isBool())
        return Value::fromInt(value.toBool() ? 1 : 0);
    fail(path, QStringLiteral("must be an integer or null for column %1").arg(column.name));
}

class Loader
{
public:
    Loader(ServerModel &model, const QString &dataDir) : m_model(model), m_dataDir(dataDir) {}

    void load(const QJsonObject &root)
    {
        checkFields(
            root, {},
            {QStringLiteral("version"), QStringLiteral("edition"), QStringLiteral("productLevel"),
             QStringLiteral("language"), QStringLiteral("serverName"), QStringLiteral("logins"),
             QStringLiteral("databases"), QStringLiteral("generate"), QStringLiteral("faults"),
             QStringLiteral("allowUpdates"), QStringLiteral("recordedCase"),
             QStringLiteral("description"), QStringLiteral("collation"),
             QStringLiteral("productUpdateLevel"), QStringLiteral("host")});
        m_model.productVersion = stringField(root, {}, QStringLiteral("version"), {}, true);
        static const QRegularExpression versionPattern(
            QStringLiteral("^(\\d+)\\.(\\d+)\\.(\\d+)(\\.\\d+)?$"));
        const QRegularExpressionMatch version = versionPattern.match(m_model.productVersion);
        const int major = version.hasMatch() ? version.captured(1).toInt() : 0;
        if (major < 8 || major > 99)
            fail(QStringLiteral("version"),
                 QStringLiteral("'%1' is not a version of SQL Server 2000 or later")
                     .arg(m_model.productVersion));
        m_model.major = major;
        m_model.minor = version.captured(2).toInt();
        m_model.build = version.captured(3).toInt();
        m_model.edition =
            stringField(root, {}, QStringLiteral("edition"), QStringLiteral("Standard Edition"));
        m_model.productLevel = stringField(root, {}, QStringLiteral("productLevel"), {});
        m_model.productUpdateLevel =
            stringField(root, {}, QStringLiteral("productUpdateLevel"), {});
        if (!m_model.productUpdateLevel.isEmpty() && major < 11)
            fail(QStringLiteral("productUpdateLevel"),
                 QStringLiteral("servers before SQL Server 2012 have no update level"));
        loadHost(root);
        m_model.serverName =
            stringField(root, {}, QStringLiteral("serverName"), QStringLiteral("SQLSIM"));
        const QString language =
            stringField(root, {}, QStringLiteral("language"), QStringLiteral("en"));
        if (language.compare(u"zh-CN", Qt::CaseInsensitive) == 0)
            m_model.chinese = true;
        else if (language != u"en")
            fail(QStringLiteral("language"),
                 QStringLiteral("'%1' is neither \"en\" nor \"zh-CN\"").arg(language));
        m_model.collation =
            stringField(root, {}, QStringLiteral("collation"),
                        m_model.chinese ? QStringLiteral("Chinese_PRC_CI_AS")
                                        : QStringLiteral("SQL_Latin1_General_CP1_CI_AS"));
        m_model.codePage = collationCodePage(m_model.collation);
        if (m_model.codePage.isEmpty())
            fail(QStringLiteral("collation"),
                 QStringLiteral("'%1' is not a known collation (Chinese_PRC_*, "
                                "SQL_Latin1_General_CP1_*, Latin1_General_*)")
                     .arg(m_model.collation));
        const qint64 allowUpdates = intField(root, {}, QStringLiteral("allowUpdates"), 0);
        if (allowUpdates != 0 && allowUpdates != 1)
            fail(QStringLiteral("allowUpdates"), QStringLiteral("must be 0 or 1"));
        m_model.allowUpdatesConfigured = m_model.allowUpdatesRunning = int(allowUpdates);
        m_recordedCase = parseCase(root, {}, QStringLiteral("asIs"));

        const QJsonArray logins = arrayField(root, {}, QStringLiteral("logins"));
        if (logins.isEmpty())
            fail(QStringLiteral("logins"), QStringLiteral("at least one login is needed"));
        for (int i = 0; i < logins.size(); ++i)
            loadLogin(logins[i], QStringLiteral("logins[%1]").arg(i));

        addSystemDatabases();
        const QJsonArray databases = arrayField(root, {}, QStringLiteral("databases"));
        for (int i = 0; i < databases.size(); ++i) {
            const QString path = QStringLiteral("databases[%1]").arg(i);
            loadDatabase(objectAt(databases[i], path), path, {});
        }
        const QJsonValue generate = root.value(QStringLiteral("generate"));
        if (generate.isObject()) {
            loadGenerated(generate.toObject(), QStringLiteral("generate"));
        } else if (generate.isArray()) {
            const QJsonArray all = generate.toArray();
            for (int i = 0; i < all.size(); ++i) {
                const QString path = QStringLiteral("generate[%1]").arg(i);
                loadGenerated(objectAt(all[i], path), path);
            }
        } else if (!generate.isUndefined()) {
            fail(QStringLiteral("generate"), QStringLiteral("must be an object or an array"));
        }
        const QJsonArray faults = arrayField(root, {}, QStringLiteral("faults"));
        for (int i = 0; i < faults.size(); ++i)
            loadFault(faults[i], QStringLiteral("faults[%1]").arg(i));
    }

private:
    QString parseCase(const QJsonObject &object, const QString &path, const QString &fallback)
    {
        const QString value = stringField(object, path, QStringLiteral("recordedCase"), fallback);
        if (value != u"asIs" && value != u"upper" && value != u"upperPath")
            fail(field(path, QStringLiteral("recordedCase")),
                 QStringLiteral("'%1' is not asIs, upper or upperPath").arg(value));
        // A Linux server records a path as it lies on disk.
        if (m_model.linuxHost && value != u"asIs")
            fail(field(path, QStringLiteral("recordedCase")),
                 QStringLiteral("a Linux host records paths as they are (asIs)"));
        return value;
    }

    void loadHost(const QJsonObject &root)
    {
        const QJsonValue value = root.value(QStringLiteral("host"));
        if (value.isUndefined())
            return;
        const QString path = QStringLiteral("host");
        const QJsonObject host = objectAt(value, path);
        checkFields(host, path,
                    {QStringLiteral("platform"), QStringLiteral("distribution"),
                     QStringLiteral("dataFolder")});
        const QString platform =
            stringField(host, path, QStringLiteral("platform"), QStringLiteral("Windows"));
        if (platform == u"Linux") {
            if (m_model.major < 14)
                fail(field(path, QStringLiteral("platform")),
                     QStringLiteral("SQL Server runs on Linux from 2017 (version 14) on"));
            m_model.linuxHost = true;
        } else if (platform != u"Windows") {
            fail(field(path, QStringLiteral("platform")),
                 QStringLiteral("'%1' is neither Windows nor Linux").arg(platform));
        }
        for (const char *linuxOnly : {"distribution", "dataFolder"}) {
            if (!m_model.linuxHost && host.contains(QString::fromLatin1(linuxOnly)))
                fail(field(path, QString::fromLatin1(linuxOnly)),
                     QStringLiteral("only for a Linux host"));
        }
        m_model.hostDistribution = stringField(host, path, QStringLiteral("distribution"),
                                               QStringLiteral("Ubuntu 22.04.4 LTS"));
        m_model.hostDataFolder = QDir::cleanPath(stringField(
            host, path, QStringLiteral("dataFolder"), QStringLiteral("/var/opt/mssql/data")));
        if (m_model.linuxHost && !m_model.hostDataFolder.startsWith(u'/'))
            fail(field(path, QStringLiteral("dataFolder")),
                 QStringLiteral("must be an absolute path"));
    }

    void loadLogin(const QJsonValue &value, const QString &path)
    {
        const QJsonObject object = objectAt(value, path);
        checkFields(object, path,
                    {QStringLiteral("name"), QStringLiteral("password"), QStringLiteral("sysadmin"),
                     QStringLiteral("defaultDatabase")});
        Login login;
        login.name = stringField(object, path, QStringLiteral("name"), {}, true);
        login.password = stringField(object, path, QStringLiteral("password"), {});
        login.sysadmin = boolField(object, path, QStringLiteral("sysadmin"), false);
        login.defaultDatabase =
            stringField(object, path, QStringLiteral("defaultDatabase"), QStringLiteral("master"));
        if (m_model.findLogin(login.name))
            fail(field(path, QStringLiteral("name")),
                 QStringLiteral("login '%1' is listed twice").arg(login.name));
        m_model.logins.push_back(login);
    }

    void addSystemDatabases()
    {
        struct System
        {
            const char *name;
            const char *data;
            const char *log;
        };
        static const System systems[] = {{"master", "master.mdf", "mastlog.ldf"},
                                         {"tempdb", "tempdb.mdf", "templog.ldf"},
                                         {"model", "model.mdf", "modellog.ldf"},
                                         {"msdb", "msdbdata.mdf", "msdblog.ldf"}};
        for (const System &system : systems) {
            QJsonObject object;
            object.insert(QStringLiteral("name"), QString::fromLatin1(system.name));
            object.insert(QStringLiteral("dataFile"),
                          QJsonObject{{QStringLiteral("name"), QString::fromLatin1(system.data)}});
            object.insert(QStringLiteral("logFile"),
                          QJsonObject{{QStringLiteral("name"), QString::fromLatin1(system.log)}});
            Database &database = loadDatabase(object, QStringLiteral("system"), {});
            database.system = true;
        }
    }

    static QStringList databaseFields()
    {
        return {QStringLiteral("name"),
                QStringLiteral("state"),
                QStringLiteral("userAccess"),
                QStringLiteral("status"),
                QStringLiteral("flags"),
                QStringLiteral("dataFile"),
                QStringLiteral("logFile"),
                QStringLiteral("logCorrupt"),
                QStringLiteral("compatibilityLevel"),
                QStringLiteral("createDate"),
                QStringLiteral("recordedCase"),
                QStringLiteral("collation"),
                QStringLiteral("tables"),
                QStringLiteral("rebuildRefusal"),
                QStringLiteral("allocationErrors"),
                QStringLiteral("consistencyErrors")};
    }

    // The refusal of a log rebuild and the errors DBCC CHECKDB finds.
    static DamageFacts loadDamage(const QJsonObject &object, const QString &path)
    {
        DamageFacts damage;
        damage.rebuildRefusal = int(intField(object, path, QStringLiteral("rebuildRefusal"), 0));
        if (damage.rebuildRefusal != 0 && damage.rebuildRefusal != 5129 &&
            damage.rebuildRefusal != 5131 && damage.rebuildRefusal != 5173)
            fail(field(path, QStringLiteral("rebuildRefusal")),
                 QStringLiteral("must be 5129, 5131 or 5173"));
        for (const char *key : {"allocationErrors", "consistencyErrors"}) {
            const qint64 count = intField(object, path, QString::fromLatin1(key), 0);
            if (count < 0 || count > 1000)
                fail(field(path, QString::fromLatin1(key)), QStringLiteral("must be 0 to 1000"));
            (qstrcmp(key, "allocationErrors") == 0 ? damage.allocationErrors
                                                   : damage.consistencyErrors) = int(count);
        }
        return damage;
    }

    void loadGenerated(const QJsonObject &object, const QString &path)
    {
        QStringList allowed = databaseFields();
        allowed.removeAll(QStringLiteral("name"));
        allowed << QStringLiteral("prefix") << QStringLiteral("count") << QStringLiteral("start")
                << QStringLiteral("digits") << QStringLiteral("suffix");
        checkFields(object, path, allowed);
        const QString prefix = stringField(object, path, QStringLiteral("prefix"), {}, true);
        const QString suffix = stringField(object, path, QStringLiteral("suffix"), {});
        const qint64 count = intField(object, path, QStringLiteral("count"), -1);
        if (count < 0 || count > 100000)
            fail(field(path, QStringLiteral("count")), QStringLiteral("must be 0 to 100000"));
        const qint64 start = intField(object, path, QStringLiteral("start"), 1);
        const qint64 digits = intField(object, path, QStringLiteral("digits"), 3);
        QJsonObject templateObject = object;
        for (const char *key : {"prefix", "suffix", "count", "start", "digits"})
            templateObject.remove(QString::fromLatin1(key));
        for (qint64 i = 0; i < count; ++i) {
            const QString name =
                prefix + QStringLiteral("%1").arg(start + i, int(digits), 10, QLatin1Char('0')) +
                suffix;
            loadDatabase(templateObject, path, name);
        }
    }

    // Physical file path: relative names live under the data folder.
    QString physicalPath(const QString &name) const
    {
        if (QDir::isAbsolutePath(name))
            return m_model.localPath(QDir::cleanPath(name));
        return QDir::cleanPath(m_dataDir + u'/' + name);
    }

    static QString recorded(const QString &physical, const QString &recordedCase)
    {
        if (recordedCase == u"upperPath")
            return physical.toUpper();
        if (recordedCase == u"upper") {
            const qsizetype slash = physical.lastIndexOf(u'/');
            return physical.left(slash + 1) + physical.mid(slash + 1).toUpper();
        }
        return physical;
    }

    DatabaseFile loadFile(const QJsonObject &owner, const QString &path, const QString &key,
                          const QString &defaultName, const QString &defaultLogical, int fileId,
                          const QString &recordedCase)
    {
        const QString filePath = field(path, key);
        QJsonObject object;
        const QJsonValue value = owner.value(key);
        if (!value.isUndefined())
            object = objectAt(value, filePath);
        checkFields(object, filePath,
                    {QStringLiteral("name"), QStringLiteral("logicalName"),
                     QStringLiteral("exists"), QStringLiteral("held"), QStringLiteral("type")});
        DatabaseFile file;
        file.fileId = fileId;
        const QString type =
            stringField(object, filePath, QStringLiteral("type"),
                        fileId == 2 ? QStringLiteral("LOG") : QStringLiteral("ROWS"));
        if (type != u"LOG" && type != u"ROWS")
            fail(field(filePath, QStringLiteral("type")), QStringLiteral("must be LOG or ROWS"));
        file.recordedAsLog = type == u"LOG";
        const QJsonValue held = object.value(QStringLiteral("held"));
        if (held.isBool())
            file.held = held.toBool() ? 1 : 0;
        else if (!held.isUndefined())
            file.held = int(intField(object, filePath, QStringLiteral("held"), 0));
        if (file.held < 0)
            fail(field(filePath, QStringLiteral("held")), QStringLiteral("must not be negative"));
        file.logicalName =
            stringField(object, filePath, QStringLiteral("logicalName"), defaultLogical);
        const QString physical =
            physicalPath(stringField(object, filePath, QStringLiteral("name"), defaultName));
        file.recordedPath = recorded(m_model.serverPath(physical), recordedCase);
        if (boolField(object, filePath, QStringLiteral("exists"), true) &&
            !QFileInfo::exists(physical)) {
            QDir().mkpath(QFileInfo(physical).absolutePath());
            QFile created(physical);
            if (!created.open(QIODevice::WriteOnly))
                fail(field(filePath, QStringLiteral("name")),
                     QStringLiteral("cannot create %1").arg(physical));
        }
        return file;
    }

    Database &loadDatabase(const QJsonObject &object, const QString &path, const QString &givenName)
    {
        checkFields(object, path, databaseFields());
        auto database = std::make_unique<Database>();
        database->name = givenName.isEmpty()
                             ? stringField(object, path, QStringLiteral("name"), {}, true)
                             : givenName;
        if (database->name.trimmed().isEmpty())
            fail(field(path, QStringLiteral("name")), QStringLiteral("must not be empty"));
        if (m_model.find(database->name))
            fail(field(path, QStringLiteral("name")),
                 QStringLiteral("database '%1' is listed twice").arg(database->name));
        database->dbid = int(m_model.databases.size()) + 1;
        const bool old = m_model.major < 9;
        database->compatibilityLevel =
            int(intField(object, path, QStringLiteral("compatibilityLevel"),
                         old ? 80 : std::min(m_model.major, 17) * 10));
        database->collation = stringField(object, path, QStringLiteral("collation"), {});
        if (!database->collation.isEmpty() && collationCodePage(database->collation).isEmpty())
            fail(field(path, QStringLiteral("collation")),
                 QStringLiteral("'%1' is not a known collation").arg(database->collation));
        database->createDate =
            stringField(object, path, QStringLiteral("createDate"), database->createDate);
        database->logCorrupt = boolField(object, path, QStringLiteral("logCorrupt"), false);
        database->damage = loadDamage(object, path);

        if (object.contains(QStringLiteral("state"))) {
            const DatabaseState state =
                parseState(stringField(object, path, QStringLiteral("state"), {}),
                           field(path, QStringLiteral("state")));
            database->state = state;
            database->status = state == DatabaseState::Emergency
                                   ? qint32(-32768)
                                   : (database->options | stateBits(state));
            if (state == DatabaseState::Suspect && !object.contains(QStringLiteral("logCorrupt")))
                database->logCorrupt = true; // a suspect database's log is damaged or gone
        }
        if (object.contains(QStringLiteral("userAccess"))) {
            const UserAccess access =
                parseAccess(stringField(object, path, QStringLiteral("userAccess"), {}),
                            field(path, QStringLiteral("userAccess")));
            database->access = access;
            if (access == UserAccess::Single)
                database->status |= StatusBit::SingleUser;
            if (access == UserAccess::Restricted)
                database->status |= StatusBit::DboUseOnly;
        }
        if (!old) {
            for (const char *key : {"status", "flags"}) {
                if (object.contains(QString::fromLatin1(key)))
                    fail(field(path, QString::fromLatin1(key)),
                         QStringLiteral("status bits describe SQL Server 2000 databases; use "
                                        "state and userAccess"));
            }
        }
        if (object.contains(QStringLiteral("status"))) {
            const qint64 status = intField(object, path, QStringLiteral("status"), 0);
            if (status < -2147483648LL || status > 2147483647LL)
                fail(field(path, QStringLiteral("status")), QStringLiteral("must fit in 32 bits"));
            database->status = qint32(status);
        }
        // The options a log rebuild keeps are those the given status holds.
        if (database->status >= 0)
            database->options = database->status & StatusBit::OptionMask;
        const QJsonArray flags = arrayField(object, path, QStringLiteral("flags"));
        for (int i = 0; i < flags.size(); ++i) {
            const QString flagPath = field(path, QStringLiteral("flags[%1]").arg(i));
            if (!flags[i].isString() || !statusFlags().contains(flags[i].toString().toLower()))
                fail(flagPath, QStringLiteral("unknown flag; use one of %1")
                                   .arg(statusFlags().keys().join(u", ")));
            database->status |= statusFlags().value(flags[i].toString().toLower());
        }
        if (old && (database->status & StatusBit::Suspect) &&
            !object.contains(QStringLiteral("logCorrupt")))
            database->logCorrupt = true;

        const QString recordedCase = parseCase(object, path, m_recordedCase);
        database->dataFile = loadFile(object, path, QStringLiteral("dataFile"),
                                      database->name + QStringLiteral(".mdf"),
                                      database->name + QStringLiteral("_Data"), 1, recordedCase);
        database->logFile = loadFile(object, path, QStringLiteral("logFile"),
                                     database->name + QStringLiteral("_log.ldf"),
                                     database->name + QStringLiteral("_Log"), 2, recordedCase);

        const QJsonArray tables = arrayField(object, path, QStringLiteral("tables"));
        for (int i = 0; i < tables.size(); ++i) {
            const QString tablePath = field(path, QStringLiteral("tables[%1]").arg(i));
            auto table = loadTable(objectAt(tables[i], tablePath), tablePath);
            const QString key = nameKey(table->name);
            if (database->tables.count(key))
                fail(field(tablePath, QStringLiteral("name")),
                     QStringLiteral("table '%1' is listed twice").arg(table->name));
            database->tables[key] = std::move(table);
        }
        return m_model.add(std::move(database));
    }

    std::shared_ptr<Table> loadTable(const QJsonObject &object, const QString &path)
    {
        checkFields(object, path,
                    {QStringLiteral("name"), QStringLiteral("columns"), QStringLiteral("rows")});
        auto table = std::make_shared<Table>();
        table->name = stringField(object, path, QStringLiteral("name"), {}, true);
        table->objectId = m_model.nextObjectId++;
        const QJsonArray columns = arrayField(object, path, QStringLiteral("columns"));
        if (columns.isEmpty())
            fail(field(path, QStringLiteral("columns")), QStringLiteral("a table needs columns"));
        for (int i = 0; i < columns.size(); ++i) {
            const QString columnPath = field(path, QStringLiteral("columns[%1]").arg(i));
            TableColumn column = parseColumn(columns[i], columnPath);
            if (table->columnIndex(column.name) >= 0)
                fail(columnPath, QStringLiteral("column '%1' is listed twice").arg(column.name));
            table->columns.push_back(column);
        }
        const QJsonArray rows = arrayField(object, path, QStringLiteral("rows"));
        for (int r = 0; r < rows.size(); ++r) {
            const QString rowPath = field(path, QStringLiteral("rows[%1]").arg(r));
            std::vector<Value> values(table->columns.size());
            if (rows[r].isArray()) {
                const QJsonArray cells = rows[r].toArray();
                if (cells.size() != qsizetype(table->columns.size()))
                    fail(rowPath, QStringLiteral("has %1 values for %2 columns")
                                      .arg(cells.size())
                                      .arg(table->columns.size()));
                for (int c = 0; c < cells.size(); ++c)
                    values[size_t(c)] = parseCell(cells[c], table->columns[size_t(c)],
                                                  rowPath + QStringLiteral("[%1]").arg(c));
            } else if (rows[r].isObject()) {
                const QJsonObject cells = rows[r].toObject();
                for (auto it = cells.constBegin(); it != cells.constEnd(); ++it) {
                    const int c = table->columnIndex(it.key());
                    if (c < 0)
                        fail(field(rowPath, it.key()), QStringLiteral("no such column"));
                    values[size_t(c)] =
                        parseCell(it.value(), table->columns[size_t(c)], field(rowPath, it.key()));
                }
            } else {
                fail(rowPath, QStringLiteral("must be an array or an object"));
            }
            table->rows.push_back(std::move(values));
        }
        return table;
    }

    void loadFault(const QJsonValue &value, const QString &path)
    {
        const QJsonObject object = objectAt(value, path);
        checkFields(object, path,
                    {QStringLiteral("match"), QStringLiteral("exact"), QStringLiteral("drop"),
                     QStringLiteral("error"), QStringLiteral("messages"), QStringLiteral("times"),
                     QStringLiteral("skip"), QStringLiteral("run"), QStringLiteral("lostReply"),
                     QStringLiteral("hold")});
        Fault fault;
        fault.match = stringField(object, path, QStringLiteral("match"), {}, true);
        if (fault.match.trimmed().isEmpty())
            fail(field(path, QStringLiteral("match")), QStringLiteral("must not be empty"));
        fault.exact = boolField(object, path, QStringLiteral("exact"), false);
        fault.drop = boolField(object, path, QStringLiteral("drop"), false);
        fault.lostReply = boolField(object, path, QStringLiteral("lostReply"), false);
        fault.remaining = int(intField(object, path, QStringLiteral("times"), -1));
        fault.skip = int(intField(object, path, QStringLiteral("skip"), 0));
        if (fault.skip < 0)
            fail(field(path, QStringLiteral("skip")), QStringLiteral("must not be negative"));
        const QJsonValue error = object.value(QStringLiteral("error"));
        const QJsonValue messages = object.value(QStringLiteral("messages"));
        fault.run = stringField(object, path, QStringLiteral("run"), {});
        const qint64 hold = intField(object, path, QStringLiteral("hold"), 0);
        if (hold < 0 || hold > 3600)
            fail(field(path, QStringLiteral("hold")), QStringLiteral("must be 0 to 3600 seconds"));
        fault.holdSeconds = int(hold);
        const int kinds = int(fault.drop) + int(fault.lostReply) + int(!error.isUndefined()) +
                          int(!messages.isUndefined()) + int(!fault.run.isEmpty()) +
                          int(fault.holdSeconds > 0);
        if (kinds != 1)
            fail(path, QStringLiteral("give one of \"drop\": true, \"lostReply\": true, an "
                                      "\"error\", \"messages\", \"run\" or \"hold\""));
        if (!messages.isUndefined()) {
            const QJsonArray all = arrayField(object, path, QStringLiteral("messages"));
            bool anError = false;
            for (int i = 0; i < all.size(); ++i) {
                const QString messagePath =
                    field(path, QStringLiteral("messages")) + QStringLiteral("[%1]").arg(i);
                const QJsonObject details = objectAt(all[i], messagePath);
                checkFields(details, messagePath,
                            {QStringLiteral("number"), QStringLiteral("message"),
                             QStringLiteral("severity"), QStringLiteral("state")});
                Message message;
                message.number =
                    int(intField(details, messagePath, QStringLiteral("number"), 50000));
                message.text =
                    stringField(details, messagePath, QStringLiteral("message"), {}, true);
                message.severity =
                    int(intField(details, messagePath, QStringLiteral("severity"), 16));
                message.state = int(intField(details, messagePath, QStringLiteral("state"), 1));
                if (message.severity < 0 || message.severity > 25)
                    fail(field(messagePath, QStringLiteral("severity")),
                         QStringLiteral("must be 0 to 25"));
                anError = anError || message.isError();
                fault.messages.push_back(message);
            }
            if (!anError)
                fail(field(path, QStringLiteral("messages")),
                     QStringLiteral("at least one message must be an error (severity 11 to 25)"));
        } else if (!fault.drop && !fault.lostReply && fault.run.isEmpty() &&
                   fault.holdSeconds == 0) {
            const QString errorPath = field(path, QStringLiteral("error"));
            const QJsonObject details = objectAt(error, errorPath);
            checkFields(details, errorPath,
                        {QStringLiteral("number"), QStringLiteral("message"),
                         QStringLiteral("severity"), QStringLiteral("state")});
            fault.number = int(intField(details, errorPath, QStringLiteral("number"), 50000));
            fault.message = stringField(details, errorPath, QStringLiteral("message"), {}, true);
            fault.severity = int(intField(details, errorPath, QStringLiteral("severity"), 16));
            fault.state = int(intField(details, errorPath, QStringLiteral("state"), 1));
            if (fault.severity < 11 || fault.severity > 25)
                fail(field(errorPath, QStringLiteral("severity")),
                     QStringLiteral("an error needs severity 11 to 25"));
        }
        m_model.faults.push_back(fault);
    }

    ServerModel &m_model;
    QString m_dataDir;
    QString m_recordedCase;
};

} // namespace

bool loadScenario(const QString &path, const QString &dataDir, ServerModel &model, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("scenario %1: %2").arg(path, file.errorString());
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("scenario %1: JSON error at offset %2: %3")
                     .arg(path)
                     .arg(parseError.offset)
                     .arg(parseError.errorString());
        return false;
    }
    if (!document.isObject()) {
        *error = QStringLiteral("scenario %1: the top level must be an object").arg(path);
        return false;
    }
    model.dataDir = dataDir;
    try {
        Loader(model, dataDir).load(document.object());
    } catch (const ScenarioError &caught) {
        *error = caught.text;
        return false;
    }
    return true;
}

} // namespace sqlsim
