#pragma once
// Little- and big-endian byte writing and bounds-checked reading for the TDS
// codec. Readers never throw: a read past the end sets a sticky failure flag
// that the caller checks once after parsing a structure.

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace sqlsim::tds {

class ByteWriter
{
public:
    void u8(uint8_t v) { m_data.append(char(v)); }
    void u16le(uint16_t v);
    void u16be(uint16_t v);
    void u32le(uint32_t v);
    void u32be(uint32_t v);
    void u64le(uint64_t v);
    void bytes(const QByteArray &b) { m_data.append(b); }
    void utf16(const QString &s); // UTF-16LE code units, no length prefix
    // B_VARCHAR: u8 character count, then UTF-16LE (cut at 255 code units).
    void bVarchar(const QString &s);
    // US_VARCHAR: u16 character count, then UTF-16LE.
    void usVarchar(const QString &s);
    // Overwrites a u16 LE written earlier at offset.
    void patchU16le(qsizetype offset, uint16_t v);

    qsizetype size() const { return m_data.size(); }
    QByteArray &data() { return m_data; }
    const QByteArray &data() const { return m_data; }

private:
    QByteArray m_data;
};

class ByteReader
{
public:
    explicit ByteReader(const QByteArray &data, qsizetype offset = 0) : m_data(data), m_pos(offset)
    {
    }

    uint8_t u8();
    uint16_t u16le();
    uint16_t u16be();
    uint32_t u32le();
    uint64_t u64le();
    QByteArray bytes(qsizetype n);
    QString utf16(qsizetype chars);
    void skip(qsizetype n);

    qsizetype pos() const { return m_pos; }
    qsizetype remaining() const { return m_failed ? 0 : m_data.size() - m_pos; }
    bool failed() const { return m_failed; }

private:
    bool need(qsizetype n);

    const QByteArray &m_data;
    qsizetype m_pos = 0;
    bool m_failed = false;
};

// The UTF-16LE bytes of s.
QByteArray toUtf16le(const QString &s);
// Decodes UTF-16LE bytes (an odd trailing byte is dropped).
QString fromUtf16le(const QByteArray &b);

} // namespace sqlsim::tds
