#include "recovery.h"

#include "casenamesakes.h"

#include "dbaccess/dberror.h"
#include "dbaccess/queries.h"
#include "dbaccess/sqlnames.h"
#include "dbstate.h"

#include <optional>

namespace {

const QString DataFileMissing = QStringLiteral("错误：未找到数据文件");
const QString PermissionRefused = QStringLiteral("拒绝的权限");
const QString EmergencyReadOnly = QStringLiteral("紧急只读状态");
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
                                       SqlIdentifier(logName) + QStringLiteral(",filename=N'") +
                                       SqlLiteral(logPath) + QStringLiteral("') "));
}

QString rebuildLog2000(const QString &database, const QString &logPath)
{
    return QStringLiteral("dbcc rebuild_log(N'") + SqlLiteral(database) + QStringLiteral(" ',N'") +
           SqlLiteral(logPath) + QStringLiteral("')");
}

QString dboUseOnlyOff(const QString &database)
{
    return QStringLiteral("sp_dboption N'") + SqlLiteral(database) +
           QStringLiteral(" ','dbo use only','false'");
}

QString writeStatus(const QString &database, const QString &status, const QString &tail)
{
    return QStringLiteral("update sysdatabases set status=") + status +
           QStringLiteral(" where dbid=DB_ID(N'") + SqlLiteral(database) + QStringLiteral("')") +
           tail;
}

const QString AllowUpdatesOn = QStringLiteral("sp_configure 'allow updates',1");
const QString AllowUpdatesOff = QStringLiteral("sp_configure 'allow updates',0");
const QString Reconfigure = QStringLiteral("reconfigure with override");

// A failure that ended the session: the link is gone, and whatever the
// statement did on the server is not known from here.
bool isLostLink(const std::exception &error)
{
    const auto *dbError = dynamic_cast<const DbError *>(&error);
    return dbError && dbError->sessionEnded();
}

