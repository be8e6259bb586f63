#pragma once
// Packet framing over one connected socket (MS-TDS 2.2.3): reassembles
// client messages from packets and splits the server's token stream into
// packets of the negotiated size. While a reply is being sent it watches for
// an attention packet, so a long result can be cut short.

#include "bytes.h"

#include <QByteArray>
#include <cstdint>

namespace sqlsim::tds {

enum PacketType : uint8_t
{
    SqlBatchPacket = 0x01,
    RpcPacket = 0x03,
    ResponsePacket = 0x04,
    AttentionPacket = 0x06,
    TransactionManagerPacket = 0x0E,
    Login7Packet = 0x10,
    PreLoginPacket = 0x12,
};

struct ClientMessage
{
    uint8_t type = 0;
    bool ignore = false; // the client cancelled the message while sending it
    QByteArray payload;
};

class Channel
{
public:
    enum class ReadStatus
    {
        Ok,
        Closed,    // orderly shutdown or reset by the peer
        Malformed, // a header that cannot be framed: the stream is lost
        TooLarge,  // the message exceeded the limit; it was read and dropped
    };

    // The socket stays owned by the caller.
    explicit Channel(int socket);
    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;

    // Reads one complete message. Payloads beyond maxPayload are drained to
    // their last packet without being kept.
    ReadStatus readMessage(ClientMessage &message, qsizetype maxPayload);

    void setPacketSize(int size) { m_packetSize = size; }
    int packetSize() const { return m_packetSize; }
    void setSpid(uint16_t spid) { m_spid = spid; }

    // The reply under construction; whole packets leave with sendFullPackets.
    ByteWriter &out() { return m_out; }
    // Sends every complete packet of the pending reply, then checks for an
    // attention. False when the socket failed.
    bool sendFullPackets();
    // Sends the rest of the pending reply as the message's last packet.
    bool finishMessage();
    // Drops the unsent part of the reply.
    void discardPending() { m_out.data().clear(); }

    // An attention seen while a reply was being sent, not yet acknowledged.
    bool attentionPending() const { return m_attention; }
    // Looks (without blocking) for an attention that already arrived.
    void checkForAttention();
    // Waits up to the given time for an attention while a request is held;
    // true when the time passed without one, false on an attention (then
    // pending) or when the socket failed.
    bool waitWithoutAttention(int milliseconds);
    void clearAttention() { m_attention = false; }
    bool broken() const { return m_broken; }

private:
    bool fill(qsizetype bytes, bool block);
    bool sendPacket(const char *data, qsizetype length, bool last);

    int m_socket;
    int m_packetSize = 4096;
    uint16_t m_spid = 0;
    uint8_t m_packetId = 1;
    QByteArray m_in; // received but not yet consumed
    ByteWriter m_out;
    bool m_attention = false;
    bool m_broken = false;
};

} // namespace sqlsim::tds
