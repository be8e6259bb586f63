#pragma once
// The simulated server's state: version, logins, configuration, databases
// with their files and user tables. Plain data; the executor changes it
// under the engine's lock.

#include "result.h"

#include <QHash>
#include <QString>
#include <map>
#include <memory>
#include <vector>

namespace sqlsim {

// Names compare case-insensitively and ignore trailing blanks, as under a
// case-insensitive collation.
QString nameKey(const QString &name);
QString withoutTrailingBlanks(const QString &text);
bool sameName(const QString &a, const QString &b);

struct TableColumn
{
    QString name;
    Column::Type type = Column::Type::NVarChar;
    int maxChars = 128;
    DateTimeKind dateTime = DateTimeKind::None; // text checked and normalised on writing
};

struct Table
{
    QString name;
    std::vector<TableColumn> columns;
    std::vector<std::vector<Value>> rows;
    int objectId = 0;

    int columnIndex(const QString &name) const;
};

// sysdatabases.status bits of SQL Server 2000, plus the simulator's choices
// for the properties that have no documented bit.
namespace StatusBit {
constexpr qint32 AutoClose = 1;
constexpr qint32 SelectInto = 4;
constexpr qint32 TruncLog = 8;
constexpr qint32 TornPage = 16;
constexpr qint32 Loading = 32;
constexpr qint32 PreRecovery = 64;
constexpr qint32 Recovering = 128;
constexpr qint32 Suspect = 256;
constexpr qint32 Offline = 512;
constexpr qint32 ReadOnly = 1024;
constexpr qint32 DboUseOnly = 2048;
constexpr qint32 SingleUser = 4096;
constexpr qint32 Shutdown = 8192;   // simulator's choice (IsShutdown)
constexpr qint32 Emergency = 32768; // bypass recovery, set by status = -32768
constexpr qint32 Detached = 65536;  // simulator's choice (IsDetached)
constexpr qint32 Standby = 2097152; // simulator's choice (IsInStandBy)
constexpr qint32 AutoShrink = 4194304;
constexpr qint32 CleanlyShutdown = 1073741824;
// Options kept across a log rebuild.
constexpr qint32 OptionMask = AutoClose | SelectInto | TruncLog | TornPage | AutoShrink;
} // namespace StatusBit

enum class DatabaseState
{
    Online,
    Restoring,
    Recovering,
    RecoveryPending,
    Suspect,
    Emergency,
    Offline
};
enum class UserAccess
{
    Multi,
    Single,
    Restricted
};

QString stateName(DatabaseState state);
int stateCode(DatabaseState state);
QString userAccessName(UserAccess access);

struct DatabaseFile
{
    int fileId = 1;
    QString logicalName;
    QString recordedPath; // what sysaltfiles.filename reports
    // The server holds the file open (a log it still has in use): the next
    // log rebuilds answer 5025, the file exists, this many times.
    int held = 0;
    // What the catalogue records the file as: a log (sys.master_files.type
    // 1, the 0x40 bit of sysaltfiles.status) or a data file (type 0).
    bool recordedAsLog = false;
};

// What a damaged database holds for the repair's later checks: the
// refusal of a log rebuild and the damage DBCC CHECKDB finds.
struct DamageFacts
{
    // 0, or the message a log rebuild is refused with: 5129 (read-only
    // primary file), 5131 (more than one log file), 5173 (files do not
    // match the primary file).
    int rebuildRefusal = 0;
    // Errors DBCC CHECKDB reports for the database.
    int allocationErrors = 0;
    int consistencyErrors = 0;
};

struct Database
{
    QString name;
    int dbid = 0;
    bool system = false;
    // 2005 and later: state and user access are the truth, status is derived.
    DatabaseState state = DatabaseState::Online;
    UserAccess access = UserAccess::Multi;
    // 2000: status is the truth.
    qint32 status = StatusBit::TruncLog | StatusBit::TornPage | StatusBit::AutoShrink;
    qint32 options = StatusBit::TruncLog | StatusBit::TornPage | StatusBit::AutoShrink;
    bool logCorrupt = false; // the log exists but recovery cannot use it
    QString createDate = QStringLiteral("2009-01-01 00:00:00.000");
    int compatibilityLevel = 90;
    DatabaseFile dataFile;
    DatabaseFile logFile;
    // The database's default collation, which its tables' text columns and
    // its own catalogue carry; empty for the server's.
    QString collation;
    DamageFacts damage;
    std::map<QString, std::shared_ptr<Table>> tables; // by nameKey
};

struct Login
{
    QString name;
    QString password;
    bool sysadmin = false;
    QString defaultDatabase = QStringLiteral("master");
};

struct Fault
{
    QString match;
    bool exact = false; // otherwise a case-insensitive substring of the statement
    bool drop = false;
    int number = 50000;
    int severity = 16;
    int state = 1;
    QString message;
    // Several messages in the order the server sends them (informational
    // ones, severity 0-10, included); when given they replace the one above.
    std::vector<Message> messages;
    // The statement runs, then the connection closes before its answer is
    // sent: the client sees a lost link for a change that was made.
    bool lostReply = false;
    int remaining = -1; // -1: every time
    int skip = 0;       // matching statements let through before it fires
    // Not a failure: this batch runs first, then the statement as usual (a
    // change made by someone else at that very moment).
    QString run;
    // Not a failure: the statement waits this long before it runs, as one
    // blocked by another session's lock on a real server. A cancel from the
    // client ends the wait; the statement and the rest of its batch then do
    // not run.
    int holdSeconds = 0;
};

struct ServerModel
{
    QString productVersion;
    int major = 9;
    int minor = 0;
    int build = 0;
    QString productLevel;       // empty: the level the build implies
    QString productUpdateLevel; // "CU18"; empty reads as NULL
    QString edition = QStringLiteral("Standard Edition");
    bool chinese = false;
    // The server's default collation and the code page of its non-Unicode
    // text (see collation.h).
    QString collation = QStringLiteral("SQL_Latin1_General_CP1_CI_AS");
    QString codePage = QStringLiteral("windows-1252");
    QString serverName = QStringLiteral("SQLSIM");
    QString dataDir;
    // SQL Server on Linux: paths are case-sensitive, and the server names
    // its data folder hostDataFolder while the files lie under dataDir.
    bool linuxHost = false;
    QString hostDistribution;
    QString hostDataFolder;

