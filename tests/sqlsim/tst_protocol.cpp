// The TDS server driven over raw sockets: login and version negotiation,
// token encoding, packet splitting, attention, RPC and bad input. A small
// engine of the test's own answers the batches, so every byte of the reply
// is known in advance.
#include "protocol/batchlog.h"
#include "protocol/login.h"
#include "protocol/server.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <arpa/inet.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace sqlsim;

namespace {

const QString goodPassword = QStringLiteral("p;w}d密");

// Answers a handful of fixed batches: "rows N", "two", "fail", "drop", and
// "hold MS", held that long unless the client cancels it.
class FakeEngine : public Engine
{
public:
    explicit FakeEngine(int major) : m_major(major) {}
    int majorVersion() const override { return m_major; }
    QString productVersion() const override
    {
        return m_major == 8   ? QStringLiteral("8.00.2039")
               : m_major == 9 ? QStringLiteral("9.00.3042.00")
                              : QStringLiteral("10.0.2531.0");
    }
    bool chineseMessages() const override { return false; }

    LoginOutcome login(Session &session, const LoginRequest &request) override
    {
        LoginOutcome outcome;
        if (request.user == u"sa" && request.password == goodPassword) {
            outcome.ok = true;
            session.user = request.user;
            session.database =
                request.database.isEmpty() ? QStringLiteral("master") : request.database;
        } else {
            outcome.messages.push_back(
                {18456, 1, 14, QStringLiteral("Login failed for user '%1'.").arg(request.user)});
        }
        return outcome;
    }

    BatchResult execute(Session &session, const QString &sql) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_executed.push_back(sql);
        }
        BatchResult batch;
        if (sql.startsWith(u"rows ")) {
            StatementResult s;
            ResultSet rs;
            rs.columns = {{QStringLiteral("编号"), Column::Type::Int, 0},
                          {QStringLiteral("名称"), Column::Type::NVarChar, 20},
                          {QStringLiteral("v"), Column::Type::Variant, 0}};
            const int n = sql.mid(5).toInt();
            for (int i = 0; i < n; ++i) {
                rs.rows.push_back(
                    {Value::fromInt(i),
                     i % 3 == 2 ? Value::null() : Value::fromText(QStringLiteral("账套%1").arg(i)),
                     i % 2 ? Value::fromInt(-i) : Value::fromText(QStringLiteral("ONLINE"))});
            }
            s.resultSet = rs;
            batch.statements.push_back(s);
        } else if (sql == u"two") {
            StatementResult update;
            update.rowCount = 7;
            update.messages.push_back(
                {5701, 2, 0, QStringLiteral("Changed database context to 'x'.")});
            StatementResult failing;
            failing.failed = true;
            failing.messages.push_back({208, 1, 16, QStringLiteral("Invalid object name 'nope'.")});
            batch.statements = {update, failing};
        } else if (sql == u"drop") {
            batch.dropConnection = true;
        } else if (sql.startsWith(u"hold ")) {
            // Held as a fault with "hold" holds it: the connection waits and
            // tells whether the client cancelled meanwhile.
            batch.cancelled = !session.waitUnlessCancelled(sql.mid(5).toInt());
            if (!batch.cancelled)
                batch.statements.push_back({});
        } else {
            batch.statements.push_back({});
        }
        return batch;
    }
    void disconnect(Session &) override {}

    QStringList executed()
    {
        std::lock_guard lock(m_mutex);
        return m_executed;
    }

private:
    int m_major;
    std::mutex m_mutex;
    QStringList m_executed;
};

// One decoded token of a reply.
struct Token
{
    uint8_t type = 0;
    int number = 0; // ERROR/INFO number, ENVCHANGE type, RETURNSTATUS value
    int severity = 0;
    int line = 0;
    QString text;         // message, ENVCHANGE new value
    uint16_t status = 0;  // DONE status
    uint64_t count = 0;   // DONE count
    uint32_t version = 0; // LOGINACK TDS version
    QVariantList values;  // ROW values; COLMETADATA column names
};

