#pragma once
// The connection opening of TDS 7.x: PRELOGIN exchange, LOGIN7 parsing and
// the choice of protocol version (MS-TDS 2.2.6.4 PRELOGIN, 2.2.6.3 LOGIN7).

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace sqlsim::tds {

// TDSVersion values as they appear (little-endian) in LOGIN7.
enum TdsVersion : uint32_t
{
    Tds71 = 0x71000001,
    Tds72 = 0x72090002,
    Tds73A = 0x730A0003,
    Tds73B = 0x730B0003,
    Tds74 = 0x74000004,
};

// The version an emulated server of this major release speaks (8: 2000,
// 9: 2005, 10: 2008).
uint32_t serverTdsVersion(int majorVersion);
// The lower of what the client asked for and what the server speaks. Clients
// older than 7.1 are answered as 7.1 clients.
uint32_t negotiateTdsVersion(uint32_t requested, int majorVersion);
// True from 7.2 on: ALL_HEADERS in requests, 8-byte DONE counts, 4-byte
// message line numbers, 4-byte column user types.
inline bool isTds72Plus(uint32_t version)
{
    return (version >> 24) >= 0x72;
}

struct ProductVersion
{
    int major = 0;
    int minor = 0;
    int build = 0;
    int revision = 0;
};
// "9.00.3042.00" -> {9, 0, 3042, 0}; missing parts are 0.
ProductVersion parseProductVersion(const QString &text);

struct PreLoginRequest
{
    uint8_t encryption = 0; // 0 off, 1 on, 2 not supported, 3 required
};
// Reads the option table of a PRELOGIN payload; nullopt when it is malformed.
std::optional<PreLoginRequest> parsePreLogin(const QByteArray &payload);
// The server's PRELOGIN answer: its version, encryption not supported, no
// instance name check, and (except in 2000 mode, which predates MARS) MARS off.
QByteArray buildPreLoginReply(const ProductVersion &version, bool includeMars);

struct Login7
{
    uint32_t tdsVersion = 0;
    uint32_t packetSize = 0;
    QString hostName;
    QString userName;
    QString password;
    QString appName;
    QString serverName;
    QString libraryName;
    QString language;
    QString database;
};
// Parses a LOGIN7 payload. Returns nullopt and a reason when the fixed part
// is short or a string lies outside the packet.
std::optional<Login7> parseLogin7(const QByteArray &payload, QString *error);

// LOGIN7 obfuscates the password: every byte had its nibbles swapped and was
// XORed with 0xA5. This undoes it and decodes the UTF-16LE text.
QString decodePassword(const QByteArray &obfuscated);
// The inverse, for clients written in tests.
QByteArray encodePassword(const QString &password);

} // namespace sqlsim::tds
