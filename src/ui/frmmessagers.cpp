// The record-set message box.
#include "frmmessagers.h"

#include "dbaccess/dberror.h"
#include "gridview.h"

#include <QPainter>
#include <QPlainTextEdit>
#include <QTableWidget>

namespace {

constexpr int WidthTwips = 7230;
constexpr int HeightTwips = 4725;
constexpr int ButtonTop = 4155;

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

frmMessageRS::frmMessageRS(QWidget *parent)
    : SkinnedDialog<QDialog>({"frmMessageRS", QStringLiteral("报告"), WidthTwips, HeightTwips},
                             parent),
      m_answers(
          this, {.yes = {2520, ButtonTop}, .confirm = {3127, ButtonTop}, .no = {3735, ButtonTop}},
          [this](qint16 value) { answer(value); }, "picRight", rightIcon())
{
    m_txtMessage = AddMessageText(this, 960, 600, 5895, 735);
    m_txtMessage->setFrameShape(QFrame::NoFrame);
    m_txtMessage->setFont(Skin::uiFont(9));
    QPalette palette = m_txtMessage->palette();
    palette.setColor(QPalette::Text, Skin::textColour());
    m_txtMessage->setPalette(palette);

    m_grdRecordset = new QTableWidget(this);
    m_grdRecordset->setObjectName(QStringLiteral("grdRecordset"));
    m_grdRecordset->setAccessibleName(QStringLiteral("记录"));
    m_grdRecordset->setGeometry(Skin::rect(240, 1500, 6750, 2475));
    SetUpGridWidget(m_grdRecordset);
}

void frmMessageRS::Load()
{
    iValue = 0;
    m_answers.hideAll();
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

    m_answers.show(iType);
}

int frmMessageRS::ShowModal()
{
    Load();
    centreOnMainWindow(this);
    exec();
    return iValue;
}

void frmMessageRS::answer(qint16 value)
{
    iValue = value;
    done(0);
}
