// Token encoders. Formats follow MS-TDS 2.2.7 with the width rules that
// change at TDS 7.2 (DONE row counts, message line numbers, user types).
#include "tokens.h"

#include <algorithm>

namespace sqlsim::tds {

namespace {

constexpr uint8_t nvarcharType = 0xE7;
constexpr uint8_t intnType = 0x26;
constexpr uint8_t variantType = 0x62;
constexpr uint8_t intType = 0x38;
constexpr uint8_t bigintType = 0x7F;
// NVARCHAR columns and variant text are capped at 8000 bytes, which is 4000 UTF-16 characters.
constexpr int maxNVarCharBytes = 8000;
constexpr uint32_t maxVariantBytes = 8016;

QString textOf(const Value &value)
{
    // Integers are formatted in decimal, and any other kind returns its text as it is.
    return value.kind == Value::Kind::Int ? QString::number(value.integer) : value.text;
}

// Integer columns carry text values only when they hold a number; anything
// else goes out as NULL rather than as a wrong number.
std::optional<qint64> integerOf(const Value &value)
{
    if (value.kind == Value::Kind::Int)
        return value.integer;
    bool ok = false;
    // Surrounding whitespace is allowed, so " 42 " gives 42, while "4x" or an empty text gives
    // nullopt.
    const qint64 n = value.text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

bool needsEightBytes(qint64 v)
{
    // Returns true outside the int32 range, for example 2147483648 or -2147483649.
    return v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max();
}

} // namespace

QByteArray serverCollation(bool chinese)
{
    // u32 LE: LCID | 0x00D00000 (ignore case, width and kana), then sort id.
    static const char latin[] = {0x09, 0x04, char(0xD0), 0x00, 0x34};
    static const char prc[] = {0x04, 0x08, char(0xD0), 0x00, 0x00};
    // Either value is five bytes, the size written after NVARCHAR types and in variant properties.
    return chinese ? QByteArray(prc, 5) : QByteArray(latin, 5);
}

void writeEnvChange(ByteWriter &w, EnvChangeType type, const QString &newValue,
                    const QString &oldValue)
{
    // Each value is cut to 255 characters because its length goes out in one byte.
    const QString n = newValue.left(255);
    const QString o = oldValue.left(255);
    w.u8(EnvChangeToken);
    // The length is the type byte, two length bytes and the text. New "master" and old "" give 1 +
    // 1 + 12 + 1 + 0 = 15.
    w.u16le(uint16_t(1 + 1 + n.size() * 2 + 1 + o.size() * 2));
    w.u8(type);
    w.bVarchar(n);
    w.bVarchar(o);
}

void writeCollationChange(ByteWriter &w, const QByteArray &collation)
{
    w.u8(EnvChangeToken);
    // The length is type, length byte, collation and a zero old-value length, so 8 for a five-byte
    // collation.
    w.u16le(uint16_t(1 + 1 + collation.size() + 1));
    w.u8(EnvCollation);
    w.u8(uint8_t(collation.size()));
    w.bytes(collation);
    w.u8(0);
}

void writeMessage(ByteWriter &w, const Message &message, const StreamContext &context)
{
    w.u8(message.isError() ? ErrorToken : InfoToken);
    // The length is written as 0 and patched once the variable parts are known. It counts
    // everything after the length field itself.
    const qsizetype lengthAt = w.size();
    w.u16le(0);
    w.u32le(uint32_t(message.number));
    w.u8(uint8_t(message.state));
    w.u8(uint8_t(message.severity));
    w.usVarchar(message.text);
    w.bVarchar(context.serverName);
    w.bVarchar(QString()); // procedure name
    // The line number is always 1, and only its width changes with the version.
    if (isTds72Plus(context.tdsVersion))
        w.u32le(1);
    else
        w.u16le(1);
    w.patchU16le(lengthAt, uint16_t(w.size() - lengthAt - 2));
}

void writeLoginAck(ByteWriter &w, uint32_t tdsVersion, const ProductVersion &version)
{
    const QString program = QStringLiteral("Microsoft SQL Server");
    w.u8(LoginAckToken);
    // The length is interface, version, name length byte, 20 name characters and four version
    // bytes: 1 + 4 + 1 + 40 + 4 = 50.
    w.u16le(uint16_t(1 + 4 + 1 + program.size() * 2 + 4));
    w.u8(1); // interface: SQL_TSQL
    // Unlike in LOGIN7, the version here is big-endian.
    w.u32be(tdsVersion);
    w.bVarchar(program);
    w.u8(uint8_t(version.major));
    w.u8(uint8_t(version.minor));
    // The build goes out as two bytes, high first: 3042 is 0x0BE2, giving 0x0B then 0xE2. The
    // revision is not sent.
    w.u8(uint8_t(version.build >> 8));
    w.u8(uint8_t(version.build));
}

void writeDone(ByteWriter &w, Token token, uint16_t status, uint16_t currentCommand, uint64_t count,
               uint32_t tdsVersion)
{
    w.u8(token);
    w.u16le(status);
    w.u16le(currentCommand);
    // From 7.2 on the row count takes eight bytes. Before that it is cut to 32 bits.
    if (isTds72Plus(tdsVersion))
        w.u64le(count);
    else
        w.u32le(uint32_t(count));
}

void writeReturnStatus(ByteWriter &w, int32_t value)
{
    w.u8(ReturnStatusToken);
    w.u32le(uint32_t(value));
}

void writeReturnValue(ByteWriter &w, int ordinal, const QString &name, int32_t value,
                      uint32_t tdsVersion)
{
    w.u8(ReturnValueToken);
    w.u16le(uint16_t(ordinal));
    w.bVarchar(name);
    w.u8(0x01); // output parameter
    if (isTds72Plus(tdsVersion))
        w.u32le(0); // user type
    else
        w.u16le(0);
    w.u16le(0x0001); // nullable
    // The value is sent as a nullable INTN with maximum length 4 and actual length 4.
    w.u8(intnType);
    w.u8(4);
    w.u8(4);
    w.u32le(uint32_t(value));
}

std::vector<WireColumn> wireColumns(const ResultSet &resultSet)
{
    std::vector<WireColumn> columns;
    columns.reserve(resultSet.columns.size());
    for (const Column &c : resultSet.columns) {
        WireColumn w{c.type, c.name, 0};
        switch (c.type) {
        case Column::Type::Int:
            w.length = 4;
            break;
        case Column::Type::BigInt:
            w.length = 8;
            break;
        case Column::Type::NVarChar:
            // The declared length in bytes is kept between 2 and 8000: maxChars 0 gives 2, 50
            // gives 100, and 5000 gives 8000.
            w.length = std::clamp(c.maxChars * 2, 2, maxNVarCharBytes);
            break;
        case Column::Type::Variant:
            w.length = int(maxVariantBytes);
            break;
        }
        columns.push_back(w);
    }
    // A second pass widens columns to fit the data. Cells past the end of a short row are not
    // looked at, and NULLs never widen anything.
    for (const auto &row : resultSet.rows) {
        for (size_t i = 0; i < columns.size() && i < row.size(); ++i) {
            WireColumn &w = columns[i];
            const Value &v = row[i];
            if (v.isNull())
                continue;
            if (w.type == Column::Type::NVarChar) {
                // Integers are at most 20 characters; no need to format them.
                const qsizetype chars = v.kind == Value::Kind::Int ? 20 : v.text.size();
                const int bytes = int(std::min<qsizetype>(chars * 2, maxNVarCharBytes));
                w.length = std::max(w.length, bytes);
            } else if (w.type == Column::Type::Int && w.length == 4) {
                const auto n = integerOf(v);
                if (n && needsEightBytes(*n))
                    w.length = 8;
            }
        }
    }
    return columns;
}

void writeColMetadata(ByteWriter &w, const std::vector<WireColumn> &columns,
                      const StreamContext &context)
{
    w.u8(ColMetadataToken);
    w.u16le(uint16_t(columns.size()));
    for (const WireColumn &c : columns) {
        // The user type width follows the same 7.2 rule as messages and return values.
        if (isTds72Plus(context.tdsVersion))
            w.u32le(0); // user type
        else
            w.u16le(0);
        w.u16le(0x0001); // nullable
        switch (c.type) {
        case Column::Type::Int:
        case Column::Type::BigInt:
            // Int and BigInt both go out as INTN, and the length 4 or 8 from wireColumns picks the
            // width.
            w.u8(intnType);
            w.u8(uint8_t(c.length));
            break;
        case Column::Type::NVarChar:
            w.u8(nvarcharType);
            w.u16le(uint16_t(c.length));
            w.bytes(context.collation);
            break;
        case Column::Type::Variant:
            w.u8(variantType);
            w.u32le(uint32_t(c.length));
            break;
        }
        w.bVarchar(c.name);
    }
}

void writeRow(ByteWriter &w, const std::vector<WireColumn> &columns, const std::vector<Value> &row,
              const StreamContext &context)
{
    w.u8(RowToken);
    for (size_t i = 0; i < columns.size(); ++i) {
        const WireColumn &c = columns[i];
        // Stands in for cells past the end of a short row.
        static const Value missing;
        const Value &value = i < row.size() ? row[i] : missing;
        switch (c.type) {
        case Column::Type::Int:
        case Column::Type::BigInt: {
            const auto n = value.isNull() ? std::nullopt : integerOf(value);
            if (!n) {
                // A NULL or non-numeric value is sent as a zero-length INTN.
                w.u8(0);
            } else if (c.length == 8) {
                w.u8(8);
                w.u64le(uint64_t(*n));
            } else {
                w.u8(4);
                // Only 4-byte columns reach this branch, and wireColumns widens a column when any
                // of its values is outside int32.
                w.u32le(uint32_t(int32_t(*n)));
            }
            break;
        }
        case Column::Type::NVarChar:
            if (value.isNull()) {
                w.u16le(0xFFFF);
            } else {
                // The text is cut to the declared length in characters, so a 100-byte column sends
                // at most 50 characters.
                const QString text = textOf(value).left(c.length / 2);
                w.u16le(uint16_t(text.size() * 2));
                w.utf16(text);
            }
            break;
        case Column::Type::Variant:
            if (value.isNull()) {
                // A variant's NULL is a total length of 0.
                w.u32le(0);
            } else if (value.kind == Value::Kind::Int) {
                // Base type, property byte count, then the value itself.
                const bool wide = needsEightBytes(value.integer);
                // The total is 6 for base type, property count and 4 value bytes, or 10 for an
                // 8-byte value.
                w.u32le(wide ? 10 : 6);
                w.u8(wide ? bigintType : intType);
                w.u8(0);
                if (wide)
                    w.u64le(uint64_t(value.integer));
                else
                    w.u32le(uint32_t(int32_t(value.integer)));
            } else {
                // NVARCHAR base type: properties are the collation and the
                // maximum length in bytes.
                const QString text = value.text.left(maxNVarCharBytes / 2);
                // The total covers base type and property count, seven property bytes, then the
                // text. "abc" gives 2 + 7 + 6 = 15.
                w.u32le(uint32_t(2 + 7 + text.size() * 2));
                w.u8(nvarcharType);
                w.u8(7);
                w.bytes(context.collation);
                w.u16le(uint16_t(maxNVarCharBytes));
                w.utf16(text);
            }
            break;
        }
    }
}

} // namespace sqlsim::tds
