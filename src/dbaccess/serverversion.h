#pragma once
// The server's version and edition as one display text, for example
// "SQL Server 2005 SP2 标准版" or "SQL Server 2019 CU18 企业版", and the
// server generation whose statements the scan and the repairs send, decided
// once from the major version.

#include "connection.h"

#include <QString>

// Which statements a server takes: SQL Server 2000's catalogue and repair
// statements, or those of 2005 and later (majors 9 to 17, which still accept
// the catalogue views and ALTER DATABASE … REBUILD LOG the repairs use).
// Unknown for a version that could not be read or a major the tool does not
// know; nothing is scanned or repaired then.
enum class ServerGeneration
{
    Unknown,
    Sql2000,
    Sql2005AndLater
};

// The generation of a major version number (8 is SQL Server 2000).
ServerGeneration GenerationOfMajor(int major);
// The major version of a version number such as "11.0.7001.0", read as a
// numeric prefix: 0 when the text starts with no digit.
int MajorVersion(const QString &versionNumber);

// What start-up learns about the server's version.
struct ServerVersionFacts
{
    QString text; // the display text, empty when the version could not be read
    ServerGeneration generation = ServerGeneration::Unknown;
};

// Asks the server for its product version and edition and, from SQL Server
// 2012 on, its product level and update level. Empties errorText first; on
// any failure puts the description there and returns empty text and an
// unknown generation.
ServerVersionFacts ReadServerVersion(QString &errorText, Connection &conn);
// The display text of ReadServerVersion.
QString GetServerVersion(QString &errorText, Connection &conn);

// Product name and service pack for a version number such as 9.00.3042.00;
// the number itself (with a "." appended) for an unknown major version.
// From SQL Server 2012 on, the level the server reports replaces the one the
// build implies: productLevel ("RTM", "SP4") for 2012 to 2016, updateLevel
// ("CU18"), else productLevel, from 2017 on, where only cumulative updates
// exist. Without a reported level, 2017 and later get no level at all rather
// than a guessed one.
QString VersionName(const QString &versionNumber, const QString &productLevel = {},
                    const QString &updateLevel = {});

// Chinese name of a known edition, also with the " (64-bit)" suffix of the
// 64-bit engines ("企业版 (64 位)"), otherwise the edition text unchanged.
QString EditionName(const QString &edition);