// A client of the test's own: framing, LOGIN7 and a token decoder written
// from MS-TDS independently of the server's encoder.
class RawClient
{
public:
    // receiveBuffer > 0 shrinks the socket's receive window, so that a
    // server writing a long reply soon waits for the client.
    explicit RawClient(uint16_t port, int receiveBuffer = 0)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0)
            ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_socket, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    ~RawClient() { ::close(m_socket); }
    bool connected() const { return m_connected; }

    void sendRaw(const QByteArray &bytes)
    {
        ::send(m_socket, bytes.constData(), bytes.size(), MSG_NOSIGNAL);
    }

    void send(uint8_t type, const QByteArray &payload, int packetSize = 4096)
    {
        const int chunk = packetSize - 8;
        qsizetype offset = 0;
        do {
            const QByteArray part = payload.mid(offset, chunk);
            offset += part.size();
            QByteArray packet;
            packet.append(char(type));
            packet.append(char(offset >= payload.size() ? 1 : 0));
            packet.append(char((part.size() + 8) >> 8));
            packet.append(char(part.size() + 8));
            packet.append(QByteArray(4, '\0'));
            packet.append(part);
            sendRaw(packet);
        } while (offset < payload.size());
    }

    // One whole message; packetSizes collects each packet's length.
    std::optional<QByteArray> readMessage(int timeoutMs = 5000)
    {
        QByteArray payload;
        for (;;) {
            const QByteArray header = readExactly(8, timeoutMs);
            if (header.size() < 8)
                return std::nullopt;
            const int length = (uchar(header[2]) << 8) | uchar(header[3]);
            packetSizes.push_back(length);
            payload.append(readExactly(length - 8, timeoutMs));
            if (header[1] & 1)
                return payload;
        }
    }

    // True when a reply has begun to arrive (within the timeout); nothing
    // of it is read.
    bool replyArriving(int timeoutMs = 5000)
    {
        pollfd p{m_socket, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) > 0;
    }

    // True when the server closed the connection (within the timeout).
    bool closedByServer(int timeoutMs = 5000)
    {
        pollfd p{m_socket, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        char c;
        return ::recv(m_socket, &c, 1, 0) <= 0;
    }

    void preLogin()
    {
        send(0x12, QByteArray::fromHex("00000b000601001100"
                                       "01ff00000000000002"));
    }

    std::optional<QByteArray> login(uint32_t version, const QString &password,
                                    int packetSize = 4096,
                                    const QString &user = QStringLiteral("sa"))
    {
        preLogin();
        if (!readMessage())
            return std::nullopt;
        send(0x10, login7(version, user, password, packetSize));
        const auto reply = readMessage();
        if (reply)
            tdsVersion = std::min(version, serverVersionOf(*reply));
        return reply;
    }

    static QByteArray login7(uint32_t version, const QString &user, const QString &password,
                             int packetSize)
    {
        const QStringList strings = {QStringLiteral("host"),
                                     user,
                                     QString(),
                                     QStringLiteral("tst_protocol"),
                                     QStringLiteral("127.0.0.1"),
                                     QString(),
                                     QStringLiteral("raw"),
                                     QString(),
                                     QStringLiteral("master")};
        constexpr int fixed = 94;
        QByteArray head(fixed, '\0');
        QByteArray data;
        auto put16 = [&](int at, int v) {
            head[at] = char(v);
            head[at + 1] = char(v >> 8);
        };
        auto put32 = [&](int at, uint32_t v) {
            put16(at, int(v & 0xFFFF));
            put16(at + 2, int(v >> 16));
        };
        for (int i = 0; i < 9; ++i) {
            QByteArray bytes;
            if (i == 2)
                bytes = tds::encodePassword(password);
            else
                for (QChar c : strings[i])
                    bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
            put16(36 + 4 * i, fixed + int(data.size()));
            put16(38 + 4 * i, int(bytes.size() / 2));
            data.append(bytes);
        }
        put32(0, uint32_t(fixed + data.size()));
        put32(4, version);
        put32(8, uint32_t(packetSize));
        return head + data;
    }

    QByteArray batchPayload(const QString &sql) const
    {
        QByteArray payload;
        if (tdsVersion >= tds::Tds72)
            payload = QByteArray::fromHex("16000000120000000200000000000000000001000000");
        for (QChar c : sql)
            payload.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        return payload;
    }

    std::optional<QByteArray> batch(const QString &sql)
    {
        send(0x01, batchPayload(sql), packetSize);
        return readMessage();
    }

    static uint32_t serverVersionOf(const QByteArray &reply)
    {
        const qsizetype at = reply.indexOf(char(0xAD));
        if (at < 0 || at + 8 > reply.size())
            return 0xFFFFFFFF;
        return (uint32_t(uchar(reply[at + 4])) << 24) | (uint32_t(uchar(reply[at + 5])) << 16) |
               (uint32_t(uchar(reply[at + 6])) << 8) | uchar(reply[at + 7]);
    }

    // Decodes a reply; an unknown token or a short read fails the decode.
    std::optional<std::vector<Token>> tokens(const QByteArray &reply) const
    {
        std::vector<Token> out;
        qsizetype p = 0;
        bool ok = true;
        auto need = [&](qsizetype n) {
            ok = ok && p + n <= reply.size();
            return ok;
        };
        auto u8 = [&]() -> uint32_t { return need(1) ? uchar(reply[p++]) : 0; };
        auto u16 = [&]() -> uint32_t { return u8() | (u8() << 8); };
        auto u32 = [&]() -> uint32_t { return u16() | (u16() << 16); };
        auto u64 = [&]() -> uint64_t { return u32() | (uint64_t(u32()) << 32); };
        auto text = [&](qsizetype chars) {
            QString s;
            for (qsizetype i = 0; i < chars && ok; ++i)
                s.append(QChar(char16_t(u16())));
            return s;
        };
        const bool wide = tdsVersion >= tds::Tds72;
        struct Col
        {
            uint8_t type;
            int size;
        };
        std::vector<Col> cols;
        while (ok && p < reply.size()) {
            Token t;
            t.type = uint8_t(u8());
            switch (t.type) {
            case 0xE3: {
                const qsizetype end = p + 2 + u16();
                t.number = int(u8());
                t.text = t.number == 7 ? QString::number(u8()) : text(u8());
                p = end;
                break;
            }
            case 0xAA:
            case 0xAB: {
                const qsizetype end = p + 2 + u16();
                t.number = int(u32());
                u8();
                t.severity = int(u8());
                t.text = text(u16());
                text(u8());
                text(u8());
                t.line = int(wide ? u32() : u16());
                ok = ok && p == end;
                break;
            }
            case 0xAD: {
                const qsizetype end = p + 2 + u16();
                u8();
                t.version = (u8() << 24) | (u8() << 16) | (u8() << 8) | u8();
                t.text = text(u8());
                p += 4;
                ok = ok && p == end;
                break;
            }
            case 0x79:
                t.number = int(u32());
                break;
            case 0xAC: // RETURNVALUE of an int OUTPUT parameter
                u16();
                t.text = text(u8());
                u8();
                wide ? u32() : u16();
                u16();
                ok = ok && u8() == 0x26 && u8() == 4 && u8() == 4;
                t.number = int(u32());
                break;
            case 0xFD:
            case 0xFE:
            case 0xFF:
                t.status = uint16_t(u16());
                u16();
                t.count = wide ? u64() : u32();
                break;
            case 0x81: {
                cols.assign(u16(), {});
                for (Col &c : cols) {
                    wide ? u32() : u16();
                    u16();
                    c.type = uint8_t(u8());
                    if (c.type == 0x26)
                        c.size = int(u8());
                    else if (c.type == 0xE7)
                        c.size = int(u16()), p += 5;
                    else if (c.type == 0x62)
                        c.size = int(u32());
                    else
                        ok = false;
                    t.values.append(text(u8()));
                }
                break;
            }
            case 0xD1:
                for (const Col &c : cols) {
                    if (c.type == 0x26) {
                        const uint32_t n = u8();
                        t.values.append(n == 0   ? QVariant()
                                        : n == 4 ? QVariant(qint64(int32_t(u32())))
                                                 : QVariant(qint64(u64())));
                    } else if (c.type == 0xE7) {
                        const uint32_t n = u16();
                        t.values.append(n == 0xFFFF ? QVariant() : QVariant(text(n / 2)));
                    } else {
                        const uint32_t total = u32();
                        if (total == 0) {
                            t.values.append(QVariant());
                            continue;
                        }
                        const uint32_t base = u8();
                        const uint32_t props = u8();
                        p += props;
                        if (base == 0x38)
                            t.values.append(qint64(int32_t(u32())));
                        else if (base == 0xE7)
                            t.values.append(text((total - 2 - props) / 2));
                        else
                            ok = false;
                    }
                }
                break;
            default:
                ok = false;
            }
            out.push_back(t);
        }
        if (!ok)
            return std::nullopt;
        return out;
    }

    std::vector<int> packetSizes;
    uint32_t tdsVersion = tds::Tds71;
    int packetSize = 4096;

private:
    QByteArray readExactly(qsizetype n, int timeoutMs)
    {
        QByteArray out;
        while (out.size() < n) {
            pollfd p{m_socket, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0)
                break;
            char buffer[65536];
            const ssize_t got = ::recv(
                m_socket, buffer, size_t(std::min<qsizetype>(n - out.size(), sizeof buffer)), 0);
            if (got <= 0)
                break;
            out.append(buffer, got);
        }
        return out;
    }

    int m_socket = -1;
    bool m_connected = false;
};

