#pragma once
// The state probe: the current state of one database as a short Chinese text
// ("置疑", "紧急只读状态", "紧急\只读\脱机", "在线", "正常" ...). A probe that
// fails returns "正常" and records the failure in lastError unless a failure
// is already recorded there.

#include "dbaccess/connection.h"
#include "dbaccess/serverversion.h"

#include <QString>
#include <optional>

// By the server generation; empty text, without any query, when it is
// unknown.
QString GetDBState(ServerGeneration generation, const QString &database, Connection &conn,
                   QString &lastError);
// Eleven DATABASEPROPERTY flags, the words of those set joined by "\".
QString GetDBState_2000(const QString &database, Connection &conn, QString &lastError);
// DATABASEPROPERTYEX Status mapped to one word.
QString GetDBState_2005(const QString &database, Connection &conn, QString &lastError);

// 2005/2008: DATABASEPROPERTYEX UserAccess ("MULTI_USER", "SINGLE_USER",
// "RESTRICTED_USER"); empty text for an unknown name or a failure, which is
// recorded as the probe records its failures.
QString GetUserAccess_2005(const QString &database, Connection &conn, QString &lastError);
// One lookup of the name in the catalogue: whether the server has such a
// database; nothing when the lookup failed (the failure is recorded).
std::optional<bool> DatabaseExists(const QString &database, Connection &conn, QString &lastError);
