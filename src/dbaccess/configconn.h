#pragma once
// The configuration database "Config.mdb" beside the program, opened once at
// start-up as ConfigConn.

#include "connection.h"

#include <QString>
#include <memory>

// The database password of the configuration database.
inline const QString ConfigDatabasePassword = QStringLiteral("74");

// The connection to "Config.mdb" in programDir. The name is matched without
// regard to letter case, as on the platform the file comes from ("Config.mdb"
// itself wins when several spellings exist). Without such a file or folder
// the connection is returned unopened and nothing is raised. Otherwise the
// file is opened with ConfigDatabasePassword; DbError says why when it is a
// folder, empty, not a Jet 4 database, damaged, protected by another
// password, or has no Product table.
std::shared_ptr<Connection> OpenConfigConn(const QString &programDir);
