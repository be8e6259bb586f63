#pragma once
// Which accounting product family the server holds, as a short code, and the
// name of that family's system database.

#include "connection.h"
#include "serverversion.h"

#include <QString>

// The product kind code: loginVersion when a product login already named the
// family ("R2", "R5", "W9"; empty when no product login ran), otherwise "V+"
// when rxvsystem exists, "V" when zozoriru exists, else empty. Asks the
// catalogue of the server generation (sysdatabases on SQL Server 2000,
// sys.databases otherwise). Throws DbError when a lookup fails.
QString GetProductKind(const QString &loginVersion, ServerGeneration generation,
                       Connection &masterConn);

// "ZOZoriru", "RXVSystem" or "master" for a product kind code.
QString SystemDBName(const QString &productKind);
