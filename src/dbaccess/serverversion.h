#pragma once
// The server's version and edition as one display text, for example
// "SQL Server 2005 SP2 标准版". Later steps pick their SQL by looking for the
// year inside this text.

#include "connection.h"

#include <QString>

// Asks the server for its product version and edition. Empties errorText
// first; on any failure puts the description there and returns empty text.
QString GetServerVersion(QString &errorText, Connection &conn);

// Product name and service pack for a version number such as 9.00.3042.00;
// the number itself (with a "." appended) for an unknown major version.
QString VersionName(const QString &versionNumber);

// Chinese name of a known edition, otherwise the edition text unchanged.
QString EditionName(const QString &edition);
