#pragma once
// The system tables and catalogue views, built from the server model when a
// query reads them: sysdatabases, sys.databases, sysaltfiles, sysobjects,
// sysconfigures and their relatives.

#include "servermodel.h"

#include <memory>

namespace sqlsim {

// Whether `name` (lower case) is a catalogue object; `sysSchema` for names
// written as sys.<name>.
bool isCatalogueView(const QString &name, bool sysSchema);
// Objects that SQL Server 2000 keeps only in master.
bool isMasterCatalogue(const QString &name);

std::shared_ptr<Table> buildCatalogue(const ServerModel &model, const Database &database,
                                      const QString &name);

} // namespace sqlsim