bool samePath(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

// The failure held while a log rebuild goes on after a failed step; a later
// failure replaces it, a successful step leaves it alone. A lost link is not
// held: it goes on to the procedure, which ends at once.
class Recovery::Pending
{
public:
    template <typename Step> bool run(Step &&step)
    {
        try {
            step();
            return true;
        } catch (const std::exception &error) {
            if (isLostLink(error))
                throw;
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

// File 2 of a database as the catalogue records it.
struct Recovery::LogFile
{
    QString path;
    QString logicalName;
    bool recordedAsLog = false;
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

QStringList RepairTrail::steps() const
{
    QStringList steps;
    for (const MovedFile &file : moved)
        steps << QStringLiteral("已将日志文件 %1 移至 %2").arg(file.from, file.to);
    for (const auto &[file, failure] : notMovedBack)
        steps << QStringLiteral("日志文件 %1 已移至 %2，未能移回原处：%3")
                     .arg(file.from, file.to, failure);
    for (const MovedFile &file : movedBack)
        steps << QStringLiteral("日志文件 %1 曾移至 %2，已移回原处").arg(file.from, file.to);
    if (emergencySet && singleUserSet)
        steps << QStringLiteral("已设置紧急模式和单用户模式");
    else if (emergencySet)
        steps << QStringLiteral("已设置紧急模式");
    else if (singleUserSet)
        steps << QStringLiteral("已设置单用户模式");
    if (allowUpdatesOn)
        steps << (allowUpdatesOff ? QStringLiteral("allow updates 曾打开，已重新关闭")
                                  : QStringLiteral("已打开 allow updates"));
    if (!statusWritten.isEmpty())
        steps << QStringLiteral("已将 sysdatabases.status 改为 %1").arg(statusWritten);
    if (logRebuilt)
        steps << QStringLiteral("日志已重建");
    return steps;
}

Recovery::Recovery(AppState &app, RepairActions &actions) : m_app(app), m_actions(actions) {}

bool Recovery::linkLostIn(const std::exception &error)
{
    if (isLostLink(error))
        m_trail.linkLost = true;
    return isLostLink(error);
}

// One read of file 2: its path, logical name and whether the catalogue
// records it as a log (2005 and later: sys.master_files.type 1; 2000: the
// 0x40 bit of sysaltfiles.status). SQL Server 2000 pads the names with
// blanks. A failure ends the rebuild before anything is changed.
bool Recovery::readLogFile(const QString &database, bool catalogue2000, LogFile &log)
{
    const QString name = SqlLiteral(database);
    const QString sql =
        catalogue2000
            ? QStringLiteral("select b.filename, b.name, b.status from sysdatabases as a inner "
                             "join sysaltfiles as b on a.dbid=b.dbid where b.fileid=2 and "
                             "a.name=N'") +
                  name + QLatin1Char('\'')
            : QStringLiteral("select physical_name as filename, name, type from "
                             "sys.master_files where database_id=DB_ID(N'") +
                  name + QStringLiteral("') and file_id=2");
    try {
        const RecordSet records = m_actions.query(sql);
        if (records.isEmpty())
            return true;
        log.path = NullToStr(records.value(0, QStringLiteral("filename"))).trimmed();
        log.logicalName = NullToStr(records.value(0, QStringLiteral("name"))).trimmed();
        if (catalogue2000) {
            const qint64 status = qint64(NullToNum(records.value(0, QStringLiteral("status"))));
            log.recordedAsLog = (status & 0x40) != 0;
        } else {
            log.recordedAsLog = NullToNum(records.value(0, QStringLiteral("type"))) == 1;
        }
    } catch (const std::exception &error) {
        linkLostIn(error);
        m_app.LastError = describe(error);
        return false;
    }
    return true;
}

// The old log files to move aside: the catalogue's log path, then the name
// derived from the data file, when it is the same file or a ".LDF" name.
// The same file is asked for twice on purpose: once moved, it is gone the
// second time; held by the server, its second refusal meets the stricter
// check.
QStringList Recovery::filesToMove(const QString &logPath, const QString &derivedPath) const
{
    QStringList paths;
    if (!logPath.isEmpty())
        paths << logPath;
    if (!derivedPath.isEmpty() &&
        (samePath(m_actions.resolve(derivedPath), m_actions.resolve(logPath)) ||
         derivedPath.endsWith(QLatin1String(".LDF"), Qt::CaseInsensitive)))
        paths << derivedPath;
    return paths;
}

// Before anything is moved: every file there to be moved is an ordinary
// file. A folder, a device or a symbolic link at a log's path ends the
// procedure before its first change.
bool Recovery::checkFilesToMove(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (m_actions.pathExists(path) && !m_actions.isRegularFile(path)) {
            m_app.LastError =
                QStringLiteral(
                    "未修复：%1 不是普通文件（而是文件夹、设备或符号链接），未移动任何文件")
                    .arg(path);
            return false;
        }
    }
    return true;
}

// Moves an old log file aside when one is there; a refusal is held as the
// deletion's refusal was.
void Recovery::moveLogFile(const QString &path, Pending &pending)
{
    if (!m_actions.pathExists(path))
        return;
    if (!m_actions.isRegularFile(path)) {
        pending.hold(QStringLiteral("%1 不是普通文件，未移动").arg(path));
        return;
    }
    MovedFile moved;
    const QString failure = m_actions.moveAside(path, moved);
    if (failure.isEmpty())
        m_trail.moved.push_back(moved);
    else
        pending.hold(failure);
}

// Passes when nothing is pending or the move was refused for permission (a
// file the server still holds open); otherwise the pending failure becomes
// LastError. A passing check forgets the pending failure.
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

// Every old log moved aside goes back where it was, unless a new log now
// lies at that path: one found there, or the new log the server made under
// the path it records, which may differ from the old file's in letter case.
void Recovery::restoreMovedLogs(const QString &newLogPath)
{
    const QString newLog = !newLogPath.isEmpty() && m_actions.pathExists(newLogPath)
                               ? m_actions.resolve(newLogPath)
                               : QString();
    std::vector<MovedFile> kept;
    for (auto it = m_trail.moved.rbegin(); it != m_trail.moved.rend(); ++it) {
        if (m_actions.pathExists(it->from) || (!newLog.isEmpty() && samePath(it->from, newLog))) {
            kept.insert(kept.begin(), *it);
            continue;
        }
        const QString failure = m_actions.moveBack(*it);
        if (failure.isEmpty())
            m_trail.movedBack.push_back(*it);
        else
            m_trail.notMovedBack.push_back({*it, failure});
    }
    m_trail.moved = kept;
}

// A log rebuild that ends in failure: the failure becomes LastError, and
// the old logs go back unless a new log was made in their place. A rebuild
// whose answer was lost with the link may have made the new log: a file at
// its path, where none was left before, says it did.
bool Recovery::fail(const QString &description, const QString &newLogPath)
{
    m_app.LastError = description.isEmpty() ? UnknownFailure : description;
    if (!m_trail.logRebuilt && m_trail.linkLost && m_rebuildSentToFreePath &&
        m_actions.pathExists(newLogPath))
        m_trail.logRebuilt = true;
    restoreMovedLogs(newLogPath);
    return false;
}

// Notes, before a rebuild statement goes out, whether its path is free: a
// file there after a lost answer is then the new log.
void Recovery::sendingRebuild(const QString &newLogPath)
{
    m_rebuildSentToFreePath = !m_actions.pathExists(newLogPath);
}

// Leaves the server as safe as it was before a failed 2000 procedure: system
// catalogue updates are switched off again. The row keeps the original
// failure, so these statements' own outcome is only noted in the trail.
void Recovery::switchOffAllowUpdates()
{
    try {
        m_actions.execute(AllowUpdatesOff);
        m_actions.execute(Reconfigure);
        m_trail.allowUpdatesOff = true;
    } catch (const std::exception &error) {
        linkLostIn(error);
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
        linkLostIn(error);
        m_app.LastError = describe(error);
    }
    return false;
}

bool Recovery::ReReadOnly_2000(const QString &database)
{
    m_app.LastError.clear();
    try {
        m_actions.execute(AllowUpdatesOn);
        m_trail.allowUpdatesOn = true;
        m_trail.allowUpdatesOff = false;
        m_actions.execute(Reconfigure);
        const QString status = QStringLiteral("4194328");
        m_actions.execute(writeStatus(database, status, {}));
        m_trail.statusWritten = status;
        m_actions.execute(dboUseOnlyOff(database));
        m_actions.execute(AllowUpdatesOff);
        m_actions.execute(Reconfigure);
        m_trail.allowUpdatesOff = true;
        return true;
    } catch (const std::exception &error) {
        m_app.LastError = describe(error);
        // After a lost link nothing more runs here; the driver's fresh look
        // at 'allow updates' switches it off.
        if (!linkLostIn(error) && m_trail.allowUpdatesOn && !m_trail.allowUpdatesOff)
            switchOffAllowUpdates();
    }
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
            if (m_trail.linkLost) {
                // The statement may have run before the link went: look
                // afresh, and only a database still in emergency is
                // recovered again, once. A lost link never leads to the log
                // rebuild.
                QString probeFailure;
                const QString state =
                    m_app.MasterConn ? GetDBState_2005(database, *m_app.MasterConn, probeFailure)
                                     : QString();
                if (!probeFailure.isEmpty() || state != EmergencyReadOnly)
                    return;
                m_trail.linkLost = false;
                if (ReReadOnly_2005(database) || m_trail.linkLost)
                    return;
            }
            // Only a server message that names the log file sends the
            // database to the log rebuild.
            if (!m_app.LastError.toUpper().contains(QLatin1String("LDF")))
                return;
            // The log rebuild needs the data file path, which this path of
            // the repair has not been given: the catalogue records it.
            const QString dataPath = UpperCasePath(
                NullToStr(m_actions.queryValue(
                              QStringLiteral("filename"),
                              QStringLiteral("select physical_name as filename from "
                                             "sys.master_files where database_id=DB_ID(N'") +
                                  SqlLiteral(database) + QStringLiteral("') and file_id=1")))
                    .trimmed());
            ReShutdown_2005(database, dataPath);
        }
    } catch (const std::exception &error) {
        linkLostIn(error);
        if (m_app.LastError.isEmpty())
            m_app.LastError = describe(error);
        if (m_app.LastError.isEmpty())
            m_app.LastError = UnknownFailure;
    }
}

bool Recovery::ReShutdown_2005(const QString &database, const QString &dataPath)
{
    m_app.LastError.clear();
    if (dataPath.isEmpty() || !m_actions.pathExists(dataPath)) {
        m_app.LastError = DataFileMissing;
        return false;
    }
    LogFile log;
    if (!readLogFile(database, false, log))
        return false;
    if (log.path.isEmpty()) {
        m_app.LastError = QStringLiteral("未修复：服务器目录中没有此数据库的日志文件记录");
        return false;
    }
    if (!log.recordedAsLog) {
        m_app.LastError =
            QStringLiteral("未修复：服务器目录记录的 2 号文件 %1 不是日志文件，未移动任何文件")
                .arg(log.path);
        return false;
    }
    if (samePath(m_actions.resolve(log.path), m_actions.resolve(dataPath))) {
        m_app.LastError =
            QStringLiteral("未修复：服务器目录记录的日志文件就是数据文件 %1，未移动任何文件")
                .arg(log.path);
        return false;
    }
    QString logName = GetLogName(m_app.ProductKind);
    if (logName.isEmpty())
        logName = log.logicalName;
    if (logName.isEmpty()) {
        m_app.LastError = QStringLiteral("未修复：服务器目录中没有日志文件的逻辑名称");
        return false;
    }
    const QStringList toMove = filesToMove(log.path, DerivedLogPath(dataPath));
    if (!checkFilesToMove(toMove))
        return false;
    // Paths that name two files differing only in letter case (a Linux
    // server's folder): which one the server uses cannot be told.
    if (const QString refusal = CaseNamesakesReport(m_actions, toMove); !refusal.isEmpty()) {
        m_app.LastError = refusal;
        return false;
    }

    const QString rebuild = rebuildLog2005(database, logName, log.path);
    try {
        Pending pending;
        for (const QString &path : toMove) {
            moveLogFile(path, pending);
            if (!toleranceCheck(pending, false))
                return fail(m_app.LastError, log.path);
        }
        if (pending.run([&] {
                m_actions.execute(alterDatabase(database, QStringLiteral(" set emergency ")));
            }))
            m_trail.emergencySet = true;
        if (pending.run([&] {
                m_actions.execute(alterDatabase(
                    database, QStringLiteral(" set single_user with rollback immediate ")));
            }))
            m_trail.singleUserSet = true;
        sendingRebuild(log.path);
        if (pending.run([&] { m_actions.execute(rebuild); }))
            m_trail.logRebuilt = true;

        if (pending.isSet()) {
            // Only the rebuild's own refusal, because the old log is still in
            // its way, is answered by moving it again and a second rebuild.
            if (m_trail.logRebuilt ||
                !pending.description().contains(QStringLiteral("应该重命名或删除它")))
                return fail(pending.description(), log.path);
            pending.clear();
            moveLogFile(log.path, pending);
            if (!toleranceCheck(pending, false))
                return fail(m_app.LastError, log.path);
            // A second refusal means the old log is still in the way and no
            // new log was made: the database is not repaired.
            sendingRebuild(log.path);
            if (!pending.run([&] { m_actions.execute(rebuild); }))
                return fail(pending.description(), log.path);
            m_trail.logRebuilt = true;
        }
        pending.run(
            [&] { m_actions.execute(alterDatabase(database, QStringLiteral(" set multi_user"))); });
        pending.run(
            [&] { m_actions.execute(alterDatabase(database, QStringLiteral(" set ONLINE"))); });
        return true;
    } catch (const std::exception &error) {
        // A lost link: nothing more of this procedure runs on the reopened
        // connection.
        linkLostIn(error);
        return fail(describe(error), log.path);
    }
}

bool Recovery::ReShutdown_2000(const QString &database, const QString &dataPath)
{
    m_app.LastError.clear();
    if (dataPath.isEmpty() || !m_actions.pathExists(dataPath)) {
        m_app.LastError = DataFileMissing;
        return false;
    }
    LogFile log;
    if (!readLogFile(database, true, log))
        return false;
    if (log.path.isEmpty()) {
        m_app.LastError = QStringLiteral("未修复：服务器目录中没有此数据库的日志文件记录");
        return false;
    }
    if (!log.recordedAsLog) {
        m_app.LastError =
            QStringLiteral("未修复：服务器目录记录的 2 号文件 %1 不是日志文件，未移动任何文件")
                .arg(log.path);
        return false;
    }
    if (samePath(m_actions.resolve(log.path), m_actions.resolve(dataPath))) {
        m_app.LastError =
            QStringLiteral("未修复：服务器目录记录的日志文件就是数据文件 %1，未移动任何文件")
                .arg(log.path);
        return false;
    }
    // The new log goes beside the data file under the derived name; a data
    // path that does not end in ".MDF" has no derived name, so the
    // catalogue's log path serves instead.
    const QString derived = DerivedLogPath(dataPath);
    const QString newLogPath = derived.isEmpty() ? log.path : derived;
    const QStringList toMove = filesToMove(log.path, derived);
    if (!checkFilesToMove(toMove))
        return false;
    // Paths that name two files differing only in letter case (a Linux
    // server's folder): which one the server uses cannot be told.
    if (const QString refusal = CaseNamesakesReport(m_actions, toMove); !refusal.isEmpty()) {
        m_app.LastError = refusal;
        return false;
    }

    try {
        Pending pending;
        for (int i = 0; i < toMove.size(); ++i) {
            moveLogFile(toMove[i], pending);
            // Only the catalogue's log accepts the English refusal.
            if (!toleranceCheck(pending, i == 0))
                return fail(m_app.LastError, newLogPath);
        }
        if (pending.run([&] { m_actions.execute(AllowUpdatesOn); })) {
            m_trail.allowUpdatesOn = true;
            m_trail.allowUpdatesOff = false;
        }
        pending.run([&] { m_actions.execute(Reconfigure); });
        const QString status = QStringLiteral("-32768");
        if (pending.run(
                [&] { m_actions.execute(writeStatus(database, status, QStringLiteral(" "))); }))
            m_trail.statusWritten = status;
        const QString rebuild = rebuildLog2000(database, newLogPath);
        sendingRebuild(newLogPath);
        if (pending.run([&] { m_actions.execute(rebuild); }))
            m_trail.logRebuilt = true;

        if (pending.isSet()) {
            const bool retry = !m_trail.logRebuilt && pending.description().contains(
                                                          QStringLiteral("应重命名或删除该文件"));
            QString failure = pending.description();
            bool rebuilt = false;
            if (retry) {
                pending.clear();
                moveLogFile(newLogPath, pending);
                if (!toleranceCheck(pending, false)) {
                    failure = m_app.LastError;
                } else {
                    sendingRebuild(newLogPath);
                    if (pending.run([&] { m_actions.execute(rebuild); }))
                        rebuilt = true;
                    else
                        failure = pending.description();
                }
            }
            if (!rebuilt) {
                if (m_trail.allowUpdatesOn)
                    switchOffAllowUpdates();
                return fail(failure, newLogPath);
            }
            m_trail.logRebuilt = true;
        }
        pending.run([&] { m_actions.execute(dboUseOnlyOff(database)); });
        if (pending.run([&] { m_actions.execute(AllowUpdatesOff); }) &&
            pending.run([&] { m_actions.execute(Reconfigure); }))
            m_trail.allowUpdatesOff = true;
        return true;
    } catch (const std::exception &error) {
        // A lost link: nothing more runs on the reopened connection, not even
        // the switch-off of 'allow updates'; the driver's fresh look does it.
        linkLostIn(error);
        return fail(describe(error), newLogPath);
    }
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
        linkLostIn(error);
        if (m_app.LastError.isEmpty())
            m_app.LastError = describe(error);
        if (m_app.LastError.isEmpty())
            m_app.LastError = UnknownFailure;
    }
}
