#include "frmmsg.h"

#include <QPlainTextEdit>

namespace {

constexpr int WidthTwips = 5730;
constexpr int HeightTwips = 2250;
constexpr qreal OwnFontSize = 9;

} // namespace

QColor ColourFromLong(qint32 value)
{
    return QColor(value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff);
}

qint32 LongFromColour(const QColor &colour)
{
    return qint32(colour.red()) | (qint32(colour.green()) << 8) | (qint32(colour.blue()) << 16);
}

frmMsg::frmMsg(QWidget *parent)
    : SkinnedDialog<QDialog>({"frmMsg", QStringLiteral("提示"), WidthTwips, HeightTwips}, parent),
      m_answers(this, {.yes = {1920, 1680}, .confirm = {2520, 1680}, .no = {3000, 1680}},
                [this](qint16 value) { answer(value); })
{
    m_txtMessage = AddMessageText(this, 960, 600, 3975, 975);
    m_txtMessage->setFrameShape(QFrame::NoFrame);

    ResetMessage();
}

frmMsg &frmMsg::instance()
{
    static frmMsg *box = new frmMsg;
    return *box;
}

std::shared_ptr<OperatorMessages> frmMsg::seam()
{
    struct OnFirstMessage : OperatorMessages
    {
        int ShowMsg(int kind, const QString &message) override
        {
            return frmMsg::instance().ShowMsg(kind, message);
        }
    };
    return std::make_shared<OnFirstMessage>();
}

void frmMsg::answer(qint16 value)
{
    iValue = value;
    done(0);
}

void frmMsg::ResetMessage()
{
    iValue = 0;
    m_answers.hideAll();
    if (cMessage.isEmpty())
        cMessage = QStringLiteral("消息为空");
    if (iFontSize == 0)
        iFontSize = qint16(qRound(OwnFontSize));
    if (lForeColor == 0)
        lForeColor = LongFromColour(Skin::textColour());

    m_txtMessage->setPlainText(cMessage);
    QFont font = Skin::uiFont(iFontSize);
    m_txtMessage->setFont(font);
    QPalette palette = m_txtMessage->palette();
    palette.setColor(QPalette::Text, ColourFromLong(lForeColor));
    m_txtMessage->setPalette(palette);
}

int frmMsg::ShowMsg(int kind, const QString &message)
{
    if (kind != 0)
        iType = qint16(kind);
    if (!message.isEmpty())
        cMessage = message;
    ResetMessage();
    m_answers.show(iType);
    // A message shown while the box is open takes over the open box and is
    // answered at once; the box answers for its first message only.
    if (isVisible())
        return 0;
    centreOnMainWindow(this);
    exec();
    return iValue;
}
