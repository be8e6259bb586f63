#pragma once
// The executor's working state for one statement, shared by the query
// execution (executor.cpp) and the administrative commands (commands.cpp).
// Private to the engine.

#include "catalog.h"
#include "evaluator.h"
#include "executor.h"

#include <memory>

namespace sqlsim {

struct ResolvedTable
{
    std::shared_ptr<Table> table;
    Database *database = nullptr;
    bool catalogue = false;
    QString catalogueName; // lower-case catalogue table name
};

struct Executor::Impl
{
    Executor &self;
    ServerModel &model;
    SessionRegistry &sessions;
    Session &session;

    // A table of a FROM clause with the name it is referred to by, and the
    // collation of its text columns.
    struct Source
    {
        QString alias;
        QString object;
        std::shared_ptr<Table> table;
        QString collation;
    };
    using Row = std::vector<const std::vector<Value> *>;

    [[noreturn]] void raise(int number, const QStringList &args = {}) const;
    const Login *login() const { return model.findLogin(session.user); }
    bool sysadmin() const;

    // Name resolution and the state a database must be in. Without
    // `catalogueRows` a catalogue comes with its columns only, and the caller
    // fills in the rows it needs.
    ResolvedTable resolve(const ObjectName &name, bool catalogueRows = true);
    void checkOpen(const Database &database);
    void checkWritable(const Database &database);

    // Queries.
    static bool qualifierMatches(const Source &source, const QString &qualifier);
    // Binds every column reference of `expr` to a source and column, and
    // refuses a comparison of texts of two different collations (468).
    void bind(Expr &expr, const std::vector<Source> &sources);
    // The collation of a table's text: the server's for the catalogues that
    // list the whole server, the database's otherwise.
    QString collationOf(const ResolvedTable &resolved) const;
    // Which sources an expression reads; -1 for more than one, -2 for none.
    static int sourceOf(const Expr &expr);
    std::vector<Row> joinRows(const std::vector<Source> &sources, SelectStatement &select,
                              Evaluator &evaluator);
    // A column read outside COUNT(*) in an aggregate query (no GROUP BY here).
    static const Expr *columnOutsideCount(const Expr &expr);
    static bool containsCount(const Expr &expr);
    // The databases whose rows the FROM table, a per-database catalogue,
    // must list for a WHERE clause that is bound to the sources: only the
    // one a top-level `name = 'text'` or `dbid = number` conjunct names.
    CatalogueRows catalogueRowsFor(const Expr *where, const QString &catalogueName) const;
    ResultSet runSelect(SelectStatement &select, Evaluator &evaluator);
    static Value cell(const Row &row, int source, int column);
    StatementResult selectStatement(Statement &statement);

    // Data changes.
    Value convertForColumn(const Value &value, const TableColumn &column);
    StatementResult insertStatement(Statement &statement);
    StatementResult updateStatement(Statement &statement);
    // Direct updates of system tables: only sysdatabases.status, and only on
    // SQL Server 2000 with 'allow updates' running.
    StatementResult updateCatalogue(Statement &statement, ResolvedTable &resolved);
    StatementResult deleteStatement(Statement &statement);
    StatementResult createTable(Statement &statement);
    StatementResult dropTable(Statement &statement);
    StatementResult useStatement(Statement &statement);

    // Procedures, RECONFIGURE and DBCC (commands.cpp).
    QString textArgument(Statement &statement, size_t index);
    StatementResult procedure(Statement &statement);
    StatementResult spConfigure(Statement &statement);
    StatementResult reconfigure(Statement &statement);
    StatementResult spDboption(Statement &statement);
    StatementResult spRename(Statement &statement);
    StatementResult dbcc(Statement &statement);
    StatementResult rebuildLog2000(Statement &statement);
    // DBCC CHECKDB and the messages it reports for a database's damage.
    StatementResult checkDatabase(Statement &statement);
    Message allocationErrorMessage(const Database &database, int index) const;
    Message consistencyErrorMessage(int index) const;
    Message checkdbSummary(const Database &database) const;
    Message minimumRepairLevel(const Database &database) const;
    // The refusal of a log rebuild the scenario gives the database, if any.
    std::optional<Message> rebuildRefusal(const Database &database) const;
    void createLogFile(Database &database, const QString &path);

    // ALTER DATABASE (2000 knows only the user access and online options).
    StatementResult alterDatabase(Statement &statement);
    // Changing user access needs a database that can be opened (ONLINE or
    // EMERGENCY); otherwise the server reports why it cannot open it.
    std::optional<Message> accessChangeError(const Database &database);
    // What recovery finds when bringing the database online: missing files
    // (named in the message, as the server does), or a damaged log.
    std::vector<Message> recoveryProblems(const Database &database);
    void setAccess(Database &database, UserAccess access);
    void setState(Database &database, DatabaseState state);
};

} // namespace sqlsim
