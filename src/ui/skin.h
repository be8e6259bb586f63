#pragma once
// The look of every window: geometry in twips turned into device-independent
// pixels, the pictures of the frame, the title strip, the close image, the
// graphical buttons and the message icons, all drawn here in one style, and
// the fonts that carry Chinese text.

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRect>
#include <QString>

class QApplication;
class QPainter;
class QRegion;

namespace Skin {

// Twips per device-independent pixel (96 dots per inch).
inline constexpr int TwipsPerPixel = 15;

int px(int twips);
QRect rect(int left, int top, int width, int height); // all in twips
QPoint point(int left, int top);
QSize size(int width, int height);

enum class FramePiece
{
    TopLeft,     // 7 × 25
    TopRight,    // 7 × 25
    BottomLeft,  // 7 × 7
    BottomRight, // 7 × 7
    Top,         // 368 × 25, the title strip
    Bottom,      // 368 × 7
    Left,        // 7 × 118
    Right        // 7 × 118
};
QPixmap frame(FramePiece piece);

enum class TitleButton
{
    Close,
    Restore,
    Maximise,
    Minimise
};
// 17 × 18 pixels.
QPixmap titleButton(TitleButton button);

enum class ButtonState
{
    Normal,
    Pressed,
    Disabled
};
// A graphical button's picture with the command written in it.
QPixmap button(const QString &command, ButtonState state, const QSize &size);

enum class MessageIcon
{
    Warning, // 34 × 32
    Error,   // 32 × 32
    Question // 32 × 32
};
QPixmap icon(MessageIcon which);

// The background of a dialog: its own title strip at the top and a light
// body under it.
QPixmap dialogBackground(const QSize &size);

// The outline of the main window: a rectangle with the corners rounded as
// the frame's corner pictures draw them, so no corner of the body shows
// outside them.
QRegion windowMask(const QSize &size);

// The keyboard focus on a graphical button: a dotted line inside its edge.
void drawFocus(QPainter &painter, const QRect &rect);

QColor bodyColour();
QColor textColour();
QColor titleTextColour();
QColor reportColour(bool red);

// The face for Chinese text at a point size; the grid's 宋体 where present.
QFont uiFont(qreal pointSize = 9);
QFont titleFont();
QFont gridFont();

// Fonts and palette of the whole program.
void applyApplicationLook(QApplication &application);

} // namespace Skin