std::vector<Token> ofType(const std::vector<Token> &tokens, uint8_t type)
{
    std::vector<Token> out;
    std::copy_if(tokens.begin(), tokens.end(), std::back_inserter(out),
                 [type](const Token &t) { return t.type == type; });
    return out;
}

} // namespace

class TestProtocol : public QObject
{
    Q_OBJECT

private:
    // A server with the fake engine of the given major version.
    struct Running
    {
        explicit Running(int major) : engine(major), server(engine, &log)
        {
            QVERIFY(log.open(dir.filePath(QStringLiteral("log.jsonl")), &error));
            QVERIFY2(server.start(0, &error), qPrintable(error));
        }
        QTemporaryDir dir;
        QString error;
        FakeEngine engine;
        BatchLog log;
        Server server;
    };

    // Logs a raw client in; fails the test when the login is refused.
    static void loginOk(RawClient &client, uint32_t version, int packetSize = 4096)
    {
        QVERIFY(client.connected());
        const auto reply = client.login(version, goodPassword, packetSize);
        QVERIFY(reply);
        const auto tokens = client.tokens(*reply);
        QVERIFY(tokens);
        QCOMPARE(ofType(*tokens, 0xAD).size(), size_t(1));
        client.packetSize = packetSize;
    }

private slots:
    void login_data();
    void login();
    void failedLoginClosesTheConnection();
    void resultSetTokens_data();
    void resultSetTokens();
    void statementsAndErrors();
    void repliesSplitAtNegotiatedPacketSize();
    void attentionAfterTheReply();
    void attentionMidResult();
    void attentionWhileHeld_data();
    void attentionWhileHeld();
    void rpcRequests_data();
    void rpcRequests();
    void preparedStatements();
    void largeBatchesAreReassembledOrRefused_data();
    void largeBatchesAreReassembledOrRefused();
    void badInput_data();
    void badInput();
    void vanishingClientsLeaveTheServerServing();
    void batchLogHoldsJsonStrings();
};

