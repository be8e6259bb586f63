// Batch and RPC request decoding.
#include "requests.h"

#include "bytes.h"
#include "login.h"

namespace sqlsim::tds {

namespace {

// ALL_HEADERS (7.2+): a u32 total length that includes itself; the headers
// (transaction descriptor, outstanding requests) are not needed here.
bool skipAllHeaders(ByteReader &r, qsizetype payloadSize, uint32_t tdsVersion, QString *error)
{
    // Requests before 7.2 carry no ALL_HEADERS, so the reader is left at the start.
    if (!isTds72Plus(tdsVersion))
        return true;
    const uint32_t total = r.u32le();
    if (r.failed() || total < 4 || total > uint32_t(payloadSize)) {
        *error = QStringLiteral("the ALL_HEADERS length %1 does not fit a request of %2 bytes")
                     .arg(total)
                     .arg(payloadSize);
        return false;
    }
    // The total counts its own four bytes, so a total of 22 skips 18 more, and the check above
    // keeps the skip inside the payload.
    r.skip(total - 4);
    return true;
}

// Partially Length-Prefixed data: u64 total (or unknown), then chunks of
// u32 length ending with a zero-length chunk.
std::optional<QByteArray> readPlp(ByteReader &r, bool *isNull)
{
    // All ones marks a NULL value. Otherwise the announced total is not used and the chunks alone
    // decide the size.
    const uint64_t total = r.u64le();
    *isNull = total == 0xFFFFFFFFFFFFFFFFull;
    QByteArray data;
    if (*isNull)
        return data;
    for (;;) {
        const uint32_t chunk = r.u32le();
        // A failed read or a chunk longer than what is left makes the value malformed, and a
        // zero-length chunk ends it.
        if (r.failed() || chunk > uint32_t(r.remaining()))
            return std::nullopt;
        if (chunk == 0)
            break;
        data.append(r.bytes(chunk));
    }
    return data;
}

// Selects how a parameter's type info and value are laid out. Fixed has no length byte, VarLength
// has one-byte maximum and actual lengths, and the character and binary kinds have wider lengths
// plus, for character kinds, a collation.
enum class Kind
{
    Unicode,
    Ansi,
    Binary,
    Fixed,
    VarLength,
    Unsupported
};

} // namespace

std::optional<QString> parseSqlBatch(const QByteArray &payload, uint32_t tdsVersion, QString *error)
{
    ByteReader r(payload);
    if (!skipAllHeaders(r, payload.size(), tdsVersion, error))
        return std::nullopt;
    // The text is UTF-16LE after any headers, so an odd remainder cannot be whole characters.
    if (r.remaining() % 2 != 0) {
        *error = QStringLiteral("the batch text has an odd number of bytes");
        return std::nullopt;
    }
    return r.utf16(r.remaining() / 2);
}

namespace {
// The array is indexed by procedure number. Entry 0 is empty because numbers start at 1, and the
// positions match the ProcId values.
const char *const wellKnownNames[] = {"",
                                      "sp_cursor",
                                      "sp_cursoropen",
                                      "sp_cursorprepare",
                                      "sp_cursorexecute",
                                      "sp_cursorprepexec",
                                      "sp_cursorunprepare",
                                      "sp_cursorfetch",
                                      "sp_cursoroption",
                                      "sp_cursorclose",
                                      "sp_executesql",
                                      "sp_prepare",
                                      "sp_execute",
                                      "sp_prepexec",
                                      "sp_prepexecrpc",
                                      "sp_unprepare"};
} // namespace

QString RpcCall::displayName() const
{
    if (!procName.isEmpty())
        return procName;
    // Numbers outside 1 to 15 fall back to "#n": procId 10 gives sp_executesql and procId 20 gives
    // #20.
    if (procId > 0 && procId < int(std::size(wellKnownNames)))
        return QString::fromLatin1(wellKnownNames[procId]);
    return QStringLiteral("#%1").arg(procId);
}

int RpcCall::wellKnownId() const
{
    // A call by number returns its number unchanged, whether or not it is in the table.
    if (procName.isEmpty())
        return procId;
    QString name = procName.trimmed();
    // Each prefix is removed at most once and in this order, so "dbo.sys.sp_execute" also reduces
    // to sp_execute. Both prefixes are four characters, which the mid(4) relies on.
    for (const char *schema : {"dbo.", "sys."})
        if (name.startsWith(QLatin1String(schema), Qt::CaseInsensitive))
            name = name.mid(4);
    // The match ignores case, so "DBO.SP_EXECUTESQL" gives 10, and an unknown name gives 0.
    for (int id = 1; id < int(std::size(wellKnownNames)); ++id)
        if (name.compare(QLatin1String(wellKnownNames[id]), Qt::CaseInsensitive) == 0)
            return id;
    return 0;
}

std::optional<RpcCall> parseRpc(const QByteArray &payload, uint32_t tdsVersion, QString *error)
{
    ByteReader r(payload);
    if (!skipAllHeaders(r, payload.size(), tdsVersion, error))
        return std::nullopt;
    RpcCall call;
    const uint16_t nameLength = r.u16le();
    // 0xFFFF in place of a name length means a two-byte procedure number follows.
    if (nameLength == 0xFFFF)
        call.procId = r.u16le();
    else
        call.procName = r.utf16(nameLength);
    r.u16le(); // option flags
    // The reads of the name or number and of the flags are checked together here.
    if (r.failed()) {
        *error = QStringLiteral("the RPC request ends inside the procedure name");
        return std::nullopt;
    }

    // Parameters until the end or the next call (batch flag 0x80 / 0xFF).
    while (r.remaining() > 0) {
        const uint8_t nameChars = r.u8();
        // These bytes end the first call, and anything after them is not decoded.
        if (nameChars == 0x80 || nameChars == 0xFF)
            break;
        RpcParameter p;
        // The name length counts UTF-16 characters, not bytes.
        p.name = r.utf16(nameChars);
        p.output = r.u8() & 0x01; // status flags: by reference
        p.type = r.u8();
        Kind kind = Kind::Unsupported;
        switch (p.type) {
        case 0xE7: // NVARCHAR
        case 0xEF: // NCHAR
        case 0x63: // NTEXT
            kind = Kind::Unicode;
            break;
        case 0xA7: // VARCHAR
        case 0xAF: // CHAR
        case 0x23: // TEXT
            kind = Kind::Ansi;
            break;
        case 0xA5: // VARBINARY
        case 0xAD: // BINARY
            kind = Kind::Binary;
            break;
        case 0x30: // TINYINT
        case 0x32: // BIT
        case 0x34: // SMALLINT
        case 0x38: // INT
        case 0x7F: // BIGINT
            kind = Kind::Fixed;
            break;
        case 0x26: // INTN
        case 0x68: // BITN
        case 0x6D: // FLTN
        case 0x6E: // MONEYN
        case 0x6F: // DATETIMEN
            kind = Kind::VarLength;
            break;
        }
        if (kind == Kind::Unsupported) {
            // The value size of an unknown type cannot be worked out, so nothing after it can be
            // read. The parameters decoded so far are kept.
            call.parametersComplete = false;
            break;
        }
        QByteArray value;
        if (kind == Kind::Fixed) {
            // Holds pairs of type code and byte width, searched linearly, so an 0x38 INT reads 4
            // bytes.
            static const int sizes[] = {0x30, 1, 0x32, 1, 0x34, 2, 0x38, 4, 0x7F, 8};
            int size = 0;
            for (size_t i = 0; i < std::size(sizes); i += 2)
                if (sizes[i] == p.type)
                    size = sizes[i + 1];
            value = r.bytes(size);
            p.isNull = false;
        } else if (kind == Kind::VarLength) {
            r.u8(); // maximum length
            const uint8_t length = r.u8();
            // For these types an actual length of 0 is how NULL is sent.
            p.isNull = length == 0;
            value = r.bytes(length);
        } else if (p.type == 0x63 || p.type == 0x23) {
            r.u32le(); // maximum length
            r.skip(5); // collation
            const uint32_t length = r.u32le();
            p.isNull = length == 0xFFFFFFFF;
            if (!p.isNull)
                value = r.bytes(length);
        } else {
            // A maximum of 0xFFFF marks a MAX type whose value arrives as PLP chunks. Otherwise a
            // u16 length follows, with 0xFFFF meaning NULL.
            const uint16_t maxLength = r.u16le();
            if (kind != Kind::Binary)
                r.skip(5); // collation
            if (maxLength == 0xFFFF) {
                const auto plp = readPlp(r, &p.isNull);
                if (!plp) {
                    *error = QStringLiteral("parameter %1 has a malformed value").arg(p.name);
                    return std::nullopt;
                }
                value = *plp;
            } else {
                const uint16_t length = r.u16le();
                p.isNull = length == 0xFFFF;
                if (!p.isNull)
                    value = r.bytes(length);
            }
        }
        // A short read in any branch above is caught here, and the parameter number in the message
        // counts from 1.
        if (r.failed()) {
            *error = QStringLiteral("the RPC request ends inside parameter %1")
                         .arg(call.parameters.size() + 1);
            return std::nullopt;
        }
        // Only INTN and the fixed integer types fill p.integer. For BITN, FLTN, MONEYN, DATETIMEN
        // and binary types nothing of the value is kept on the parameter.
        if (kind == Kind::Fixed || (kind == Kind::VarLength && p.type == 0x26)) {
            // Little-endian, sign-extended from its width.
            for (qsizetype i = value.size() - 1; i >= 0; --i)
                p.integer = (p.integer << 8) | uchar(value[i]);
            // The bytes are read last to first, giving the little-endian value. If the top byte's
            // high bit is set and the width is under 8, 2^(8*width) is subtracted. Example: INTN
            // bytes FF FF give 65535, and 65535 - 65536 = -1.
            if (!value.isEmpty() && value.size() < 8 && (uchar(value.back()) & 0x80))
                p.integer -= qint64(1) << (8 * value.size());
        }
        // Character data of the Ansi types is read as Latin-1.
        if (kind == Kind::Unicode)
            p.text = fromUtf16le(value);
        else if (kind == Kind::Ansi)
            p.text = QString::fromLatin1(value);
        call.parameters.push_back(p);
    }
    return call;
}

} // namespace sqlsim::tds
