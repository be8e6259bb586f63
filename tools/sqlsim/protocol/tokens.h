#pragma once
// Encoders of the server's token stream (MS-TDS 2.2.7): environment changes,
// messages, LOGINACK, DONE variants, column metadata and rows.

#include "bytes.h"
#include "engine/result.h"
#include "login.h"

#include <vector>

namespace sqlsim::tds {

enum Token : uint8_t
{
    ReturnStatusToken = 0x79,
    ReturnValueToken = 0xAC,
    ColMetadataToken = 0x81,
    ErrorToken = 0xAA,
    InfoToken = 0xAB,
    LoginAckToken = 0xAD,
    RowToken = 0xD1,
    EnvChangeToken = 0xE3,
    DoneToken = 0xFD,
    DoneProcToken = 0xFE,
    DoneInProcToken = 0xFF,
};

enum DoneStatus : uint16_t
{
    DoneFinal = 0x00,
    DoneMore = 0x01,
    DoneError = 0x02,
    DoneCount = 0x10,
    DoneAttention = 0x20,
};

enum EnvChangeType : uint8_t
{
    EnvDatabase = 1,
    EnvLanguage = 2,
    EnvPacketSize = 4,
    EnvCollation = 7,
};

// What every token encoder needs to know about the connection.
struct StreamContext
{
    uint32_t tdsVersion = Tds71;
    QString serverName;
    QByteArray collation; // 5 bytes: LCID and comparison flags, then sort id
};

// The 5-byte collation of the emulated server: Chinese_PRC_CI_AS for a
// Chinese installation, SQL_Latin1_General_CP1_CI_AS otherwise.
QByteArray serverCollation(bool chinese);

void writeEnvChange(ByteWriter &w, EnvChangeType type, const QString &newValue,
                    const QString &oldValue);
void writeCollationChange(ByteWriter &w, const QByteArray &collation);
// An ERROR token for severities above 10, an INFO token otherwise.
void writeMessage(ByteWriter &w, const Message &message, const StreamContext &context);
void writeLoginAck(ByteWriter &w, uint32_t tdsVersion, const ProductVersion &version);
void writeDone(ByteWriter &w, Token token, uint16_t status, uint16_t currentCommand, uint64_t count,
               uint32_t tdsVersion);
void writeReturnStatus(ByteWriter &w, int32_t value);
// The value of an int OUTPUT parameter of an RPC call (1-based ordinal).
void writeReturnValue(ByteWriter &w, int ordinal, const QString &name, int32_t value,
                      uint32_t tdsVersion);

// How a column goes on the wire, fixed for the whole result set.
struct WireColumn
{
    Column::Type type = Column::Type::NVarChar;
    QString name;
    int length = 0; // bytes: NVARCHAR maximum or INTN size
};

// Chooses wire formats for a result set: declared NVARCHAR lengths widen
// (up to 4000 characters) to fit the longest value, INT widens to 8 bytes when
// a value needs it.
std::vector<WireColumn> wireColumns(const ResultSet &resultSet);
void writeColMetadata(ByteWriter &w, const std::vector<WireColumn> &columns,
                      const StreamContext &context);
void writeRow(ByteWriter &w, const std::vector<WireColumn> &columns, const std::vector<Value> &row,
              const StreamContext &context);

} // namespace sqlsim::tds
