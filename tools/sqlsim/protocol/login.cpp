// PRELOGIN and LOGIN7 handling: what a client announces when it connects and
// how the server's version answer is chosen.
#include "login.h"

#include "bytes.h"

#include <QStringList>
#include <algorithm>

namespace sqlsim::tds {

namespace {

// Orders TDS versions: 7.1 < 7.2 < 7.3A < 7.3B < 7.4. 7.0 and the
// pre-release 7.1 numbering (0x07000000, 0x07010000) count as 7.1.
int ordinal(uint32_t version)
{
    // 7.3B has to be tested before the switch, because it shares the high byte 0x73 with 7.3A and
    // would otherwise rank 3.
    if (version == Tds73B)
        return 4;
    switch (version >> 24) {
    case 0x72:
        return 2;
    case 0x73:
        return 3;
    }
    // Any high byte from 0x74 up ranks as 7.4. Everything else ranks as 7.1, such as 0x70, 0x71 or
    // the 0x07 of 0x07000000.
    return (version >> 24) >= 0x74 ? 5 : 1;
}

} // namespace

uint32_t serverTdsVersion(int majorVersion)
{
    // Majors 8 and below get 7.1, 9 gets 7.2, and 10 or higher gets 7.3A, so no server major ever
    // answers 7.3B or 7.4.
    if (majorVersion <= 8)
        return Tds71;
    if (majorVersion == 9)
        return Tds72;
    return Tds73A;
}

uint32_t negotiateTdsVersion(uint32_t requested, int majorVersion)
{
    // The table is indexed by ordinal, and slot 0 is never used because ordinal returns 1 to 5.
    // Example: a 7.4 client (ordinal 5) against major 10 (7.3A, ordinal 3) takes the minimum 3 and
    // gets Tds73A, while a 7.0 client gets Tds71 whatever the server.
    static constexpr uint32_t byOrdinal[] = {0, Tds71, Tds72, Tds73A, Tds73B, Tds74};
    return byOrdinal[std::min(ordinal(requested), ordinal(serverTdsVersion(majorVersion)))];
}

ProductVersion parseProductVersion(const QString &text)
{
    const QStringList parts = text.split(u'.');
    ProductVersion v;
    // The pointers let the loop fill the fields by position. Parts past the fourth are ignored,
    // and a part that is not a number becomes 0 through toInt.
    int *fields[] = {&v.major, &v.minor, &v.build, &v.revision};
    for (qsizetype i = 0; i < parts.size() && i < 4; ++i)
        *fields[i] = parts[i].toInt();
    return v;
}

std::optional<PreLoginRequest> parsePreLogin(const QByteArray &payload)
{
    ByteReader r(payload);
    PreLoginRequest request;
    // Each table entry is an option id, then a big-endian offset and length counted from the start
    // of the payload. The table ends at 0xFF, and running out of bytes before it makes the request
    // malformed.
    for (;;) {
        const uint8_t option = r.u8();
        if (r.failed())
            return std::nullopt;
        if (option == 0xFF)
            break;
        const uint16_t offset = r.u16be();
        const uint16_t length = r.u16be();
        // Every entry's data must lie inside the payload, even for options that are never read.
        if (r.failed() || offset + length > payload.size())
            return std::nullopt;
        // Only the first byte of the encryption option is kept, and if the option appears twice
        // the later entry wins.
        if (option == 1 && length >= 1)
            request.encryption = uint8_t(payload[offset]);
    }
    return request;
}

QByteArray buildPreLoginReply(const ProductVersion &version, bool includeMars)
{
    struct Option
    {
        uint8_t id;
        QByteArray data;
    };
    ByteWriter versionData;
    versionData.u8(uint8_t(version.major));
    versionData.u8(uint8_t(version.minor));
    versionData.u16be(uint16_t(version.build));
    versionData.u16be(uint16_t(version.revision));
    std::vector<Option> options = {
        {0, versionData.data()},
        {1, QByteArray(1, char(0x02))}, // ENCRYPT_NOT_SUP
        {2, QByteArray(1, char(0))},
        {3, QByteArray()},
    };
    if (includeMars)
        options.push_back({4, QByteArray(1, char(0))});

    ByteWriter w;
    // Data starts after five bytes per table entry plus the 0xFF terminator: 21 with four options,
    // 26 with MARS. Without MARS the version takes 21 to 26, encryption sits at 27, option 2 at
    // 28, and the empty option 3 at 29.
    uint16_t offset = uint16_t(options.size() * 5 + 1);
    for (const Option &o : options) {
        w.u8(o.id);
        w.u16be(offset);
        w.u16be(uint16_t(o.data.size()));
        offset = uint16_t(offset + o.data.size());
    }
    w.u8(0xFF);
    for (const Option &o : options)
        w.bytes(o.data);
    return w.data();
}

QString decodePassword(const QByteArray &obfuscated)
{
    QByteArray plain(obfuscated.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < obfuscated.size(); ++i) {
        // Decoding XORs first and swaps nibbles second, the reverse of encodePassword's order, so
        // each function undoes the other byte by byte.
        const uint8_t b = uint8_t(obfuscated[i]) ^ 0xA5;
        plain[i] = char(uint8_t((b << 4) | (b >> 4)));
    }
    return fromUtf16le(plain);
}

QByteArray encodePassword(const QString &password)
{
    QByteArray bytes = toUtf16le(password);
    for (char &c : bytes) {
        const uint8_t b = uint8_t(c);
        c = char(uint8_t(((b << 4) | (b >> 4))) ^ 0xA5);
    }
    return bytes;
}

std::optional<Login7> parseLogin7(const QByteArray &payload, QString *error)
{
    constexpr int fixedLength = 36;
    // The sum is 36 fixed bytes plus nine offset/length pairs of 4 bytes, then 6, 4 and 4 more
    // bytes, 86 in all, although only the nine pairs are read below.
    constexpr int offsetTableEnd = fixedLength + 9 * 4 + 6 + 4 + 4; // through AttachDB
    if (payload.size() < offsetTableEnd) {
        *error =
            QStringLiteral("LOGIN7 is %1 bytes, shorter than its fixed part").arg(payload.size());
        return std::nullopt;
    }
    ByteReader r(payload);
    const uint32_t declaredLength = r.u32le();
    // The declared length may be shorter than the buffer but not longer. String ranges are checked
    // against it, so every mid() below stays inside the payload.
    if (declaredLength > uint32_t(payload.size())) {
        *error = QStringLiteral("LOGIN7 declares %1 bytes but the packet holds %2")
                     .arg(declaredLength)
                     .arg(payload.size());
        return std::nullopt;
    }
    Login7 login;
    login.tdsVersion = r.u32le();
    login.packetSize = r.u32le();
    // Moves the reader from byte 12 to byte 36, where the offset/length pairs begin.
    r.skip(fixedLength - 12);

    const char *names[] = {"host name",        "user name",   "password",
                           "application name", "server name", "extension",
                           "library name",     "language",    "database"};
    QString *targets[] = {&login.hostName,    &login.userName,   nullptr,
                          &login.appName,     &login.serverName, nullptr,
                          &login.libraryName, &login.language,   &login.database};
    for (int i = 0; i < 9; ++i) {
        const uint16_t offset = r.u16le();
        const uint16_t length = r.u16le();
        const bool isBytes = i == 5; // the extension length counts bytes
        // Lengths count UTF-16 characters except for the extension, so a user name at offset 94
        // with length 5 covers bytes 94 to 103.
        const qsizetype byteLength = isBytes ? length : qsizetype(length) * 2;
        // An empty entry is skipped before its offset is checked, so its offset may hold anything.
        if (length == 0)
            continue;
        if (offset < fixedLength || offset + byteLength > qsizetype(declaredLength)) {
            *error = QStringLiteral("LOGIN7 %1 lies outside the packet").arg(names[i]);
            return std::nullopt;
        }
        const QByteArray raw = payload.mid(offset, byteLength);
        // The password has no target slot and is unscrambled here. The extension, also without a
        // target, is range-checked and then dropped.
        if (i == 2)
            login.password = decodePassword(raw);
        else if (targets[i])
            *targets[i] = fromUtf16le(raw);
    }
    return login;
}

} // namespace sqlsim::tds
