// Messages of a worker thread shown on the thread that owns the windows.
#include "guithreadmessages.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

GuiThreadMessages::GuiThreadMessages(std::shared_ptr<OperatorMessages> inner, QObject *context)
    : m_inner(std::move(inner)), m_context(context)
{
}

int GuiThreadMessages::ShowMsg(int kind, const QString &message)
{
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        return m_inner->ShowMsg(kind, message);
    // The windows are going away: nobody is left to answer.
    int answer = MessageAnswer::No;
    if (!m_context)
        return answer;
    QMetaObject::invokeMethod(
        m_context.data(), [&] { answer = m_inner->ShowMsg(kind, message); },
        Qt::BlockingQueuedConnection);
    return answer;
}
