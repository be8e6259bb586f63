#pragma once
// Syntax tree of the T-SQL subset: expressions and the statements the
// repair tool and the tests send.

#include "result.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace sqlsim {

struct TypeName
{
    enum class Base
    {
        Int,
        BigInt,
        Text,
        Variant
    };
    Base base = Base::Text;
    int length = -1; // characters for text types, -1 when not given
    QString spelling;
};

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr
{
    enum class Kind
    {
        Literal,
        Column,     // parts: [qualifier...] name
        Variable,   // @@name
        Function,   // name(args)
        Negate,     // -arg0
        Arithmetic, // arg0 op arg1
        Compare,    // arg0 op arg1
        And,
        Or,
        Not,
        In,        // arg0 [NOT] IN (arg1..)
        Like,      // arg0 [NOT] LIKE arg1
        IsNull,    // arg0 IS [NOT] NULL
        Between,   // arg0 [NOT] BETWEEN arg1 AND arg2
        Case,      // [operand] WHEN/THEN pairs [ELSE]
        Cast,      // CAST(arg0 AS type)
        CountStar, // COUNT(*)
        Collate,   // arg0 COLLATE name
    };
    Kind kind = Kind::Literal;
    Value literal;
    QStringList parts; // column reference, qualifier first
    QString name;      // function or variable name, operator text, collation
    std::vector<ExprPtr> args;
    bool negated = false;
    bool hasOperand = false; // simple CASE
    bool hasElse = false;
    TypeName type; // Cast

    int depth = 1; // height of the subtree, bounded by the parser

    // Filled by the executor before evaluation.
    int boundSource = -1;
    int boundColumn = -1;
};

// A name of up to three parts: database.schema.object.
struct ObjectName
{
    QString database;
    QString schema;
    QString object;
    QString spelling; // as written, for error messages
};

struct TableRef
{
    ObjectName name;
    QString alias;
};

struct Join
{
    TableRef table;
    bool left = false;
    ExprPtr on;
};

struct SelectItem
{
    ExprPtr expr; // null for * and alias.*
    QString alias;
    bool hasAlias = false;
    bool star = false;
    QString starQualifier;
};

struct OrderItem
{
    ExprPtr expr;
    bool descending = false;
};

struct SelectStatement
{
    std::optional<qint64> top;
    bool distinct = false;
    std::vector<SelectItem> items;
    std::optional<ObjectName> into;
    std::optional<TableRef> from;
    std::vector<Join> joins;
    ExprPtr where;
    std::vector<OrderItem> orderBy;
};

struct ColumnDefinition
{
    QString name;
    TypeName type;
};

struct Assignment
{
    QString column;
    ExprPtr value;
};

struct AlterDatabase
{
    enum class Action
    {
        Emergency,
        Online,
        Offline,
        SingleUser,
        MultiUser,
        RestrictedUser,
        RebuildLog
    };
    QString database;
    Action action = Action::Online;
    bool rollbackImmediate = false;
    QString logName;
    QString logFile;
};

struct Statement
{
    enum class Kind
    {
        Select,
        Insert,
        Update,
        Delete,
        CreateTable,
        DropTable,
        Use,
        Set,
        Execute, // stored procedure call
        Reconfigure,
        Dbcc,
        AlterDatabase,
    };
    Kind kind = Kind::Select;
    QString text; // the statement's own source text, for fault matching

    std::unique_ptr<SelectStatement> select; // Select, Insert ... SELECT
    ObjectName table;                        // Insert, Update, Delete, CreateTable, DropTable
    QStringList insertColumns;
    std::vector<std::vector<ExprPtr>> insertRows;
    std::vector<Assignment> assignments;
    ExprPtr where;
    std::vector<ColumnDefinition> columns;
    QString name;              // Use: database; Execute: procedure; Dbcc: command
    std::vector<ExprPtr> args; // Execute, Dbcc
    QStringList dbccOptions;   // Dbcc: the WITH options, in lower case
    bool withOverride = false; // Reconfigure
    AlterDatabase alter;
};

using StatementPtr = std::unique_ptr<Statement>;

} // namespace sqlsim
