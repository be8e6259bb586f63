#include "frmmsg.h"

#include "dialogchrome.h"

#include <QKeyEvent>
#include <QPlainTextEdit>

namespace {

constexpr int WidthTwips = 5730;
constexpr int HeightTwips = 2250;
constexpr qreal OwnFontSize = 9;

QLabel *iconLabel(Skin::MessageIcon which, QWidget *parent)
{
    auto *label = new QLabel(parent);
    const QPixmap picture = Skin::icon(which);
    label->setPixmap(picture);
    label->move(Skin::point(255, 525));
    label->resize(picture.deviceIndependentSize().toSize());
    return label;
}

} // namespace

QColor ColourFromLong(qint32 value)
{
    return QColor(value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff);
}

qint32 LongFromColour(const QColor &colour)
{
    return qint32(colour.red()) | (qint32(colour.green()) << 8) | (qint32(colour.blue()) << 16);
}

frmMsg::frmMsg(QWidget *parent) : Skinned<QDialog>(parent)
{
    setObjectName(QStringLiteral("frmMsg"));
    setWindowTitle(QStringLiteral("提示"));
    setModal(true);
    setFixedSize(Skin::size(WidthTwips, HeightTwips));

    m_picExit = AddDialogChrome(this, QStringLiteral("提示"));
    connect(m_picExit, &SkinImage::clicked, this, [this] { done(0); });

    m_picWarm = iconLabel(Skin::MessageIcon::Warning, this);
    m_picWarm->setObjectName(QStringLiteral("picWarm"));
    m_picError = iconLabel(Skin::MessageIcon::Error, this);
    m_picError->setObjectName(QStringLiteral("picError"));
    m_picQuery = iconLabel(Skin::MessageIcon::Question, this);
    m_picQuery->setObjectName(QStringLiteral("picQuery"));

    m_txtMessage = new QPlainTextEdit(this);
    m_txtMessage->setObjectName(QStringLiteral("txtMessage"));
    m_txtMessage->setReadOnly(true);
    m_txtMessage->setFrameShape(QFrame::NoFrame);
    m_txtMessage->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_txtMessage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_txtMessage->setFocusPolicy(Qt::NoFocus);
    m_txtMessage->setGeometry(Skin::rect(960, 600, 3975, 975));
    QPalette palette = m_txtMessage->palette();
    palette.setColor(QPalette::Base, QColor(249, 249, 249));
    m_txtMessage->setPalette(palette);

    m_cmdYes = new SkinButton(QStringLiteral("是"), QStringLiteral("是"), 975, 375, this);
    m_cmdYes->setObjectName(QStringLiteral("cmdYes"));
    m_cmdYes->move(Skin::point(1920, 1680));
    m_cmdConfirm = new SkinButton(QStringLiteral("确定"), QStringLiteral("确定"), 975, 375, this);
    m_cmdConfirm->setObjectName(QStringLiteral("cmdConfirm"));
    m_cmdConfirm->move(Skin::point(2520, 1680));
    m_cmdNo = new SkinButton(QStringLiteral("否"), QStringLiteral("否"), 975, 375, this);
    m_cmdNo->setObjectName(QStringLiteral("cmdNo"));
    m_cmdNo->move(Skin::point(3000, 1680));
    connect(m_cmdConfirm, &SkinButton::clicked, this, [this] { answer(-1); });
    connect(m_cmdYes, &SkinButton::clicked, this, [this] { answer(1); });
    connect(m_cmdNo, &SkinButton::clicked, this, [this] { answer(0); });

    ResetMessage();
}

frmMsg &frmMsg::instance()
{
    static frmMsg *box = new frmMsg;
    return *box;
}

void frmMsg::answer(qint16 value)
{
    iValue = value;
    done(0);
}

void frmMsg::ResetMessage()
{
    iValue = 0;
    for (QWidget *control :
         {static_cast<QWidget *>(m_picWarm), static_cast<QWidget *>(m_picError),
          static_cast<QWidget *>(m_picQuery), static_cast<QWidget *>(m_cmdConfirm),
          static_cast<QWidget *>(m_cmdYes), static_cast<QWidget *>(m_cmdNo)})
        control->hide();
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
    switch (iType) {
    case 1:
        m_picWarm->show();
        m_cmdConfirm->show();
        break;
    case 2:
        m_picQuery->show();
        m_cmdYes->show();
        m_cmdNo->show();
        break;
    case 3:
        m_picWarm->show();
        m_cmdYes->show();
        m_cmdNo->show();
        break;
    case 4:
        m_picError->show();
        m_cmdConfirm->show();
        break;
    default:
        break;
    }
    // A message shown while the box is open takes over the open box and is
    // answered at once; the box answers for its first message only.
    if (isVisible())
        return 0;
    centreOnScreen(this);
    exec();
    return iValue;
}

void frmMsg::keyPressEvent(QKeyEvent *event)
{
    // Neither Enter nor Escape answers the box.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    Skinned<QDialog>::keyPressEvent(event);
}
