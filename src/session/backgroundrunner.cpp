#include "backgroundrunner.h"

#include "dbaccess/dberror.h"
#include "guithreadmessages.h"

#include <QThread>

#include <algorithm>

BackgroundRunner::BackgroundRunner(AppState &app, QObject *parent)
    : QObject(parent), m_app(app), m_messageContext(new QObject)
{
}

BackgroundRunner::~BackgroundRunner()
{
    m_stopRequested = true;
    delete m_messageContext;
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
    if (m_ownerMessages)
        m_app.Messages = m_ownerMessages;
}

bool BackgroundRunner::start(std::function<void()> command)
{
    if (m_thread)
        return false;
    m_stopRequested = false;
    m_connections.clear();
    for (const auto &connection : {m_app.MasterConn, m_app.TempdbConn, m_app.SystemConn,
                                   m_app.AccountConn, m_app.ConfigConn}) {
        if (!connection)
            continue;
        // A cancel of an earlier command ends with that command.
        connection->resumeAfterCancel();
        m_connections.push_back(connection);
    }
    m_ownerMessages = m_app.Messages;
    m_app.Messages = std::make_shared<GuiThreadMessages>(m_ownerMessages, m_messageContext);
    m_thread = QThread::create([this, command = std::move(command)] {
        try {
            command();
        } catch (const DbError &error) {
            if (error.cancelled())
                emit cancelled(describe(error));
            else
                emit failed(describe(error));
        } catch (...) {
            emit failed(describe(std::current_exception()));
        }
    });
    connect(m_thread, &QThread::finished, this, [this] {
        m_thread->deleteLater();
        m_thread = nullptr;
        m_app.Messages = m_ownerMessages;
        m_ownerMessages.reset();
        m_connections.clear();
        emit finished();
    });
    m_thread->start();
    return true;
}

qint64 BackgroundRunner::statementWaitMs() const
{
    qint64 longest = -1;
    for (const auto &connection : m_connections)
        longest = std::max(longest, connection->runningStatementMs());
    return longest;
}

bool BackgroundRunner::cancelPending() const
{
    return std::any_of(m_connections.begin(), m_connections.end(),
                       [](const auto &connection) { return connection->cancelPending(); });
}

bool BackgroundRunner::cancelStatement()
{
    m_stopRequested = true;
    bool any = false;
    for (const auto &connection : m_connections)
        any = connection->cancel() || any;
    return any;
}
