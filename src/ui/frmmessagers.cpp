// The record-set message box.
#include "frmmessagers.h"

#include "dbaccess/dberror.h"
#include "dialogchrome.h"
#include "gridview.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTableWidget>

namespace {

constexpr int WidthTwips = 7230;
constexpr int HeightTwips = 4725;
constexpr int ButtonTop = 4155;

QLabel *iconLabel(const QPixmap &picture, const char *name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setPixmap(picture);
    label->move(Skin::point(255, 525));
    label->resize(picture.deviceIndependentSize().toSize());
    return label;
}

// The "right" icon: a green disc with a white check mark, the size of the
// other message icons.
QPixmap rightIcon()
{
    const QPixmap error = Skin::icon(Skin::MessageIcon::Error);
    QPixmap pixmap(error.size());
    pixmap.setDevicePixelRatio(error.devicePixelRatio());
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = error.deviceIndependentSize();
    const QRectF disc = QRectF(QPointF(0, 0), size).adjusted(2, 2, -2, -2);
    QRadialGradient fill(disc.center() - QPointF(4, 4), disc.width() / 1.4);
    fill.setColorAt(0, QColor(0x6c, 0xcf, 0x7c));
    fill.setColorAt(1, QColor(0x24, 0x8f, 0x3c));
    painter.setPen(QPen(QColor(0x1a, 0x6b, 0x2c), 1));
    painter.setBrush(fill);
    painter.drawEllipse(disc);
    painter.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF c = disc.center();
    painter.drawPolyline(
        QList<QPointF>{c + QPointF(-7, 0), c + QPointF(-2, 5), c + QPointF(7, -6)});
    return pixmap;
}

} // namespace

frmMessageRS::frmMessageRS(QWidget *parent) : Skinned<QDialog>(parent)
{
    setObjectName(QStringLiteral("frmMessageRS"));
    setWindowTitle(QStringLiteral("报告"));
    setModal(true);
    setFixedSize(Skin::size(WidthTwips, HeightTwips));

    SkinImage *picExit = AddDialogChrome(this, QStringLiteral("报告"));
    connect(picExit, &SkinImage::clicked, this, [this] { done(0); });

    m_picRight = iconLabel(rightIcon(), "picRight", this);
    m_picQuery = iconLabel(Skin::icon(Skin::MessageIcon::Question), "picQuery", this);
    m_picWarm = iconLabel(Skin::icon(Skin::MessageIcon::Warning), "picWarm", this);
    m_picError = iconLabel(Skin::icon(Skin::MessageIcon::Error), "picError", this);

    m_txtMessage = new QPlainTextEdit(this);
    m_txtMessage->setObjectName(QStringLiteral("txtMessage"));
    m_txtMessage->setReadOnly(true);
    m_txtMessage->setFrameShape(QFrame::NoFrame);
    m_txtMessage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_txtMessage->setFocusPolicy(Qt::NoFocus);
    m_txtMessage->setGeometry(Skin::rect(960, 600, 5895, 735));
    m_txtMessage->setFont(Skin::uiFont(9));
    QPalette palette = m_txtMessage->palette();
    palette.setColor(QPalette::Base, QColor(249, 249, 249));
    palette.setColor(QPalette::Text, Skin::textColour());
    m_txtMessage->setPalette(palette);

    m_grdRecordset = new QTableWidget(this);
    m_grdRecordset->setObjectName(QStringLiteral("grdRecordset"));
    m_grdRecordset->setGeometry(Skin::rect(240, 1500, 6750, 2475));
    SetUpGridWidget(m_grdRecordset);

    m_cmdYes = new SkinButton(QStringLiteral("是"), QStringLiteral("是"), 975, 375, this);
    m_cmdYes->setObjectName(QStringLiteral("cmdYes"));
    m_cmdYes->move(Skin::point(2520, ButtonTop));
    m_cmdConfirm = new SkinButton(QStringLiteral("确定"), QStringLiteral("确定"), 975, 375, this);
    m_cmdConfirm->setObjectName(QStringLiteral("cmdConfirm"));
    m_cmdConfirm->move(Skin::point(3127, ButtonTop));
    m_cmdNo = new SkinButton(QStringLiteral("否"), QStringLiteral("否"), 975, 375, this);
    m_cmdNo->setObjectName(QStringLiteral("cmdNo"));
    m_cmdNo->move(Skin::point(3735, ButtonTop));
    connect(m_cmdConfirm, &SkinButton::clicked, this, [this] { answer(-1); });
    connect(m_cmdYes, &SkinButton::clicked, this, [this] { answer(1); });
    connect(m_cmdNo, &SkinButton::clicked, this, [this] { answer(0); });
}

void frmMessageRS::Load()
{
    iValue = 0;
    for (QWidget *control : {static_cast<QWidget *>(m_picRight), static_cast<QWidget *>(m_picQuery),
                             static_cast<QWidget *>(m_picWarm), static_cast<QWidget *>(m_picError),
                             static_cast<QWidget *>(m_cmdConfirm), static_cast<QWidget *>(m_cmdYes),
                             static_cast<QWidget *>(m_cmdNo)})
        control->hide();
    cMessage = MessageText(cMessage);
    m_txtMessage->setPlainText(cMessage);

    if (records) {
        m_grid = MessageGrid(*records, true);
    } else {
        if (!conn)
            throw DbError(QStringLiteral("没有可用的数据库连接"));
        m_grid = MessageGrid(cSQL, *conn);
    }
    ShowGridText(m_grdRecordset, m_grid);

    switch (iType) {
    case 1:
        m_picRight->show();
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
}

int frmMessageRS::ShowModal()
{
    Load();
    centreOnScreen(this);
    exec();
    return iValue;
}

void frmMessageRS::answer(qint16 value)
{
    iValue = value;
    done(0);
}

void frmMessageRS::keyPressEvent(QKeyEvent *event)
{
    // Neither Enter nor Escape answers the box; only its buttons do.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    Skinned<QDialog>::keyPressEvent(event);
}
