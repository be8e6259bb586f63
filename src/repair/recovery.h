#pragma once
// The two repairs of an abnormal database, each in a SQL Server 2000 form
// and a 2005-and-later form: the read-only recovery (back to multi-user
// service) and the log rebuild (old log deleted, new log made by the
// server). Outcomes are reported through LastError of the AppState, empty
// after success. Every change goes through a RepairActions, so a dry run
// follows exactly the same steps.

#include "repairactions.h"
#include "session/appstate.h"

#include <QString>

// The logical log file name of a product family's databases; empty when the
// family is unknown (the catalogue is asked then).
QString GetLogName(const QString &productKind);

// The log path derived from a data file path (P2): the final ".MDF"
// replaced by ".LDF" and nothing else changed, so a folder named "MDFDATA"
// stays as it is; empty text for a path without that extension.
QString DerivedLogPath(const QString &dataPath);

class Recovery
{
public:
    Recovery(AppState &app, RepairActions &actions);

    // Read-only recovery for the server generation; on 2005 and later a
    // failure that points at the log file or a lost connection falls back to
    // the log rebuild.
    void ReReadOnly(ServerGeneration generation, const QString &database);
    bool ReReadOnly_2005(const QString &database);
    bool ReReadOnly_2000(const QString &database);

    // Log rebuild for the server generation; dataPath is the primary data
    // file path in upper case.
    void ReShutdown(ServerGeneration generation, const QString &database, const QString &dataPath);
    bool ReShutdown_2005(const QString &database, const QString &dataPath);
    bool ReShutdown_2000(const QString &database, const QString &dataPath);

private:
    class Pending;

    QString catalogueFile(const QString &database, int fileId, const QString &column);
    bool startLogRebuild(const QString &database, const QString &dataPath, QString &logPath);
    void deleteLogFile(const QString &path, const QString &dataPath, Pending &pending);
    bool toleranceCheck(Pending &pending, bool acceptEnglishRefusal);
    void switchOffAllowUpdates();

    AppState &m_app;
    RepairActions &m_actions;
};