    std::vector<Login> logins;
    std::vector<Fault> faults;
    int faultsFired = 0;

    // 'allow updates': configured by sp_configure, running after RECONFIGURE.
    int allowUpdatesConfigured = 0;
    int allowUpdatesRunning = 0;

    std::vector<std::unique_ptr<Database>> databases; // in dbid order
    QHash<QString, Database *> byName;                // nameKey -> database
    int nextObjectId = 1000;

    Database *find(const QString &name) const { return byName.value(nameKey(name)); }
    Database *findById(qint64 dbid) const;
    Database &add(std::unique_ptr<Database> database);
    const Login *findLogin(const QString &name) const;

    // The collation of a database's text (the server's when it has none of
    // its own).
    QString collationOf(const Database &database) const;
    // Where the file a path of the server's names lies on this machine.
    QString localPath(const QString &serverPath) const;
    // The existing file or folder a path of the server's names, or empty: on
    // Windows each component matches ignoring case, on Linux only exactly.
    QString existingPath(const QString &serverPath) const;
    // The server's own path for a file under the data folder.
    QString serverPath(const QString &localFile) const;

    // 2000 status as sysdatabases reports it, for either generation.
    qint32 statusOf(const Database &database) const;
    // The 2005 state for either generation.
    DatabaseState stateOf(const Database &database) const;
};

} // namespace sqlsim
