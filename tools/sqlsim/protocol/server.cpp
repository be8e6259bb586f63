// Loopback listener with one thread per connection.
#include "server.h"

#include "connection.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sqlsim {

Server::Server(Engine &engine, BatchLog *log, BatchLog *loginLog)
    : m_engine(engine), m_log(log), m_loginLog(loginLog)
{
}

Server::~Server()
{
    stop();
}

bool Server::start(uint16_t port, QString *error)
{
    // Close-on-exec keeps the listener out of any child processes.
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0) {
        *error = QStringLiteral("socket: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const int one = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Only loopback is bound, so other hosts cannot connect.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 128) != 0) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2")
                     .arg(port)
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(m_listener);
        m_listener = -1;
        return false;
    }
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    // The accept thread starts last, after m_port is set, so the failure paths never leave a
    // thread behind.
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

void Server::stop()
{
    // If the server was never started or is already stopped there is nothing to do, so the
    // destructor may follow an explicit stop().
    if (m_listener < 0)
        return;
    // The flag is set before the shutdown so the accept loop, once woken, does not accept again.
    m_stopping = true;
    // Wakes the blocked accept().
    ::shutdown(m_listener, SHUT_RDWR);
    // The thread is joined before close so accept() never runs on a closed descriptor, and no
    // client can be added after this.
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    ::close(m_listener);
    m_listener = -1;

    std::list<std::unique_ptr<Client>> clients;
    {
        std::lock_guard lock(m_clientsMutex);
        // Swapping under the lock empties m_clients, so the joins below run without holding it.
        clients.swap(m_clients);
    }
    for (auto &client : clients) {
        // Under the client's mutex the socket is either still open or already closed and set to -1
        // by its own thread. A number that thread already closed is therefore never shut down.
        std::lock_guard lock(client->mutex);
        if (client->socket >= 0)
            ::shutdown(client->socket, SHUT_RDWR);
    }
    for (auto &client : clients)
        client->thread.join();
}

// The first call returns 51 and the 32000th returns 32050, after which the numbers wrap back to
// 51.
uint16_t Server::nextSpid()
{
    // SPIDs 1-50 belong to system processes on SQL Server.
    return uint16_t(51 + m_spidCounter++ % 32000);
}

void Server::reapFinished()
{
    std::lock_guard lock(m_clientsMutex);
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        // Joining is brief because finished is set as the thread's last step.
        if ((*it)->finished) {
            (*it)->thread.join();
            it = m_clients.erase(it);
        } else {
            ++it;
        }
    }
}

void Server::acceptLoop()
{
    while (!m_stopping) {
        const int socket = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) {
            // These errors are transient. When descriptors run out, the loop sleeps 10 ms instead
            // of spinning.
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
                if (errno == EMFILE || errno == ENFILE)
                    ::usleep(10000);
                continue;
            }
            return; // the listener was shut down
        }
        const int one = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        reapFinished();

        auto client = std::make_unique<Client>();
        Client *raw = client.get();
        raw->socket = socket;
        // The lock is held through the stopping check and the push_back. So stop() either finds
        // this client in the list, or this loop sees m_stopping and closes the socket itself.
        std::lock_guard lock(m_clientsMutex);
        if (m_stopping) {
            ::close(socket);
            return;
        }
        const uint16_t spid = nextSpid();
        raw->thread = std::thread([this, raw, spid] {
            {
                // The inner scope destroys the Connection before the socket is closed. raw stays
                // valid because the Client lives in m_clients until its thread has been joined.
                Connection connection(raw->socket, m_engine, m_log, spid, m_loginLog);
                connection.run();
            }
            std::lock_guard socketLock(raw->mutex);
            ::close(raw->socket);
            raw->socket = -1;
            raw->finished = true;
        });
        m_clients.push_back(std::move(client));
    }
}

} // namespace sqlsim
