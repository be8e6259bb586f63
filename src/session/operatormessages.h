#pragma once
// How core procedures ask or tell the operator something: a kind and a text
// go in, the operator's answer comes out, as the program's own message box
// takes them. The desktop program answers with its message box, the
// command-line program writes to standard error, tests script the answers.

#include <QString>

namespace MessageKind {
inline constexpr int KeepPrevious = 0;
inline constexpr int Warning = 1;         // "确定"
inline constexpr int Question = 2;        // "是" / "否"
inline constexpr int WarningQuestion = 3; // "是" / "否"
inline constexpr int Error = 4;           // "确定"
} // namespace MessageKind

namespace MessageAnswer {
inline constexpr int Confirm = -1; // "确定"
inline constexpr int Yes = 1;      // "是"
inline constexpr int No = 0;       // "否", or the box closed another way
} // namespace MessageAnswer

class OperatorMessages
{
public:
    virtual ~OperatorMessages() = default;
    // Shows the message and returns the answer (MessageAnswer). Kind 0 keeps
    // the previous kind, an empty text the previous text.
    virtual int ShowMsg(int kind, const QString &message) = 0;
};

// Messages for a program without a window: each one goes to standard error
// as a line, and questions are answered "否", so nothing is done that the
// operator did not ask for on the command line.
class StandardErrorMessages : public OperatorMessages
{
public:
    int ShowMsg(int kind, const QString &message) override;

private:
    int m_kind = 0;
    QString m_message;
};
