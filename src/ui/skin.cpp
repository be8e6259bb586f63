#include "skin.h"

#include <QApplication>
#include <QBitmap>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QRegion>

namespace Skin {

namespace {

const QColor TitleTop(0x2e, 0x5f, 0xa8);
const QColor TitleBottom(0x1c, 0x3f, 0x78);
const QColor EdgeColour(0x1c, 0x3f, 0x78);
const QColor EdgeHighlight(0x4d, 0x7f, 0xc4);
const QColor Body(0xf2, 0xf5, 0xfa);
// Radii of the window's rounded corners, in pixels.
constexpr qreal TopCornerRadius = 5;
constexpr qreal BottomCornerRadius = 4;

qreal ratio()
{
    return qApp ? qApp->devicePixelRatio() : 1.0;
}

QPixmap blank(const QSize &size)
{
    const qreal dpr = ratio();
    QPixmap pixmap(size * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QLinearGradient titleGradient(int height)
{
    QLinearGradient gradient(0, 0, 0, height);
    gradient.setColorAt(0, TitleTop);
    gradient.setColorAt(1, TitleBottom);
    return gradient;
}

// The first installed family of the list; Qt falls back along the rest.
QStringList cjkFamilies()
{
    return {QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Micro Hei"),
            QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Source Han Sans SC"),
            QStringLiteral("SimSun")};
}

} // namespace

int px(int twips)
{
    return (twips + TwipsPerPixel / 2) / TwipsPerPixel;
}

QRect rect(int left, int top, int width, int height)
{
    return {px(left), px(top), px(width), px(height)};
}

QPoint point(int left, int top)
{
    return {px(left), px(top)};
}

QSize size(int width, int height)
{
    return {px(width), px(height)};
}

QPixmap frame(FramePiece piece)
{
    QSize size;
    switch (piece) {
    case FramePiece::TopLeft:
    case FramePiece::TopRight:
        size = {7, 25};
        break;
    case FramePiece::BottomLeft:
    case FramePiece::BottomRight:
        size = {7, 7};
        break;
    case FramePiece::Top:
        size = {368, 25};
        break;
    case FramePiece::Bottom:
        size = {368, 7};
        break;
    case FramePiece::Left:
    case FramePiece::Right:
        size = {7, 118};
        break;
    }
    QPixmap pixmap = blank(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF all(QPointF(0, 0), QSizeF(size));
    switch (piece) {
    case FramePiece::Top:
        painter.fillRect(all, titleGradient(size.height()));
        painter.setPen(EdgeHighlight);
        painter.drawLine(QPointF(0, 0.5), QPointF(size.width(), 0.5));
        break;
    case FramePiece::TopLeft:
    case FramePiece::TopRight: {
        // Rounded outer corner over the title strip's colours.
        QPainterPath path;
        const bool left = piece == FramePiece::TopLeft;
        path.addRoundedRect(QRectF(left ? 0 : -7, 0, 14, size.height() + 6), TopCornerRadius,
                            TopCornerRadius);
        painter.setClipRect(all);
        painter.fillPath(path, titleGradient(size.height()));
        painter.setPen(EdgeHighlight);
        painter.drawPath(path.translated(left ? 0.5 : -0.5, 0.5));
        break;
    }
    case FramePiece::Bottom:
    case FramePiece::BottomLeft:
    case FramePiece::BottomRight: {
        QLinearGradient gradient(0, 0, 0, size.height());
        gradient.setColorAt(0, EdgeHighlight);
        gradient.setColorAt(1, EdgeColour);
        if (piece == FramePiece::Bottom) {
            painter.fillRect(all, gradient);
        } else {
            const bool left = piece == FramePiece::BottomLeft;
            QPainterPath path;
            path.addRoundedRect(QRectF(left ? 0 : -7, -7, 14, 14), BottomCornerRadius,
                                BottomCornerRadius);
            painter.setClipRect(all);
            painter.fillPath(path, gradient);
        }
        break;
    }
    case FramePiece::Left:
    case FramePiece::Right: {
        const bool left = piece == FramePiece::Left;
        QLinearGradient gradient(0, 0, size.width(), 0);
        gradient.setColorAt(left ? 0 : 1, EdgeColour);
        gradient.setColorAt(left ? 1 : 0, EdgeHighlight);
        painter.fillRect(all, gradient);
        break;
    }
    }
    return pixmap;
}

QPixmap titleButton(TitleButton which)
{
    const QSize size(17, 18);
    QPixmap pixmap = blank(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0.5, 0.5, 16, 17);
    const bool close = which == TitleButton::Close;
    painter.setPen(QPen(QColor(255, 255, 255, 140), 1));
    painter.setBrush(close ? QColor(0xc9, 0x3f, 0x36) : QColor(0x3b, 0x6d, 0xb5));
    painter.drawRoundedRect(box, 3, 3);
    painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    switch (which) {
    case TitleButton::Close:
        painter.drawLine(QPointF(5, 5.5), QPointF(12, 12.5));
        painter.drawLine(QPointF(12, 5.5), QPointF(5, 12.5));
        break;
    case TitleButton::Minimise:
        painter.drawLine(QPointF(5, 12), QPointF(12, 12));
        break;
    case TitleButton::Maximise:
        painter.drawRect(QRectF(5, 5.5, 7, 7));
        break;
    case TitleButton::Restore:
        painter.drawRect(QRectF(4.5, 7.5, 6, 6));
        painter.drawLine(QPointF(7, 5), QPointF(12.5, 5));
        painter.drawLine(QPointF(12.5, 5), QPointF(12.5, 10.5));
        break;
    }
    return pixmap;
}

QPixmap button(const QString &command, ButtonState state, const QSize &size)
{
    QPixmap pixmap = blank(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5);

    QLinearGradient fill(0, 0, 0, size.height());
    QColor border;
    QColor text = Qt::white;
    switch (state) {
    case ButtonState::Normal:
        fill.setColorAt(0, QColor(0x5a, 0x93, 0xde));
        fill.setColorAt(1, QColor(0x2c, 0x62, 0xad));
        border = QColor(0x1f, 0x4b, 0x8a);
        break;
    case ButtonState::Pressed:
        fill.setColorAt(0, QColor(0x22, 0x4f, 0x90));
        fill.setColorAt(1, QColor(0x33, 0x6b, 0xb8));
        border = QColor(0x17, 0x3a, 0x6d);
        break;
    case ButtonState::Disabled:
        fill.setColorAt(0, QColor(0xe1, 0xe5, 0xeb));
        fill.setColorAt(1, QColor(0xc9, 0xcf, 0xd8));
        border = QColor(0xaa, 0xb1, 0xbc);
        text = QColor(0x8a, 0x91, 0x9c);
        break;
    }
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 4, 4);
    if (state == ButtonState::Normal) {
        // A thin light line under the top edge gives the button its lift.
        painter.setPen(QPen(QColor(255, 255, 255, 90), 1));
        painter.drawLine(QPointF(4, 1.5), QPointF(size.width() - 4, 1.5));
    }

    QFont font = uiFont(9.5);
    font.setBold(state != ButtonState::Disabled);
    painter.setFont(font);
    painter.setPen(text);
    const QRectF label = state == ButtonState::Pressed ? box.translated(1, 1) : box;
    painter.drawText(label, Qt::AlignCenter, command);
    return pixmap;
}

QPixmap icon(MessageIcon which)
{
    const QSize size = which == MessageIcon::Warning ? QSize(34, 32) : QSize(32, 32);
    QPixmap pixmap = blank(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = uiFont(15);
    font.setBold(true);
    painter.setFont(font);
    switch (which) {
    case MessageIcon::Warning: {
        QPainterPath triangle;
        triangle.moveTo(17, 2);
        triangle.lineTo(32, 29);
        triangle.lineTo(2, 29);
        triangle.closeSubpath();
        QLinearGradient fill(0, 0, 0, 32);
        fill.setColorAt(0, QColor(0xff, 0xd3, 0x4e));
        fill.setColorAt(1, QColor(0xf0, 0xa2, 0x0a));
        painter.setPen(
            QPen(QColor(0xb7, 0x79, 0x00), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(fill);
        painter.drawPath(triangle);
        painter.setPen(QColor(0x4a, 0x33, 0x00));
        painter.drawText(QRectF(2, 8, 30, 22), Qt::AlignCenter, QStringLiteral("!"));
        break;
    }
    case MessageIcon::Error:
    case MessageIcon::Question: {
        const bool error = which == MessageIcon::Error;
        QRadialGradient fill(QPointF(12, 10), 22);
        fill.setColorAt(0, error ? QColor(0xf0, 0x6b, 0x5f) : QColor(0x6a, 0xa4, 0xec));
        fill.setColorAt(1, error ? QColor(0xc0, 0x2f, 0x25) : QColor(0x2a, 0x60, 0xb0));
        painter.setPen(QPen(error ? QColor(0x8e, 0x1f, 0x18) : QColor(0x1d, 0x47, 0x85), 1.2));
        painter.setBrush(fill);
        painter.drawEllipse(QRectF(1.5, 1.5, 29, 29));
        painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
        if (error) {
            painter.drawLine(QPointF(10.5, 10.5), QPointF(21.5, 21.5));
            painter.drawLine(QPointF(21.5, 10.5), QPointF(10.5, 21.5));
        } else {
            painter.drawText(QRectF(1.5, 1.5, 29, 29), Qt::AlignCenter, QStringLiteral("?"));
        }
        break;
    }
    }
    return pixmap;
}

QPixmap dialogBackground(const QSize &size)
{
    QPixmap pixmap = blank(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF all(QPointF(0, 0), QSizeF(size));
    QLinearGradient body(0, 0, 0, size.height());
    body.setColorAt(0, QColor(0xfb, 0xfc, 0xfe));
    body.setColorAt(1, QColor(0xe4, 0xeb, 0xf5));
    painter.fillRect(all, body);
    painter.fillRect(QRectF(0, 0, size.width(), 26), titleGradient(26));
    painter.setPen(QPen(EdgeColour, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(all.adjusted(0.5, 0.5, -0.5, -0.5));
    return pixmap;
}

QRegion windowMask(const QSize &size)
{
    const qreal w = size.width();
    const qreal h = size.height();
    const qreal t = TopCornerRadius;
    const qreal b = BottomCornerRadius;
    QPainterPath outline;
    outline.moveTo(0, t);
    outline.arcTo(QRectF(0, 0, 2 * t, 2 * t), 180, -90);
    outline.lineTo(w - t, 0);
    outline.arcTo(QRectF(w - 2 * t, 0, 2 * t, 2 * t), 90, -90);
    outline.lineTo(w, h - b);
    outline.arcTo(QRectF(w - 2 * b, h - 2 * b, 2 * b, 2 * b), 0, -90);
    outline.lineTo(b, h);
    outline.arcTo(QRectF(0, h - 2 * b, 2 * b, 2 * b), 270, -90);
    outline.closeSubpath();
    // Drawn as the corner pictures are drawn, then cut where a corner pixel
    // is less than half covered.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(outline, Qt::black);
    painter.end();
    return QRegion(QBitmap::fromImage(image.createAlphaMask(Qt::ThresholdAlphaDither)));
}

void drawFocus(QPainter &painter, const QRect &rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 230), 1, Qt::DotLine));
    painter.drawRect(rect.adjusted(3, 3, -4, -4));
    painter.restore();
}

QColor bodyColour()
{
    return Body;
}

QColor textColour()
{
    return QColor(0x22, 0x2b, 0x38);
}

QColor titleTextColour()
{
    return Qt::white;
}

QColor reportColour(bool red)
{
    return red ? QColor(0xd0, 0x10, 0x10) : QColor(0x10, 0x3c, 0xd0);
}

QFont uiFont(qreal pointSize)
{
    QFont font;
    font.setFamilies(cjkFamilies());
    font.setPointSizeF(pointSize);
    return font;
}

QFont titleFont()
{
    QFont font = uiFont(9.5);
    font.setBold(true);
    return font;
}

QFont gridFont()
{
    QFont font;
    QStringList families{QStringLiteral("宋体"), QStringLiteral("SimSun"),
                         QStringLiteral("AR PL UMing CN")};
    families += cjkFamilies();
    font.setFamilies(families);
    font.setPointSizeF(9);
    return font;
}

void applyApplicationLook(QApplication &application)
{
    application.setFont(uiFont());
    QPalette palette = application.palette();
    palette.setColor(QPalette::Window, Body);
    palette.setColor(QPalette::WindowText, textColour());
    palette.setColor(QPalette::Text, textColour());
    palette.setColor(QPalette::Highlight, QColor(0x3a, 0x74, 0xc6));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    application.setPalette(palette);
}

} // namespace Skin
