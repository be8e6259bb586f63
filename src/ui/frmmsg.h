#pragma once
// frmMsg: the program's own message box. One text, one of three icons and
// one of two button sets; it waits modally and answers with a small integer.
// Between messages it keeps its kind, text, font size and colour.

#include "dialogchrome.h"
#include "messageanswers.h"
#include "session/operatormessages.h"
#include "skinwidgets.h"

#include <memory>

class QPlainTextEdit;

class frmMsg : public SkinnedDialog<QDialog>, public OperatorMessages
{
    Q_OBJECT

public:
    explicit frmMsg(QWidget *parent = nullptr);

    // Public members, kept between calls.
    qint16 iType = 0;
    QString cMessage;
    qint16 iValue = 0;
    qint16 iFontSize = 0;
    // A colour as 0x00BBGGRR; 0 stands for the box's own text colour.
    qint32 lForeColor = 0;

    int ShowMsg(int kind, const QString &message) override;

    // The process-wide instance.
    static frmMsg &instance();
    // The process-wide instance as the operator-message seam, made when the
    // first message comes (on the GUI thread, where every message is shown):
    // a start-up that shows none does not pay for building the box.
    static std::shared_ptr<OperatorMessages> seam();

private:
    void ResetMessage();
    void answer(qint16 value);

    QPlainTextEdit *m_txtMessage;
    MessageAnswers m_answers;
};

// A colour of the 0x00BBGGRR form and back.
QColor ColourFromLong(qint32 value);
qint32 LongFromColour(const QColor &colour);
