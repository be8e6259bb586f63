// frmAbout: the about window's controls, its defaults and the emblem.

#include "frmabout.h"

#include "platform/buildinfo.h"
#include "platform/inifile.h"
#include "platform/programdir.h"

#include <QFrame>
#include <QPainter>
#include <QPlainTextEdit>

namespace {

constexpr int WidthTwips = 5400;
constexpr int HeightTwips = 4500;

const QString DefaultMaker = QStringLiteral("作者：库安宝开发组");
const QString DefaultCopyRight = QStringLiteral("版权所有 © 库安宝开发组，保留所有权利。");
// Where the project takes questions and reports, and its pages; an
// installation names its own in Config.INI, section [About].
const QString DefaultContact = QStringLiteral("https://github.com/kuanbao/kuanbao/issues");
const QString DefaultWeb = QStringLiteral("https://github.com/kuanbao/kuanbao");
const QString DefaultNotice = QStringLiteral(
    "警告：本软件受著作权法和国际条约保护。未经授权擅自复制、传播或修改本软件的全部或部分，"
    "将承担相应的民事责任，并将在法律许可的范围内受到追究。");

// The tool's emblem: a database drum with a check mark.
QPixmap emblem()
{
    const QSize size(40, 40);
    QPixmap pixmap(size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 40, 0);
    fill.setColorAt(0, QColor(0x2e, 0x5f, 0xa8));
    fill.setColorAt(1, QColor(0x5a, 0x93, 0xde));
    painter.setPen(QPen(QColor(0x1c, 0x3f, 0x78), 1.2));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(6, 8, 24, 26), 3, 3);
    painter.drawEllipse(QRectF(6, 4, 24, 8));
    painter.setPen(QPen(QColor(255, 255, 255, 160), 1));
    painter.drawArc(QRectF(6, 14, 24, 8), 180 * 16, 180 * 16);
    painter.drawArc(QRectF(6, 22, 24, 8), 180 * 16, 180 * 16);
    painter.setPen(QPen(QColor(0x2e, 0xa0, 0x4a), 3.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(21, 28), QPointF(27, 34));
    painter.drawLine(QPointF(27, 34), QPointF(37, 20));
    return pixmap;
}

QFrame *line(QWidget *parent, int top)
{
    auto *frame = new QFrame(parent);
    frame->setFrameShape(QFrame::HLine);
    frame->setStyleSheet(QStringLiteral("color: #9fb3cf;"));
    frame->setGeometry(Skin::rect(240, top, WidthTwips - 480, 30));
    return frame;
}

} // namespace

QString AboutTexts::copyRight()
{
    return QStringLiteral("版权所有 © 库安宝开发组。本工具用于修复账务软件的 SQL Server 数据库。");
}

QString AboutTexts::maker()
{
    const QString section = QStringLiteral("About");
    // Read whole: a web address holds "//", which elsewhere starts a comment.
    QString contact = ReadIniText(section, QStringLiteral("Contact"), {}, {});
    QString web = ReadIniText(section, QStringLiteral("Web"), {}, {});
    if (contact.isEmpty())
        contact = DefaultContact;
    if (web.isEmpty())
        web = DefaultWeb;
    return QStringLiteral("技术支持：") + contact + QStringLiteral("\n网址：") + web;
}

frmAbout::frmAbout(QWidget *parent)
    : SkinnedDialog<QWidget>({"frmAbout", QStringLiteral("关于"), WidthTwips, HeightTwips}, parent)
{
    auto *picture = new QLabel(this);
    picture->setPixmap(emblem());
    picture->setGeometry(Skin::rect(300, 500, 600, 600));

    m_labToolText = new QLabel(this);
    m_labToolText->setObjectName(QStringLiteral("LabToolText"));
    QFont toolFont = Skin::uiFont(14);
    toolFont.setBold(true);
    m_labToolText->setFont(toolFont);
    m_labToolText->setStyleSheet(QStringLiteral("color: #1c3f78;"));
    m_labToolText->setGeometry(Skin::rect(1080, 560, 4000, 450));

    m_labMaker = new QLabel(this);
    m_labMaker->setObjectName(QStringLiteral("labMaker"));
    // The maker's lines (support and web address) run under the emblem, the
    // whole width of the window.
    m_labMaker->setGeometry(Skin::rect(300, 1200, 4800, 480));

    line(this, 1740);

    auto *label1 = new QLabel(QStringLiteral("版权信息"), this);
    label1->setObjectName(QStringLiteral("Label1"));
    label1->setFont(Skin::titleFont());
    label1->setStyleSheet(QStringLiteral("color: #1c3f78;"));
    placeTwips(label1, 300, 1830);

    m_labCopyRight = new QLabel(this);
    m_labCopyRight->setObjectName(QStringLiteral("labCopyRight"));
    m_labCopyRight->setWordWrap(true);
    m_labCopyRight->setGeometry(Skin::rect(300, 2100, 4800, 480));

    m_txtMessage = AddMessageText(this, 300, 2640, 4800, 1020);
    m_txtMessage->setAccessibleName(QStringLiteral("版权声明"));

    line(this, 3780);

    // The build's version, the one "kuanbao-cli --version" prints, below the
    // bottom line; the tool line keeps the caller's cVersion.
    auto *labBuild = new QLabel(QStringLiteral("程序版本 %1").arg(BuildVersion()), this);
    labBuild->setObjectName(QStringLiteral("labBuild"));
    labBuild->setStyleSheet(QStringLiteral("color: #5a6b85;"));
    labBuild->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    labBuild->setGeometry(Skin::rect(300, 3840, 4800, 260));

    // Where every repair that changes anything is written down.
    const QString journal = DefaultJournalPath();
    auto *labJournal = new QLabel(this);
    labJournal->setObjectName(QStringLiteral("labJournal"));
    labJournal->setStyleSheet(QStringLiteral("color: #5a6b85;"));
    labJournal->setGeometry(Skin::rect(300, 4120, 4800, 260));
    labJournal->setText(labJournal->fontMetrics().elidedText(QStringLiteral("修复日志：") + journal,
                                                             Qt::ElideMiddle, labJournal->width()));
    labJournal->setToolTip(journal);
    labJournal->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

frmAbout &frmAbout::instance()
{
    static frmAbout *window = new frmAbout;
    return *window;
}

void frmAbout::showEvent(QShowEvent *event)
{
    load();
    SkinnedDialog<QWidget>::showEvent(event);
}

void frmAbout::load()
{
    if (cName.isEmpty())
        cName = QStringLiteral("未命名");
    if (cVersion.isEmpty())
        cVersion = QStringLiteral("V1.0");
    if (cMaker.isEmpty())
        cMaker = DefaultMaker;
    if (cCopyRight.isEmpty())
        cCopyRight = DefaultCopyRight;
    if (cMessage.isEmpty())
        cMessage = DefaultNotice;
    m_labToolText->setText(cName + cVersion);
    m_labMaker->setText(cMaker);
    m_labCopyRight->setText(cCopyRight);
    m_txtMessage->setPlainText(cMessage);
}
