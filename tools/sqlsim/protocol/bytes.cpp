// Byte-order helpers shared by every TDS structure the server reads or writes.
#include "bytes.h"

namespace sqlsim::tds {

// Multi-byte values are assembled in a small buffer and appended at once:
// replies of thousands of rows are written value by value.
void ByteWriter::u16le(uint16_t v)
{
    const char b[2] = {char(v), char(v >> 8)};
    m_data.append(b, 2);
}

void ByteWriter::u16be(uint16_t v)
{
    const char b[2] = {char(v >> 8), char(v)};
    m_data.append(b, 2);
}

void ByteWriter::u32le(uint32_t v)
{
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    m_data.append(b, 4);
}

void ByteWriter::u32be(uint32_t v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    m_data.append(b, 4);
}

void ByteWriter::u64le(uint64_t v)
{
    u32le(uint32_t(v));
    u32le(uint32_t(v >> 32));
}

void ByteWriter::utf16(const QString &s)
{
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        m_data.append(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
    } else {
        for (QChar c : s)
            u16le(c.unicode());
    }
}

void ByteWriter::bVarchar(const QString &s)
{
    const QString cut = s.left(255);
    u8(uint8_t(cut.size()));
    utf16(cut);
}

void ByteWriter::usVarchar(const QString &s)
{
    const QString cut = s.left(65535);
    u16le(uint16_t(cut.size()));
    utf16(cut);
}

void ByteWriter::patchU16le(qsizetype offset, uint16_t v)
{
    m_data[offset] = char(v & 0xFF);
    m_data[offset + 1] = char(v >> 8);
}

bool ByteReader::need(qsizetype n)
{
    if (m_failed || n < 0 || m_data.size() - m_pos < n) {
        m_failed = true;
        return false;
    }
    return true;
}

uint8_t ByteReader::u8()
{
    if (!need(1))
        return 0;
    return uint8_t(m_data[m_pos++]);
}

uint16_t ByteReader::u16le()
{
    const uint16_t lo = u8();
    return uint16_t(lo | (uint16_t(u8()) << 8));
}

uint16_t ByteReader::u16be()
{
    const uint16_t hi = u8();
    return uint16_t((hi << 8) | u8());
}

uint32_t ByteReader::u32le()
{
    const uint32_t lo = u16le();
    return lo | (uint32_t(u16le()) << 16);
}

uint64_t ByteReader::u64le()
{
    const uint64_t lo = u32le();
    return lo | (uint64_t(u32le()) << 32);
}

QByteArray ByteReader::bytes(qsizetype n)
{
    if (!need(n))
        return {};
    QByteArray out = m_data.mid(m_pos, n);
    m_pos += n;
    return out;
}

QString ByteReader::utf16(qsizetype chars)
{
    if (chars < 0 || !need(chars * 2))
        return {};
    // Assembled unit by unit: the data need not be 2-byte aligned.
    QString out(chars, Qt::Uninitialized);
    const auto *p = reinterpret_cast<const uchar *>(m_data.constData() + m_pos);
    for (qsizetype i = 0; i < chars; ++i)
        out[i] = QChar(char16_t(p[2 * i] | (p[2 * i + 1] << 8)));
    m_pos += chars * 2;
    return out;
}

void ByteReader::skip(qsizetype n)
{
    if (need(n))
        m_pos += n;
}

QByteArray toUtf16le(const QString &s)
{
    ByteWriter w;
    w.utf16(s);
    return w.data();
}

QString fromUtf16le(const QByteArray &b)
{
    ByteReader r(b);
    return r.utf16(b.size() / 2);
}

} // namespace sqlsim::tds
