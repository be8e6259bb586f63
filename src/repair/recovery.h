#pragma once
// The two repairs of an abnormal database, each in a SQL Server 2000 form
// and a 2005-and-later form: the read-only recovery (back to multi-user
// service) and the log rebuild (old log moved aside, new log made by the
// server). Outcomes are reported through LastError of the AppState, empty
// after success, and what a procedure did on the way through its trail.
// Every change goes through a RepairActions, so a dry run follows exactly
// the same steps.
//
// Nothing is lost: an old log is renamed in its own folder, never deleted,
// and renamed back when the procedure fails before a new log exists at its
// path. Only a file the server's catalogue records as the database's log
// (or, for the name derived from the data file, one ending in ".LDF") is
// moved, and only an ordinary file. A lost link ends a log rebuild at once:
// nothing more runs on the reopened connection.

#include "repairactions.h"
#include "session/appstate.h"

#include <QString>
#include <vector>

// The logical log file name of a product family's databases; empty when the
// family is unknown (the catalogue is asked then).
QString GetLogName(const QString &productKind);

// The log path derived from a data file path (P2): the final ".MDF"
// replaced by ".LDF" and nothing else changed, so a folder named "MDFDATA"
// stays as it is; empty text for a path without that extension.
QString DerivedLogPath(const QString &dataPath);

// What the procedures of one row did that changed the server or the disk,
// so that a failed row can say where it left things.
struct RepairTrail
{
    // Old logs moved aside that stay there (the repair went on, or a new
    // log took their place).
    std::vector<MovedFile> moved;
    // Old logs moved aside and renamed back after a failure.
    std::vector<MovedFile> movedBack;
    // Old logs whose renaming back failed: where they are, and why.
    std::vector<std::pair<MovedFile, QString>> notMovedBack;
    bool emergencySet = false;    // 2005/2008: SET EMERGENCY ran
    bool singleUserSet = false;   // 2005/2008: SET SINGLE_USER ran
    QString statusWritten;        // 2000: the sysdatabases.status value written
    bool allowUpdatesOn = false;  // 2000: 'allow updates' switched on …
    bool allowUpdatesOff = false; // … and switched off again by the procedure
    bool logRebuilt = false;      // a new log was made
    bool linkLost = false;        // a procedure ended on a lost link

    // The steps done, for a report: "已将日志文件 A 移至 B；已设置紧急模式" …
    QStringList steps() const;
};

class Recovery
{
public:
    Recovery(AppState &app, RepairActions &actions);

    // Read-only recovery for the server generation. On 2005
    // and later a failure whose server message names the log file ("LDF")
    // falls back to the log rebuild; a lost link does not: the database is
    // probed again and, still in emergency, recovered read-only once more.
    void ReReadOnly(ServerGeneration generation, const QString &database);
    bool ReReadOnly_2005(const QString &database);
    bool ReReadOnly_2000(const QString &database);

    // Log rebuild for the server generation; dataPath is the
    // primary data file path in upper case.
    void ReShutdown(ServerGeneration generation, const QString &database, const QString &dataPath);
    bool ReShutdown_2005(const QString &database, const QString &dataPath);
    bool ReShutdown_2000(const QString &database, const QString &dataPath);

    const RepairTrail &trail() const { return m_trail; }

private:
    class Pending;
    struct LogFile;

    bool readLogFile(const QString &database, bool catalogue2000, LogFile &log);
    bool checkFilesToMove(const QStringList &paths);
    QStringList filesToMove(const QString &logPath, const QString &derivedPath) const;
    void moveLogFile(const QString &path, Pending &pending);
    bool toleranceCheck(Pending &pending, bool acceptEnglishRefusal);
    bool fail(const QString &description, const QString &newLogPath);
    void sendingRebuild(const QString &newLogPath);
    void restoreMovedLogs(const QString &newLogPath);
    void switchOffAllowUpdates();
    bool linkLostIn(const std::exception &error);

    AppState &m_app;
    RepairActions &m_actions;
    RepairTrail m_trail;
    bool m_rebuildSentToFreePath = false;
};
