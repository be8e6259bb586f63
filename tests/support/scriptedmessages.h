#pragma once
// ScriptedMessages: the operator's message box in a test. It records every
// message with the thread it came on and answers from a queue of scripted
// answers; once the queue is empty it answers "确定" to a warning or an
// error and "否" to a question, so that nothing goes ahead that the test
// did not answer for.
//
//     auto messages = std::make_shared<ScriptedMessages>();
//     messages->answerNext({MessageAnswer::Yes});
//     app.Messages = messages;
//     ...
//     QCOMPARE(messages->shown(), QStringList{"3:确认删除？"});

#include "session/operatormessages.h"

#include <QList>
#include <QMutex>
#include <QQueue>
#include <QStringList>

#include <initializer_list>
#include <memory>

class QThread;

class ScriptedMessages : public OperatorMessages
{
public:
    struct Message
    {
        int kind = 0;
        QString text;
        QThread *thread = nullptr;
    };

    ScriptedMessages() = default;
    // Also writes each message as "kind:text" into a log that other
    // recorders of the test share, so that the messages stand in order
    // among the other things the operator saw.
    explicit ScriptedMessages(std::shared_ptr<QStringList> sharedLog);

    // The answers (MessageAnswer values) to the next messages, in order,
    // after any still queued.
    void answerNext(std::initializer_list<int> answers);

    // Safe to call from any thread.
    int ShowMsg(int kind, const QString &message) override;

    // Every message so far as "kind:text", the kind as the caller gave it.
    QStringList shown() const;
    QList<Message> messages() const;
    // Scripted answers no message has taken yet.
    qsizetype unusedAnswers() const;
    // Forgets the messages so far (the queued answers stay).
    void clear();

private:
    mutable QMutex m_mutex;
    std::shared_ptr<QStringList> m_sharedLog;
    QQueue<int> m_answers;
    QList<Message> m_messages;
    int m_kind = MessageKind::Warning; // kind 0 keeps the one before
};
