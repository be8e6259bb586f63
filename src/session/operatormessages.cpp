#include "operatormessages.h"

#include <QTextStream>

int StandardErrorMessages::ShowMsg(int kind, const QString &message)
{
    if (kind != MessageKind::KeepPrevious)
        m_kind = kind;
    if (!message.isEmpty())
        m_message = message;
    const QString text = m_message.isEmpty() ? QStringLiteral("消息为空") : m_message;

    QTextStream err(stderr);
    switch (m_kind) {
    case MessageKind::Error:
        err << "错误：" << text << Qt::endl;
        return MessageAnswer::Confirm;
    case MessageKind::Warning:
        err << "提示：" << text << Qt::endl;
        return MessageAnswer::Confirm;
    case MessageKind::Question:
    case MessageKind::WarningQuestion:
        err << "提问：" << text << "（无人回答，按“否”处理）" << Qt::endl;
        return MessageAnswer::No;
    default:
        err << text << Qt::endl;
        return MessageAnswer::No;
    }
}
