#pragma once
// The state probe: the current state of one database as a short Chinese text
// ("置疑", "紧急只读状态", "紧急\只读\脱机", "在线", "正常" ...). A probe that
// fails returns "正常" and records the failure in lastError unless a failure
// is already recorded there.

#include "dbaccess/connection.h"
#include "dbaccess/serverversion.h"

#include <QString>

// By the server generation; empty text, without any query, when it is
// unknown.
QString GetDBState(ServerGeneration generation, const QString &database, Connection &conn,
                   QString &lastError);
// Eleven DATABASEPROPERTY flags, the words of those set joined by "\".
QString GetDBState_2000(const QString &database, Connection &conn, QString &lastError);
// DATABASEPROPERTYEX Status mapped to one word.
QString GetDBState_2005(const QString &database, Connection &conn, QString &lastError);

// What one fresh read tells of a database's service, read as the server
// gives it (not through the probe's catch-all "正常").
struct ServiceState
{
    // The server knows the database.
    bool found = false;
    // In normal service: 2005/2008 Status exactly ONLINE and UserAccess
    // MULTI_USER; 2000 none of the probe's flags (abnormal, dbo-only,
    // single-user …) set and 'allow updates' running at 0.
    bool inService = false;
    // For a report: "在线，MULTI_USER", "紧急只读状态，SINGLE_USER", a status
    // the probe has no word for as the server names it; on 2000 the probe's
    // words ("正常" when none).
    QString text;
    // 2000: the running value of 'allow updates'.
    int allowUpdates = 0;
};

// The one statement of the read for the server generation.
QString ServiceStateQuery(ServerGeneration generation, const QString &database);
// Reads it; throws DbError when the statement fails.
ServiceState ReadServiceState(ServerGeneration generation, const QString &database,
                              Connection &conn);