void TestProtocol::login_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<uint32_t>("requested");
    QTest::addColumn<uint32_t>("expected");
    QTest::addColumn<bool>("mars");
    QTest::newRow("2000, client 7.4") << 8 << uint32_t(tds::Tds74) << uint32_t(tds::Tds71) << false;
    QTest::newRow("2000, client 7.1") << 8 << uint32_t(tds::Tds71) << uint32_t(tds::Tds71) << false;
    QTest::newRow("2005, client 7.4") << 9 << uint32_t(tds::Tds74) << uint32_t(tds::Tds72) << true;
    QTest::newRow("2005, client 7.1") << 9 << uint32_t(tds::Tds71) << uint32_t(tds::Tds71) << true;
    QTest::newRow("2008, client 7.3B")
        << 10 << uint32_t(tds::Tds73B) << uint32_t(tds::Tds73A) << true;
    QTest::newRow("2008, client 7.2") << 10 << uint32_t(tds::Tds72) << uint32_t(tds::Tds72) << true;
}

void TestProtocol::login()
{
    QFETCH(int, major);
    QFETCH(uint32_t, requested);
    QFETCH(uint32_t, expected);
    QFETCH(bool, mars);
    Running running(major);
    RawClient client(running.server.port());

    client.preLogin();
    const auto preLogin = client.readMessage();
    QVERIFY(preLogin);
    // Option table: VERSION, ENCRYPTION, INSTOPT, THREADID[, MARS], 0xFF.
    QCOMPARE(preLogin->at(0), char(0));
    QCOMPARE(uchar(preLogin->at(5)), uchar(1));
    const int encryptionAt = (uchar(preLogin->at(6)) << 8) | uchar(preLogin->at(7));
    QCOMPARE(uchar(preLogin->at(encryptionAt)), uchar(0x02));
    QCOMPARE(uchar(preLogin->at(15)), uchar(3));
    QCOMPARE(uchar(preLogin->at(20)), mars ? uchar(4) : uchar(0xFF));
    QCOMPARE(uchar(preLogin->at((uchar(preLogin->at(1)) << 8) | uchar(preLogin->at(2)))),
             uchar(major));

    client.send(0x10, RawClient::login7(requested, QStringLiteral("sa"), goodPassword, 4096));
    const auto reply = client.readMessage();
    QVERIFY(reply);
    client.tdsVersion = expected;
    const auto tokens = client.tokens(*reply);
    QVERIFY2(tokens, "reply does not decode with the negotiated version's widths");
    const auto acks = ofType(*tokens, 0xAD);
    QCOMPARE(acks.size(), size_t(1));
    QCOMPARE(acks[0].version, expected);
    QCOMPARE(acks[0].text, QStringLiteral("Microsoft SQL Server"));
    QCOMPARE(tokens->back().type, uint8_t(0xFD));
    QCOMPARE(tokens->back().status, uint16_t(0));
    QStringList changes;
    for (const Token &t : ofType(*tokens, 0xE3))
        changes << QStringLiteral("%1=%2").arg(t.number).arg(t.text);
    QCOMPARE(changes, QStringList({"1=master", "7=5", "2=us_english", "4=4096"}));
    QCOMPARE(ofType(*tokens, 0xAB).size(), size_t(2)); // 5701, 5703

    // The connection is usable after the login.
    const auto answer = client.batch(QStringLiteral("rows 1"));
    QVERIFY(answer);
    QVERIFY(client.tokens(*answer));
}

void TestProtocol::failedLoginClosesTheConnection()
{
    Running running(8);
    RawClient client(running.server.port());
    const auto reply = client.login(tds::Tds71, QStringLiteral("p;w}"));
    QVERIFY(reply);
    const auto tokens = client.tokens(*reply);
    QVERIFY(tokens);
    QCOMPARE(tokens->size(), size_t(2));
    QCOMPARE(tokens->at(0).type, uint8_t(0xAA));
    QCOMPARE(tokens->at(0).number, 18456);
    QCOMPARE(tokens->at(0).severity, 14);
    QCOMPARE(tokens->at(1).type, uint8_t(0xFD));
    QCOMPARE(tokens->at(1).status, uint16_t(0x02));
    QVERIFY(client.closedByServer());
}

void TestProtocol::resultSetTokens_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<uint32_t>("version");
    QTest::newRow("7.1") << 8 << uint32_t(tds::Tds71);
    QTest::newRow("7.2") << 9 << uint32_t(tds::Tds72);
    QTest::newRow("7.3") << 10 << uint32_t(tds::Tds73A);
}

