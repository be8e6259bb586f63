#pragma once
// Builds small Jet 4 database files (Access 2000 format) for tests: user
// tables of Text(255) columns, NULL kept apart from empty text, and an
// optional database password stored in the header page as Access does.
//
// The layout is the smallest one that mdbtools and mdb-reader accept: a
// header page, a page of usage maps, the MSysObjects catalogue (table
// definition and one data page) and, per user table, a table definition
// followed by as many data pages as its rows need. There are no indexes.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <vector>

namespace jetgen {

using Value = std::optional<QString>;

struct Table
{
    QString name;
    QStringList columns; // every column is Text(255)
    std::vector<std::vector<Value>> rows;
};

struct Options
{
    QString password;               // empty: no database password
    double creationDate = 45000.25; // OLE days; its integer part masks the password
};

class GenerateError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The whole file. Throws GenerateError when a name, value or row does not
// fit the format (more than 20 password characters, a value over 255
// characters, too many pages for one usage map, ...).
QByteArray buildDatabase(const std::vector<Table> &tables, const Options &options = {});

// Writes buildDatabase() to a file; throws GenerateError on failure.
void writeDatabase(const QString &path, const std::vector<Table> &tables,
                   const Options &options = {});

// The Product table of the configuration database with the given rows; each
// row holds Version, VersionFlag, VersionBatchFlag, RegInstPath, RegInstName.
Table productTable(std::vector<std::vector<Value>> rows);

} // namespace jetgen
