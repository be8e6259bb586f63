#pragma once
// A connection to a Jet database (the configuration database). The file's
// user tables are read once through libmdb into an in-memory SQLite
// database, where statements written in Jet's SQL are then run.
//
// Jet semantics kept: NULL stays apart from empty text; text compares
// without regard to letter case, in columns and in literals alike (Unicode
// case folding: "j" = "J", "ä" = "Ä"; accents and character width still
// count). iif(), IS NULL, AND/OR, LIKE with % and _ (the wildcards of
// Jet's OLE DB provider) work because SQLite has them too. Not translated:
// TOP, "&" concatenation, #date# literals and Jet-only functions; two
// expressions compared with each other (neither a column nor a literal)
// compare text exactly.
//
// The file is read-only to this system: statements that would change data
// are refused, since changes could never reach the file.

#include "connection.h"

#include <QStringList>

struct sqlite3;

class JetConnection : public Connection
{
public:
    // A connection that was never opened.
    JetConnection();
    ~JetConnection() override;
    JetConnection(const JetConnection &) = delete;
    JetConnection &operator=(const JetConnection &) = delete;

    // Checks the file's header and database password (a file without a
    // password is accepted, as by Jet), then loads its user tables. Throws
    // DbError with a description of what is wrong; the connection stays
    // unopened then.
    void open(const QString &path, const QString &password);

    bool isOpen() const override;
    void execute(const QString &sql) override;
    RecordSet query(const QString &sql) override;

    // Names of the loaded tables, in the file's catalogue order.
    const QStringList &tableNames() const { return m_tables; }

    // The statement as SQLite runs it: every text literal made a
    // single-quoted one that compares without regard to case.
    static QString translate(const QString &jetSql);

private:
    sqlite3 *m_db = nullptr;
    QStringList m_tables;
};