void TestProtocol::resultSetTokens()
{
    QFETCH(int, major);
    QFETCH(uint32_t, version);
    Running running(major);
    RawClient client(running.server.port());
    loginOk(client, version);
    const auto reply = client.batch(QStringLiteral("rows 4"));
    QVERIFY(reply);
    const auto tokens = client.tokens(*reply);
    QVERIFY(tokens);
    QCOMPARE(tokens->size(), size_t(6));
    QCOMPARE(tokens->at(0).values, QVariantList({"编号", "名称", "v"}));
    const QVariantList expected[] = {
        {qint64(0), "账套0", "ONLINE"},
        {qint64(1), "账套1", qint64(-1)},
        {qint64(2), QVariant(), "ONLINE"},
        {qint64(3), "账套3", qint64(-3)},
    };
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(tokens->at(1 + i).type, uint8_t(0xD1));
        QCOMPARE(tokens->at(1 + i).values, expected[i]);
    }
    QCOMPARE(tokens->at(5).type, uint8_t(0xFD));
    QCOMPARE(tokens->at(5).status, uint16_t(0x10));
    QCOMPARE(tokens->at(5).count, uint64_t(4));
}

void TestProtocol::statementsAndErrors()
{
    Running running(9);
    RawClient client(running.server.port());
    loginOk(client, tds::Tds74);
    const auto reply = client.batch(QStringLiteral("two"));
    QVERIFY(reply);
    const auto tokens = client.tokens(*reply);
    QVERIFY(tokens);
    QCOMPARE(tokens->size(), size_t(4));
    QCOMPARE(tokens->at(0).type, uint8_t(0xAB));
    QCOMPARE(tokens->at(0).number, 5701);
    QCOMPARE(tokens->at(1).status, uint16_t(0x11)); // MORE | COUNT
    QCOMPARE(tokens->at(1).count, uint64_t(7));
    QCOMPARE(tokens->at(2).type, uint8_t(0xAA));
    QCOMPARE(tokens->at(2).number, 208);
    QCOMPARE(tokens->at(2).severity, 16);
    QCOMPARE(tokens->at(2).line, 1);
    QCOMPARE(tokens->at(2).text, QStringLiteral("Invalid object name 'nope'."));
    QCOMPARE(tokens->at(3).status, uint16_t(0x02)); // last, ERROR
}

void TestProtocol::repliesSplitAtNegotiatedPacketSize()
{
    Running running(10);
    RawClient client(running.server.port());
    loginOk(client, tds::Tds73A, 512);
    client.packetSizes.clear();
    const auto reply = client.batch(QStringLiteral("rows 300"));
    QVERIFY(reply);
    QVERIFY(client.packetSizes.size() > 10);
    for (size_t i = 0; i + 1 < client.packetSizes.size(); ++i)
        QCOMPARE(client.packetSizes[i], 512);
    QVERIFY(client.packetSizes.back() <= 512);
    const auto tokens = client.tokens(*reply);
    QVERIFY(tokens);
    QCOMPARE(ofType(*tokens, 0xD1).size(), size_t(300));
}

void TestProtocol::attentionAfterTheReply()
{
    Running running(9);
    RawClient client(running.server.port());
    loginOk(client, tds::Tds72);
    QVERIFY(client.batch(QStringLiteral("rows 2")));
    client.send(0x06, {});
    const auto ack = client.readMessage();
    QVERIFY(ack);
    const auto tokens = client.tokens(*ack);
    QVERIFY(tokens);
    QCOMPARE(tokens->size(), size_t(1));
    QCOMPARE(tokens->at(0).type, uint8_t(0xFD));
    QCOMPARE(tokens->at(0).status, uint16_t(0x20));
}

void TestProtocol::attentionMidResult()
{
    Running running(10);
    RawClient client(running.server.port(), 8192);
    loginOk(client, tds::Tds73A, 512);
    constexpr int rows = 200000;
    client.send(0x01, client.batchPayload(QStringLiteral("rows %1").arg(rows)), 512);
    // Cancel once the reply is under way (the server blocks once the socket
    // buffers are full, since nothing is read yet).
    QVERIFY(client.replyArriving());
    client.send(0x06, {});
    // Everything up to the acknowledgement: the interrupted reply, then a
    // message of its own with DONE(ATTN).
    std::vector<QByteArray> messages;
    for (;;) {
        const auto message = client.readMessage(10000);
        QVERIFY(message);
        messages.push_back(*message);
        const auto tokens = client.tokens(*message);
        if (tokens && tokens->size() == 1 && tokens->at(0).type == 0xFD &&
            (tokens->at(0).status & 0x20))
            break;
        QVERIFY(messages.size() < 3);
    }
    QCOMPARE(messages.size(), size_t(2));
    const auto interrupted = client.tokens(messages[0]);
    QVERIFY2(interrupted, "the interrupted reply must end at a token boundary");
    QVERIFY(ofType(*interrupted, 0xD1).size() < size_t(rows));
    QVERIFY(ofType(*interrupted, 0xFD).empty());

    const auto next = client.batch(QStringLiteral("rows 1"));
    QVERIFY(next);
    const auto tokens = client.tokens(*next);
    QVERIFY(tokens);
    QCOMPARE(tokens->back().count, uint64_t(1));
}

