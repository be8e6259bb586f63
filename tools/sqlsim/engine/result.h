#pragma once
// What the engine answers for a batch: the protocol layer turns these into
// TDS tokens (COLMETADATA/ROW/DONE/ERROR/INFO), the in-process benchmark reads
// them directly.

#include "datetimes.h"

#include <QString>
#include <optional>
#include <vector>

namespace sqlsim {

// A value as SQL Server returns it. Integers and text are what the catalogue
// and the user tables hold; a column may be declared sql_variant, as
// SERVERPROPERTY and DATABASEPROPERTYEX are on a real server.
struct Value
{
    enum class Kind
    {
        Null,
        Int,
        Text
    };
    Kind kind = Kind::Null;
    qint64 integer = 0;
    QString text;

    static Value null() { return {}; }
    static Value fromInt(qint64 v) { return {Kind::Int, v, {}}; }
    static Value fromText(QString v) { return {Kind::Text, 0, std::move(v)}; }
    bool isNull() const { return kind == Kind::Null; }
};

struct Column
{
    enum class Type
    {
        Int,
        BigInt,
        NVarChar,
        Variant
    };
    QString name;
    Type type = Type::NVarChar;
    int maxChars = 128; // for NVarChar
    // datetime and smalldatetime columns hold their text (see datetimes.h).
    DateTimeKind dateTime = DateTimeKind::None;
};

struct ResultSet
{
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
};

// An ERROR (severity > 10) or INFO (severity <= 10) token.
struct Message
{
    int number = 0;
    int state = 1;
    int severity = 0;
    QString text;
    bool isError() const { return severity > 10; }
};

// The outcome of one statement of a batch, in order. Messages come before
// the result set's rows in the token stream only when they were raised
// before it; the engine keeps them in the order they were raised.
struct StatementResult
{
    std::optional<ResultSet> resultSet;
    std::optional<qint64> rowCount; // DONE with the COUNT bit
    std::vector<Message> messages;
    bool failed = false; // DONE with the ERROR bit
};

struct BatchResult
{
    std::vector<StatementResult> statements;
    bool dropConnection = false; // fault injection: close the socket instead of answering
    // The client cancelled the batch while a statement was held: nothing
    // after that point ran, and the reply is the attention's acknowledgement.
    bool cancelled = false;
};

} // namespace sqlsim
