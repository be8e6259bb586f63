// Socket I/O and packet framing for one client connection.
#include "channel.h"

#include <QDeadlineTimer>
#include <QThread>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace sqlsim::tds {

namespace {
constexpr int headerSize = 8;
constexpr uint8_t statusEndOfMessage = 0x01;
constexpr uint8_t statusIgnore = 0x02;

// Types a client may send (MS-TDS 2.2.3.1.1), including the ones this server
// then refuses; anything else is not a TDS stream at all.
bool isClientPacketType(uint8_t type)
{
    switch (type) {
    case SqlBatchPacket:
    case RpcPacket:
    case AttentionPacket:
    case 0x07: // bulk load
    case TransactionManagerPacket:
    case Login7Packet:
    case 0x11: // SSPI
    case PreLoginPacket:
        return true;
    }
    return false;
}
} // namespace

Channel::Channel(int socket) : m_socket(socket) {}

bool Channel::fill(qsizetype bytes, bool block)
{
    char buffer[65536];
    while (m_in.size() < bytes) {
        const ssize_t n = ::recv(m_socket, buffer, sizeof buffer, block ? 0 : MSG_DONTWAIT);
        if (n > 0) {
            m_in.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && !block && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;
        m_broken = true;
        return false;
    }
    return true;
}

Channel::ReadStatus Channel::readMessage(ClientMessage &message, qsizetype maxPayload)
{
    message = ClientMessage{};
    bool first = true;
    bool tooLarge = false;
    for (;;) {
        if (!fill(headerSize, true))
            return ReadStatus::Closed;
        const auto *h = reinterpret_cast<const uchar *>(m_in.constData());
        const uint8_t type = h[0];
        const uint8_t status = h[1];
        const int length = (h[2] << 8) | h[3];
        if (length < headerSize || !isClientPacketType(type))
            return ReadStatus::Malformed;
        if (first) {
            message.type = type;
        } else if (type != message.type) {
            return ReadStatus::Malformed;
        }
        if (!fill(length, true))
            return ReadStatus::Closed;
        const qsizetype dataLength = length - headerSize;
        if (!tooLarge && message.payload.size() + dataLength > maxPayload) {
            tooLarge = true;
            message.payload = QByteArray();
        }
        if (!tooLarge)
            message.payload.append(m_in.constData() + headerSize, dataLength);
        m_in.remove(0, length);
        first = false;
        if (status & statusEndOfMessage) {
            message.ignore = status & statusIgnore;
            return tooLarge ? ReadStatus::TooLarge : ReadStatus::Ok;
        }
    }
}

bool Channel::sendPacket(const char *data, qsizetype length, bool last)
{
    char header[headerSize];
    const qsizetype total = length + headerSize;
    header[0] = char(ResponsePacket);
    header[1] = char(last ? statusEndOfMessage : 0);
    header[2] = char(total >> 8);
    header[3] = char(total);
    header[4] = char(m_spid >> 8);
    header[5] = char(m_spid);
    header[6] = char(m_packetId++);
    header[7] = 0;
    QByteArray packet(header, headerSize);
    packet.append(data, length);
    qsizetype sent = 0;
    while (sent < packet.size()) {
        const ssize_t n =
            ::send(m_socket, packet.constData() + sent, size_t(packet.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_broken = true;
            return false;
        }
        sent += n;
    }
    return true;
}

bool Channel::sendFullPackets()
{
    if (m_broken)
        return false;
    const qsizetype chunk = m_packetSize - headerSize;
    QByteArray &data = m_out.data();
    qsizetype offset = 0;
    // Strictly more than one packet's worth: the last packet of a message
    // must carry the end-of-message flag, so it is kept for finishMessage.
    while (data.size() - offset > chunk) {
        if (!sendPacket(data.constData() + offset, chunk, false))
            return false;
        offset += chunk;
        checkForAttention();
    }
    data.remove(0, offset);
    return !m_broken;
}

bool Channel::finishMessage()
{
    if (!sendFullPackets())
        return false;
    QByteArray &data = m_out.data();
    const bool ok = sendPacket(data.constData(), data.size(), true);
    data.clear();
    m_packetId = 1;
    return ok;
}

void Channel::checkForAttention()
{
    // A client that keeps sending while a reply streams out is not read
    // further than one buffer ahead.
    constexpr qsizetype readAheadLimit = 65536;
    pollfd p{m_socket, POLLIN, 0};
    if (m_in.size() >= readAheadLimit || ::poll(&p, 1, 0) <= 0)
        return;
    fill(m_in.size() + 1, false);
    // Only an attention at the head of the input counts; anything else
    // stays queued as the next request.
    if (m_in.size() >= headerSize && uint8_t(m_in[0]) == AttentionPacket) {
        const int length = (uint8_t(m_in[2]) << 8) | uint8_t(m_in[3]);
        if (length >= headerSize && m_in.size() >= length) {
            m_in.remove(0, length);
            m_attention = true;
        }
    }
}

bool Channel::waitWithoutAttention(int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    for (;;) {
        checkForAttention();
        if (m_attention || m_broken)
            return false;
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return true;
        // Input that is not an attention stays queued for later and keeps
        // the socket readable, so the wait then goes on in short naps.
        const bool queued = !m_in.isEmpty();
        pollfd p{m_socket, POLLIN, 0};
        if (queued)
            QThread::msleep(static_cast<unsigned long>(std::min<qint64>(left, 20)));
        else if (::poll(&p, 1, int(std::min<qint64>(left, 1000))) > 0 && (p.revents & POLLHUP))
            m_broken = true;
    }
}

} // namespace sqlsim::tds
