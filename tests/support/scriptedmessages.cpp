// The scripted message box of the tests.
#include "scriptedmessages.h"

#include <QMutexLocker>
#include <QThread>

namespace {

QString asText(int kind, const QString &text)
{
    return QString::number(kind) + u':' + text;
}

} // namespace

ScriptedMessages::ScriptedMessages(std::shared_ptr<QStringList> sharedLog)
    : m_sharedLog(std::move(sharedLog))
{
}

void ScriptedMessages::answerNext(std::initializer_list<int> answers)
{
    const QMutexLocker lock(&m_mutex);
    for (int answer : answers)
        m_answers.enqueue(answer);
}

int ScriptedMessages::ShowMsg(int kind, const QString &message)
{
    const QMutexLocker lock(&m_mutex);
    m_messages.append({kind, message, QThread::currentThread()});
    if (m_sharedLog)
        m_sharedLog->append(asText(kind, message));
    if (kind != MessageKind::KeepPrevious)
        m_kind = kind;
    if (!m_answers.isEmpty())
        return m_answers.dequeue();
    return m_kind == MessageKind::Question || m_kind == MessageKind::WarningQuestion
               ? MessageAnswer::No
               : MessageAnswer::Confirm;
}

QStringList ScriptedMessages::shown() const
{
    const QMutexLocker lock(&m_mutex);
    QStringList texts;
    for (const Message &message : m_messages)
        texts.append(asText(message.kind, message.text));
    return texts;
}

QList<ScriptedMessages::Message> ScriptedMessages::messages() const
{
    const QMutexLocker lock(&m_mutex);
    return m_messages;
}

qsizetype ScriptedMessages::unusedAnswers() const
{
    const QMutexLocker lock(&m_mutex);
    return m_answers.size();
}

void ScriptedMessages::clear()
{
    QMutexLocker lock(&m_mutex);
    m_messages.clear();
}