// A held batch waits its time and is answered as usual; an attention
// during the wait ends it at once, and the acknowledgement is the whole
// reply. Either way the connection takes the next batch.
void TestProtocol::attentionWhileHeld_data()
{
    QTest::addColumn<int>("cancelAfterMs"); // -1: never
    QTest::newRow("held to the end") << -1;
    QTest::newRow("cancelled while held") << 300;
}

void TestProtocol::attentionWhileHeld()
{
    QFETCH(int, cancelAfterMs);
    Running running(9);
    RawClient client(running.server.port());
    loginOk(client, tds::Tds72);
    const int holdMs = cancelAfterMs < 0 ? 400 : 20000;
    QElapsedTimer clock;
    clock.start();
    client.send(0x01, client.batchPayload(QStringLiteral("hold %1").arg(holdMs)));
    if (cancelAfterMs >= 0) {
        QTest::qWait(cancelAfterMs);
        client.send(0x06, {});
    }
    const auto reply = client.readMessage(30000);
    const qint64 elapsed = clock.elapsed();
    QVERIFY(reply);
    const auto tokens = client.tokens(*reply);
    QVERIFY(tokens);
    QCOMPARE(tokens->size(), size_t(1));
    QCOMPARE(tokens->at(0).type, uint8_t(0xFD));
    if (cancelAfterMs < 0) {
        QVERIFY2(elapsed >= holdMs, qPrintable(QString::number(elapsed)));
        QCOMPARE(tokens->at(0).status & 0x20, 0);
    } else {
        QVERIFY2(elapsed < holdMs / 2, qPrintable(QString::number(elapsed)));
        QCOMPARE(tokens->at(0).status, uint16_t(0x20));
    }
    const auto next = client.batch(QStringLiteral("rows 1"));
    QVERIFY(next);
    const auto nextTokens = client.tokens(*next);
    QVERIFY(nextTokens);
    QCOMPARE(nextTokens->back().count, uint64_t(1));
}

void TestProtocol::rpcRequests_data()
{
    QTest::addColumn<QByteArray>("call");  // after ALL_HEADERS
    QTest::addColumn<QString>("executed"); // empty: nothing runs
    QTest::addColumn<int>("errorNumber");
    auto nvarchar = [](const QString &name, const QString &value) {
        QByteArray p;
        p.append(char(name.size()));
        for (QChar c : name)
            p.append(char(c.unicode())).append('\0');
        p.append('\0');                                           // status
        p.append(char(0xE7)).append(QByteArray::fromHex("401f")); // max 8000 bytes
        p.append(QByteArray::fromHex("0904d00034"));
        p.append(char(value.size() * 2)).append('\0');
        for (QChar c : value)
            p.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        return p;
    };
    QByteArray byId = QByteArray::fromHex("ffff0a000000");
    QByteArray byName = QByteArray::fromHex("0d00");
    for (QChar c : QStringLiteral("sp_executesql"))
        byName.append(char(c.unicode())).append('\0');
    byName.append(QByteArray::fromHex("0000"));
    auto utf16 = [](const QString &text) {
        QByteArray b;
        for (QChar c : text)
            b.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        return b;
    };
    // NVARCHAR(MAX) in chunks: u64 total, u32-prefixed chunks, zero chunk.
    QByteArray plp = QByteArray::fromHex("05") + utf16("@stmt") + QByteArray(1, '\0');
    plp += QByteArray::fromHex("e7ffff0904d00034") + QByteArray::fromHex("0c00000000000000");
    plp += QByteArray::fromHex("08000000") + utf16("rows") + QByteArray::fromHex("04000000") +
           utf16(" 2") + QByteArray(4, '\0');

    QTest::newRow("sp_executesql by id") << byId + nvarchar("@stmt", "rows 2") << "rows 2" << 0;
    QTest::newRow("sp_executesql by name")
        << byName + nvarchar("@statement", "rows 2") << "rows 2" << 0;
    QTest::newRow("sp_executesql, statement in chunks") << byId + plp << "rows 2" << 0;
    QTest::newRow("sp_executesql with parameters")
        << byId + nvarchar("@stmt", "rows @n") + nvarchar("@params", "@n int") << "" << 50000;
    QTest::newRow("sp_cursoropen")
        << QByteArray::fromHex("ffff02000000") + nvarchar("", "SET QUOTED_IDENTIFIER ON") << ""
        << 2812;
    QTest::newRow("truncated parameter")
        << byId + nvarchar("@stmt", "rows 2").chopped(3) << "" << 4002;
}

void TestProtocol::rpcRequests()
{
    QFETCH(QByteArray, call);
    QFETCH(QString, executed);
    QFETCH(int, errorNumber);
    Running running(9);
    RawClient client(running.server.port());
    loginOk(client, tds::Tds72);
    client.send(0x03, QByteArray::fromHex("16000000120000000200000000000000000001000000") + call);
    const auto reply = client.readMessage();
    QVERIFY(reply);
    const auto tokens = client.tokens(*reply);
    QVERIFY(tokens);
    QCOMPARE(running.engine.executed(), executed.isEmpty() ? QStringList() : QStringList{executed});
    QCOMPARE(tokens->back().type, uint8_t(0xFE)); // DONEPROC
    if (errorNumber) {
        QCOMPARE(tokens->at(0).type, uint8_t(0xAA));
        QCOMPARE(tokens->at(0).number, errorNumber);
        QCOMPARE(tokens->back().status & 0x02, 0x02);
    } else {
        QCOMPARE(ofType(*tokens, 0xD1).size(), size_t(2));
        const auto inProc = ofType(*tokens, 0xFF);
        QCOMPARE(inProc.size(), size_t(1));
        QCOMPARE(inProc[0].count, uint64_t(2));
        QCOMPARE(ofType(*tokens, 0x79).size(), size_t(1));
        QCOMPARE(tokens->back().status, uint16_t(0));
    }
}

