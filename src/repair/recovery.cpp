#include "recovery.h"

#include "casenamesakes.h"
#include "dbaccess/dberror.h"
#include "dbaccess/queries.h"
#include "dbaccess/sqlnames.h"

#include <optional>

namespace {

const QString DataFileMissing = QStringLiteral("错误：未找到数据文件");
const QString PermissionRefused = QStringLiteral("拒绝的权限");
// A failure must never read as success in a report, even one whose
// description is empty.
const QString &UnknownFailure = UnknownFailureText;

QString alterDatabase(const QString &database, const QString &clause)
{
    return QStringLiteral("alter database ") + SqlIdentifier(database) + clause;
}

QString rebuildLog2005(const QString &database, const QString &logName, const QString &logPath)
{
    return alterDatabase(database, QStringLiteral(" Rebuild Log on (name=") +
                                       SqlIdentifier(logName) + QStringLiteral(",filename='") +
                                       SqlLiteral(logPath) + QStringLiteral("') "));
}

QString rebuildLog2000(const QString &database, const QString &logPath)
{
    return QStringLiteral("dbcc rebuild_log('") + SqlLiteral(database) + QStringLiteral(" ','") +
           SqlLiteral(logPath) + QStringLiteral("')");
}

QString dboUseOnlyOff(const QString &database)
{
    return QStringLiteral("sp_dboption '") + SqlLiteral(database) +
           QStringLiteral(" ','dbo use only','false'");
}

const QString AllowUpdatesOn = QStringLiteral("sp_configure 'allow updates',1");
const QString AllowUpdatesOff = QStringLiteral("sp_configure 'allow updates',0");
const QString Reconfigure = QStringLiteral("reconfigure with override");

} // namespace

// The failure held while a log rebuild goes on after a failed step; a later
// failure replaces it, a successful step leaves it alone.
class Recovery::Pending
{
public:
    template <typename Step> bool run(Step &&step)
    {
        try {
            step();
            return true;
        } catch (const std::exception &error) {
            hold(describe(error));
            return false;
        }
    }
    void hold(const QString &description)
    {
        m_description = description.isEmpty() ? UnknownFailure : description;
    }
    bool isSet() const { return m_description.has_value(); }
    const QString &description() const { return *m_description; }
    void clear() { m_description.reset(); }

private:
    std::optional<QString> m_description;
};

QString DerivedLogPath(const QString &dataPath)
{
    static const QLatin1String dataExtension(".MDF");
    if (!dataPath.endsWith(dataExtension, Qt::CaseInsensitive))
        return {};
    return dataPath.first(dataPath.size() - dataExtension.size()) + QStringLiteral(".LDF");
}

QString GetLogName(const QString &productKind)
{
    if (productKind == QLatin1String("R2") || productKind == QLatin1String("R5") ||
        productKind == QLatin1String("W9") || productKind == QLatin1String("V"))
        return QStringLiteral("Rxmodel_LOG");
    if (productKind == QLatin1String("V+"))
        return QStringLiteral("MsSql_log");
    return {};
}

Recovery::Recovery(AppState &app, RepairActions &actions) : m_app(app), m_actions(actions) {}

QString Recovery::catalogueFile(const QString &database, int fileId, const QString &column)
{
    const QString selected = column == QLatin1String("filename")
                                 ? QStringLiteral("b.filename")
                                 : QStringLiteral("b.") + column + QStringLiteral(" as filename");
    const QString sql = QStringLiteral("select ") + selected +
                        QStringLiteral(" from sysdatabases as a inner join sysaltfiles as b on "
                                       "a.dbid=b.dbid where b.fileid=") +
                        QString::number(fileId) + QStringLiteral(" and a.name='") +
                        SqlLiteral(database) + QLatin1Char('\'');
    return NullToStr(m_actions.queryValue(QStringLiteral("filename"), sql)).trimmed();
}

// Deletes an old log file when it exists. The data file itself is never
// deleted, whatever letter case the two paths are written in: a data path
// without "MDF" derives a "log" path equal to itself.
void Recovery::deleteLogFile(const QString &path, const QString &dataPath, Pending &pending)
{
    if (path.compare(dataPath, Qt::CaseInsensitive) == 0)
        return;
    if (!m_actions.pathExists(path))
        return;
    const QString failure = m_actions.deleteFile(path);
    if (!failure.isEmpty())
        pending.hold(failure);
}

