#pragma once
// Evaluates bound expressions over joined rows with SQL's three-valued
// logic, and describes the result column an expression produces.

#include "ast.h"
#include "engine.h"
#include "servermodel.h"

#include <stdexcept>

namespace sqlsim {

class Executor;

// A statement-terminating error; the executor turns it into ERROR tokens.
struct SqlError
{
    std::vector<Message> messages;
};

bool isTrue(const Value &value);
QString toText(const Value &value);
// Converts text to an integer as SQL Server does (error 245 when it cannot).
Value toInteger(const Value &value, const Executor &executor);
// A key under which values equal by the collation hash alike.
QString comparisonKey(const Value &value);
// Ordering for ORDER BY and DISTINCT: NULL first, numbers, then text.
int sortOrder(const Value &a, const Value &b);
Column::Type columnType(const TypeName &type);
// Text to datetime or smalldatetime (241/295 when it is no date-time in an
// accepted form, 242/296 when out of range).
Value castToDateTime(const Value &value, DateTimeKind kind, const Executor &executor);

class Evaluator
{
public:
    using Row = std::vector<const std::vector<Value> *>;

    Evaluator(const ServerModel &model, const Session &session, const Executor &executor);

    Value evaluate(const Expr &expr, const Row &row) const;
    // The result column of an expression; `tables` are the bound sources.
    Column describe(const Expr &expr, const std::vector<const Table *> &tables) const;
    void setRowCount(qint64 count) { m_rowCount = count; }

private:
    Value function(const Expr &expr, const Row &row) const;
    Value serverProperty(const QString &property) const;
    Value databaseProperty(const QString &database, const QString &property) const;
    Value databasePropertyEx(const QString &database, const QString &property) const;
    std::optional<int> compare(const Value &a, const Value &b) const;
    [[noreturn]] void raise(int number, const QStringList &args = {}) const;

    const ServerModel &m_model;
    const Session &m_session;
    const Executor &m_executor;
    qint64 m_rowCount = 0;
};

} // namespace sqlsim
