#include "backgroundrunner.h"

#include "dbaccess/dberror.h"
#include "guithreadmessages.h"

#include <QThread>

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
    m_ownerMessages = m_app.Messages;
    m_app.Messages = std::make_shared<GuiThreadMessages>(m_ownerMessages, m_messageContext);
    m_thread = QThread::create([this, command = std::move(command)] {
        try {
            command();
        } catch (...) {
            emit failed(describe(std::current_exception()));
        }
    });
    connect(m_thread, &QThread::finished, this, [this] {
        m_thread->deleteLater();
        m_thread = nullptr;
        m_app.Messages = m_ownerMessages;
        m_ownerMessages.reset();
        emit finished();
    });
    m_thread->start();
    return true;
}
