#pragma once
// The listening side of the simulator: accepts loopback connections and
// serves each on a thread of its own until stopped.

#include "engine/engine.h"

#include <QString>
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace sqlsim {

class BatchLog;

class Server
{
public:
    // log may be null. Both must outlive the server.
    explicit Server(Engine &engine, BatchLog *log = nullptr, BatchLog *loginLog = nullptr);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Binds 127.0.0.1:port (0: any free port) and starts accepting.
    bool start(uint16_t port, QString *error);
    uint16_t port() const { return m_port; }
    // Stops accepting, disconnects every client and waits for their threads.
    void stop();

private:
    struct Client
    {
        std::thread thread;
        std::mutex mutex; // guards socket against a concurrent stop()
        int socket = -1;
        std::atomic<bool> finished = false;
    };

    void acceptLoop();
    void reapFinished();
    uint16_t nextSpid();

    Engine &m_engine;
    BatchLog *m_log;
    BatchLog *m_loginLog;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::thread m_acceptThread;
    std::mutex m_clientsMutex;
    std::list<std::unique_ptr<Client>> m_clients;
    std::atomic<bool> m_stopping = false;
    std::atomic<int> m_spidCounter = 0;
};

} // namespace sqlsim