// Passes when nothing is pending or the deletion was refused for permission
// (a file the server still holds open); otherwise the pending failure ends
// the procedure. A passing check forgets the pending failure.
bool Recovery::toleranceCheck(Pending &pending, bool acceptEnglishRefusal)
{
    if (pending.isSet()) {
        const QString &description = pending.description();
        const bool tolerated =
            description == PermissionRefused ||
            (acceptEnglishRefusal && description.toLower() == QLatin1String("permission denied"));
        if (!tolerated) {
            m_app.LastError = description;
            return false;
        }
    }
    pending.clear();
    return true;
}

// Leaves the server as safe as it was before a failed 2000 procedure: system
// catalogue updates are switched off again. The row keeps the original
// failure, so these statements' own outcome is not looked at.
void Recovery::switchOffAllowUpdates()
{
    for (const QString &sql : {AllowUpdatesOff, Reconfigure}) {
        try {
            m_actions.execute(sql);
        } catch (const std::exception &) {
        }
    }
}

bool Recovery::ReReadOnly_2005(const QString &database)
{
    m_app.LastError.clear();
    try {
        m_actions.execute(alterDatabase(database, QStringLiteral(" set multi_user")));
        m_actions.execute(alterDatabase(database, QStringLiteral(" set ONLINE")));
        return true;
    } catch (const std::exception &error) {
        m_app.LastError = describe(error);
    }
    return false;
}

bool Recovery::ReReadOnly_2000(const QString &database)
{
    m_app.LastError.clear();
    bool allowUpdates = false;
    try {
        m_actions.execute(AllowUpdatesOn);
        allowUpdates = true;
        m_actions.execute(Reconfigure);
        m_actions.execute(QStringLiteral("update sysdatabases set status=4194328 where "
                                         "dbid=DB_ID('") +
                          SqlLiteral(database) + QStringLiteral("')"));
        m_actions.execute(dboUseOnlyOff(database));
        m_actions.execute(AllowUpdatesOff);
        m_actions.execute(Reconfigure);
        return true;
    } catch (const std::exception &error) {
        m_app.LastError = describe(error);
    }
    if (allowUpdates)
        switchOffAllowUpdates();
    return false;
}

void Recovery::ReReadOnly(ServerGeneration generation, const QString &database)
{
    try {
        if (generation == ServerGeneration::Sql2000) {
            if (!ReReadOnly_2000(database))
                return;
        }
        if (generation == ServerGeneration::Sql2005AndLater) {
            if (ReReadOnly_2005(database))
                return;
            const QString failure = m_app.LastError.toUpper();
            if (!failure.contains(QLatin1String("LDF")) &&
                !failure.contains(QStringLiteral("连接失败")))
                return;
            // The log rebuild needs the data file path, which this path of
            // the repair has not been given: the catalogue records it.
            const QString dataPath =
                UpperCasePath(catalogueFile(database, 1, QStringLiteral("filename")));
            ReShutdown_2005(database, dataPath);
        }
    } catch (const std::exception &error) {
        if (m_app.LastError.isEmpty())
            m_app.LastError = describe(error);
        if (m_app.LastError.isEmpty())
            m_app.LastError = UnknownFailure;
    }
}

// The first steps of both log rebuilds: clear the failure text, make sure
// the data file is here, read the catalogue's log path and make sure that
// neither log path names two files differing only in letter case. Any
// failure ends the rebuild before anything is changed.
bool Recovery::startLogRebuild(const QString &database, const QString &dataPath, QString &logPath)
{
    m_app.LastError.clear();
    try {
        if (dataPath.isEmpty() || !m_actions.pathExists(dataPath)) {
            m_app.LastError = DataFileMissing;
            return false;
        }
        logPath = catalogueFile(database, 2, QStringLiteral("filename"));
        const QString namesakes =
            CaseNamesakesReport(m_actions, {logPath, DerivedLogPath(dataPath)});
        if (!namesakes.isEmpty()) {
            m_app.LastError = namesakes;
            return false;
        }
    } catch (const std::exception &error) {
        m_app.LastError = describe(error);
        return false;
    }
    return true;
}