void TestProtocol::preparedStatements()
{
    Running running(10);
    RawClient client(running.server.port());
    loginOk(client, tds::Tds73A);
    const QByteArray headers = QByteArray::fromHex("16000000120000000200000000000000000001000000");
    auto intParam = [](const char *name, bool output, std::optional<int> value) {
        QByteArray p;
        p.append(char(strlen(name)));
        for (const char *c = name; *c; ++c)
            p.append(*c).append('\0');
        p.append(char(output ? 1 : 0)).append(char(0x26)).append(char(4));
        p.append(char(value ? 4 : 0));
        for (int i = 0; value && i < 4; ++i)
            p.append(char((*value >> (8 * i)) & 0xFF));
        return p;
    };
    auto textParam = [](const char *name, const QString &value, bool null = false) {
        QByteArray p;
        p.append(char(strlen(name)));
        for (const char *c = name; *c; ++c)
            p.append(*c).append('\0');
        p.append('\0').append(char(0xE7)).append(QByteArray::fromHex("401f0904d00034"));
        if (null) {
            p.append(QByteArray::fromHex("ffff"));
            return p;
        }
        p.append(char(value.size() * 2)).append('\0');
        for (QChar c : value)
            p.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        return p;
    };
    auto call = [&](int procId, const QByteArray &parameters) {
        QByteArray payload = headers + QByteArray::fromHex("ffff") + char(procId) + '\0';
        payload += QByteArray::fromHex("0000") + parameters;
        client.send(0x03, payload);
        const auto reply = client.readMessage();
        return reply ? client.tokens(*reply) : std::nullopt;
    };

    // sp_prepexec: runs the statement and returns the handle as @handle.
    const auto prepared =
        call(13, intParam("@handle", true, std::nullopt) + textParam("@params", {}, true) +
                     textParam("@stmt", QStringLiteral("rows 3")));
    QVERIFY(prepared);
    QCOMPARE(ofType(*prepared, 0xD1).size(), size_t(3));
    const auto handles = ofType(*prepared, 0xAC);
    QCOMPARE(handles.size(), size_t(1));
    QCOMPARE(handles[0].text, QStringLiteral("@handle"));
    const int handle = handles[0].number;
    QCOMPARE(prepared->back().type, uint8_t(0xFE));

    // sp_execute runs it again; after sp_unprepare the handle is unknown.
    const auto again = call(12, intParam("@handle", false, handle));
    QVERIFY(again);
    QCOMPARE(ofType(*again, 0xD1).size(), size_t(3));
    const auto unprepared = call(15, intParam("@handle", false, handle));
    QVERIFY(unprepared);
    QCOMPARE(unprepared->back().status, uint16_t(0));
    const auto gone = call(12, intParam("@handle", false, handle));
    QVERIFY(gone);
    QCOMPARE(gone->at(0).number, 8179);
    QCOMPARE(running.engine.executed(), QStringList({"rows 3", "rows 3"}));
}

void TestProtocol::largeBatchesAreReassembledOrRefused_data()
{
    QTest::addColumn<int>("characters");
    QTest::addColumn<bool>("runs");
    QTest::newRow("1 MB in 4 KB packets") << 512 * 1024 << true;
    QTest::newRow("10 MB") << 5 * 1024 * 1024 << false;
}

void TestProtocol::largeBatchesAreReassembledOrRefused()
{
    QFETCH(int, characters);
    QFETCH(bool, runs);
    Running running(9);
    RawClient client(running.server.port());
    loginOk(client, tds::Tds72);
    const QString sql = QStringLiteral("-- ") + QString(characters - 3, QChar(u'中'));
    std::thread sender([&] { client.send(0x01, client.batchPayload(sql)); });
    const auto reply = client.readMessage(20000);
    sender.join();
    QVERIFY(reply);
    const auto tokens = client.tokens(*reply);
    QVERIFY(tokens);
    if (runs) {
        QCOMPARE(running.engine.executed(), QStringList{sql});
    } else {
        QVERIFY(running.engine.executed().isEmpty());
        QCOMPARE(tokens->at(0).type, uint8_t(0xAA));
        QCOMPARE(tokens->back().status, uint16_t(0x02));
    }
    // The connection goes on either way.
    const auto next = client.batch(QStringLiteral("rows 1"));
    QVERIFY(next);
    QVERIFY(client.tokens(*next));
}

