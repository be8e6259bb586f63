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

// Which databases a per-database catalogue (sysdatabases, sys.databases,
// sysaltfiles) lists: all of them, or only the given ones, in dbid order.
// A query whose WHERE clause names one database asks only for its rows.
struct CatalogueRows
{
    bool all = true;
    std::vector<const Database *> only;
};

// The catalogue table with its columns and no rows yet.
std::shared_ptr<Table> catalogueColumns(const QString &name);
// Adds the rows of catalogue `name` to a table from catalogueColumns.
void fillCatalogue(Table &table, const ServerModel &model, const Database &database,
                   const QString &name, const CatalogueRows &rows = {});
// Columns and every row.
std::shared_ptr<Table> buildCatalogue(const ServerModel &model, const Database &database,
                                      const QString &name);

// The column of a per-database catalogue that tells by name, or by dbid,
// which database a row belongs to; -1 when there is none.
int catalogueNameColumn(const QString &name);
int catalogueIdColumn(const QString &name);

} // namespace sqlsim