bool Recovery::ReShutdown_2005(const QString &database, const QString &dataPath)
{
    QString logPath;
    if (!startLogRebuild(database, dataPath, logPath))
        return false;

    Pending pending;
    deleteLogFile(logPath, dataPath, pending);
    if (!toleranceCheck(pending, false))
        return false;
    const QString derivedLogPath = DerivedLogPath(dataPath);
    if (!derivedLogPath.isEmpty())
        deleteLogFile(derivedLogPath, dataPath, pending);
    if (!toleranceCheck(pending, false))
        return false;

    QString logName = GetLogName(m_app.ProductKind);
    if (logName.isEmpty())
        pending.run([&] { logName = catalogueFile(database, 2, QStringLiteral("name")); });
    const QString rebuild = rebuildLog2005(database, logName, logPath);
    pending.run(
        [&] { m_actions.execute(alterDatabase(database, QStringLiteral(" set emergency "))); });
    pending.run([&] {
        m_actions.execute(
            alterDatabase(database, QStringLiteral(" set single_user with rollback immediate ")));
    });
    pending.run([&] { m_actions.execute(rebuild); });

    if (pending.isSet()) {
        if (!pending.description().contains(QStringLiteral("应该重命名或删除它"))) {
            m_app.LastError = pending.description();
            return false;
        }
        pending.clear();
        deleteLogFile(logPath, dataPath, pending);
        if (!toleranceCheck(pending, false))
            return false;
        // A second refusal means the old log is still in the way and no new
        // log was made: the database is not repaired and must not be
        // reported as repaired.
        if (!pending.run([&] { m_actions.execute(rebuild); })) {
            m_app.LastError = pending.description();
            return false;
        }
    }
    pending.run(
        [&] { m_actions.execute(alterDatabase(database, QStringLiteral(" set multi_user"))); });
    pending.run([&] { m_actions.execute(alterDatabase(database, QStringLiteral(" set ONLINE"))); });
    return true;
}

bool Recovery::ReShutdown_2000(const QString &database, const QString &dataPath)
{
    QString logPath;
    if (!startLogRebuild(database, dataPath, logPath))
        return false;

    Pending pending;
    deleteLogFile(logPath, dataPath, pending);
    if (!toleranceCheck(pending, true))
        return false;
    // The new log goes beside the data file under the derived name; a data
    // path that does not end in ".MDF" has no derived name, so the
    // catalogue's log path serves instead.
    QString newLogPath = DerivedLogPath(dataPath);
    if (newLogPath.isEmpty())
        newLogPath = logPath;
    else
        deleteLogFile(newLogPath, dataPath, pending);
    if (!toleranceCheck(pending, false))
        return false;

    const bool allowUpdates = pending.run([&] { m_actions.execute(AllowUpdatesOn); });
    pending.run([&] { m_actions.execute(Reconfigure); });
    pending.run([&] {
        m_actions.execute(
            QStringLiteral("update sysdatabases set status=-32768 where dbid=DB_ID('") +
            SqlLiteral(database) + QStringLiteral("') "));
    });
    const QString rebuild = rebuildLog2000(database, newLogPath);
    pending.run([&] { m_actions.execute(rebuild); });

    if (pending.isSet()) {
        bool retry = pending.description().contains(QStringLiteral("应重命名或删除该文件"));
        if (!retry) {
            m_app.LastError = pending.description();
        } else {
            pending.clear();
            deleteLogFile(newLogPath, dataPath, pending);
            retry = toleranceCheck(pending, false);
        }
        if (!retry) {
            if (allowUpdates)
                switchOffAllowUpdates();
            return false;
        }
        // As on 2005: a failed second rebuild leaves the database unrepaired.
        if (!pending.run([&] { m_actions.execute(rebuild); })) {
            m_app.LastError = pending.description();
            if (allowUpdates)
                switchOffAllowUpdates();
            return false;
        }
    }
    pending.run([&] { m_actions.execute(dboUseOnlyOff(database)); });
    pending.run([&] { m_actions.execute(AllowUpdatesOff); });
    pending.run([&] { m_actions.execute(Reconfigure); });
    return true;
}

void Recovery::ReShutdown(ServerGeneration generation, const QString &database,
                          const QString &dataPath)
{
    try {
        if (generation == ServerGeneration::Sql2000) {
            if (!ReShutdown_2000(database, dataPath))
                return;
        }
        if (generation == ServerGeneration::Sql2005AndLater)
            ReShutdown_2005(database, dataPath);
    } catch (const std::exception &error) {
        if (m_app.LastError.isEmpty())
            m_app.LastError = describe(error);
        if (m_app.LastError.isEmpty())
            m_app.LastError = UnknownFailure;
    }
}