void TestProtocol::badInput_data()
{
    QTest::addColumn<bool>("logIn");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("errorNumber"); // 0: no answer expected
    QTest::addColumn<bool>("closes");
    const QByteArray login = RawClient::login7(tds::Tds72, "sa", goodPassword, 4096);
    auto packet = [](uint8_t type, const QByteArray &payload) {
        QByteArray p;
        p.append(char(type)).append(char(1));
        p.append(char((payload.size() + 8) >> 8)).append(char(payload.size() + 8));
        p.append(QByteArray(4, '\0')).append(payload);
        return p;
    };
    QByteArray outside = login;
    outside[36 + 4 * 8] = char(0xF0); // database offset beyond the packet
    outside[37 + 4 * 8] = char(0x7F);

    QTest::newRow("garbage before login")
        << false << QByteArray("GET / HTTP/1.0\r\n\r\n") << 0 << true;
    QTest::newRow("truncated login") << false << packet(0x10, login.left(60)) << 17832 << true;
    QTest::newRow("login string outside the packet")
        << false << packet(0x10, outside) << 17832 << true;
    QTest::newRow("header shorter than itself")
        << true << QByteArray::fromHex("0101000400000000") << 4002 << true;
    QTest::newRow("second login") << true << packet(0x10, login) << 4002 << true;
    QTest::newRow("ALL_HEADERS longer than the batch")
        << true << packet(0x01, QByteArray::fromHex("ff000000120000000200")) << 4002 << false;
    QTest::newRow("odd batch length")
        << true
        << packet(0x01, QByteArray::fromHex("16000000120000000200000000000000000001000000") + "abc")
        << 4002 << false;
    QByteArray drop = QByteArray::fromHex("16000000120000000200000000000000000001000000");
    for (char c : QByteArray("drop"))
        drop.append(c).append('\0');
    QTest::newRow("engine drops the connection") << true << packet(0x01, drop) << 0 << true;
    QTest::newRow("transaction manager request")
        << true << packet(0x0E, QByteArray(10, '\0')) << 50000 << false;
}

void TestProtocol::badInput()
{
    QFETCH(bool, logIn);
    QFETCH(QByteArray, bytes);
    QFETCH(int, errorNumber);
    QFETCH(bool, closes);
    Running running(9);
    RawClient client(running.server.port());
    if (logIn)
        loginOk(client, tds::Tds72);
    else
        client.tdsVersion = tds::Tds72;
    client.sendRaw(bytes);
    if (errorNumber) {
        const auto reply = client.readMessage();
        QVERIFY(reply);
        const auto tokens = client.tokens(*reply);
        QVERIFY(tokens);
        QCOMPARE(tokens->at(0).type, uint8_t(0xAA));
        QCOMPARE(tokens->at(0).number, errorNumber);
        QCOMPARE(tokens->back().status & 0x02, 0x02);
    }
    if (closes) {
        QVERIFY(client.closedByServer());
    } else {
        const auto next = client.batch(QStringLiteral("rows 1"));
        QVERIFY(next);
        QVERIFY(client.tokens(*next));
    }
    // Others are still served.
    RawClient other(running.server.port());
    loginOk(other, tds::Tds72);
}

void TestProtocol::vanishingClientsLeaveTheServerServing()
{
    Running running(9);
    {
        // Asks for a long result and leaves without reading it.
        RawClient leaving(running.server.port());
        loginOk(leaving, tds::Tds72);
        leaving.send(0x01, leaving.batchPayload(QStringLiteral("rows 200000")));
        QTRY_VERIFY(running.engine.executed().size() == 1);
    }
    {
        // Leaves in the middle of sending a batch.
        RawClient leaving(running.server.port());
        loginOk(leaving, tds::Tds72);
        QByteArray partial = QByteArray::fromHex("0100100000000000") + QByteArray(8, 'x');
        leaving.sendRaw(partial);
    }
    // Many clients at once, each with its own answer.
    std::vector<std::thread> threads;
    std::atomic<int> good = 0;
    for (int i = 0; i < 16; ++i) {
        threads.emplace_back([&, i] {
            RawClient client(running.server.port());
            const auto reply = client.login(tds::Tds72, goodPassword);
            if (!reply)
                return;
            const auto rows = client.batch(QStringLiteral("rows %1").arg(i + 1));
            const auto tokens = rows ? client.tokens(*rows) : std::nullopt;
            if (tokens && tokens->back().count == uint64_t(i + 1))
                ++good;
        });
    }
    for (auto &t : threads)
        t.join();
    QCOMPARE(good.load(), 16);
}

void TestProtocol::batchLogHoldsJsonStrings()
{
    Running running(8);
    RawClient client(running.server.port());
    loginOk(client, tds::Tds71);
    const QString sql = QStringLiteral("select N'账套' as \"a\\b\"\r\n\tgo\x01");
    QVERIFY(client.batch(sql));
    QFile file(running.dir.filePath(QStringLiteral("log.jsonl")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray line = file.readAll();
    QCOMPARE(line, QByteArray("\"select N'") + QStringLiteral("账套").toUtf8() +
                       "' as \\\"a\\\\b\\\"\\r\\n\\tgo\\u0001\"\n");
}

QTEST_GUILESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
