#pragma once
// Decoding of client requests after login: SQL batch text and RPC calls
// (MS-TDS 2.2.6.6 SQLBatch, 2.2.6.6 RPC Request, 2.2.5.3 ALL_HEADERS).

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace sqlsim::tds {

// The SQL text of a batch; nullopt (with a reason) when it is malformed.
std::optional<QString> parseSqlBatch(const QByteArray &payload, uint32_t tdsVersion,
                                     QString *error);

struct RpcParameter
{
    QString name;
    uint8_t type = 0;
    bool isNull = true;
    QString text;        // for character types
    qint64 integer = 0;  // for integer types
    bool output = false; // passed by reference (an OUTPUT parameter)
};

struct RpcCall
{
    QString procName; // empty when the procedure was given by number
    int procId = 0;
    std::vector<RpcParameter> parameters;
    // False when decoding stopped at a parameter type this server does not
    // read; the parameters before it are still there.
    bool parametersComplete = true;
    // The name SQL Server would show for it: the given name, or the name of
    // the well-known procedure with that number.
    QString displayName() const;
    // The well-known procedure number, also when it was called by name;
    // 0 for any other procedure.
    int wellKnownId() const;
};

// Decodes the first call of an RPC request.
std::optional<RpcCall> parseRpc(const QByteArray &payload, uint32_t tdsVersion, QString *error);

// Numbers of the system procedures clients may call by id (MS-TDS 2.2.6.6).
enum ProcId
{
    SpCursorOpen = 2,
    SpExecuteSql = 10,
    SpPrepare = 11,
    SpExecute = 12,
    SpPrepExec = 13,
    SpUnprepare = 15,
};

} // namespace sqlsim::tds
