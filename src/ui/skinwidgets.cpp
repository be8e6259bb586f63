#include "skinwidgets.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>

SkinButton::SkinButton(const char *name, const QString &command, const Place &place,
                       QWidget *parent)
    : QAbstractButton(parent), m_command(command)
{
    setObjectName(QString::fromLatin1(name));
    const QSize size = Skin::size(place.width, place.height);
    m_normal = Skin::button(command, Skin::ButtonState::Normal, size);
    m_pressed = Skin::button(command, Skin::ButtonState::Pressed, size);
    m_disabled = Skin::button(command, Skin::ButtonState::Disabled, size);
    setToolTip(command);
    setAccessibleName(command);
    setFixedSize(size);
    move(Skin::point(place.left, place.top));
    setCursor(Qt::PointingHandCursor);
    // The keyboard reaches it after the text fields; a mouse click leaves
    // the focus where it was.
    setFocusPolicy(Qt::TabFocus);
}

void SkinButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPixmap &picture = !isEnabled() ? m_disabled : (isDown() ? m_pressed : m_normal);
    painter.drawPixmap(rect(), picture);
    if (hasFocus())
        Skin::drawFocus(painter, rect());
}

SkinLabel::SkinLabel(const QPixmap &picture, QWidget *parent) : QLabel(parent)
{
    setPixmap(picture);
    setScaledContents(true);
}

SkinLabel::SkinLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {}

void SkinLabel::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void SkinLabel::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click)
        emit clicked();
}

bool SurfaceMover::press(QWidget *window, QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    // Controls take their own presses; only the bare surface reaches here,
    // but a child that lets a press through still does not move the window.
    if (window->childAt(event->position().toPoint()))
        return false;
    event->accept();
    if (QWindow *handle = window->windowHandle(); handle && handle->startSystemMove())
        return true;
    m_dragging = true;
    m_offset = event->globalPosition().toPoint() - window->frameGeometry().topLeft();
    return true;
}

void SurfaceMover::move(QWidget *window, QMouseEvent *event)
{
    if (m_dragging)
        window->move(event->globalPosition().toPoint() - m_offset);
}

void SurfaceMover::release(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
}

void placeTwips(QWidget *widget, int left, int top, int width, int height)
{
    if (width < 0 || height < 0) {
        widget->move(Skin::point(left, top));
        widget->adjustSize();
        return;
    }
    widget->setGeometry(Skin::rect(left, top, width, height));
}

namespace {

QPointer<QWidget> &mainWindow()
{
    static QPointer<QWidget> window;
    return window;
}

} // namespace

void setMainWindow(QWidget *window)
{
    mainWindow() = window;
}

void centreOnMainWindow(QWidget *window)
{
    const QWidget *main = mainWindow();
    if (!main || main == window || !main->isVisible()) {
        centreOnScreen(window);
        return;
    }
    QRect frame = window->frameGeometry();
    frame.moveCenter(main->frameGeometry().center());
    if (const QScreen *screen = main->screen()) {
        const QRect available = screen->availableGeometry();
        frame.moveLeft(
            std::clamp(frame.left(), available.left(),
                       std::max(available.left(), available.right() - frame.width() + 1)));
        frame.moveTop(
            std::clamp(frame.top(), available.top(),
                       std::max(available.top(), available.bottom() - frame.height() + 1)));
    }
    window->move(frame.topLeft());
}

void centreOnScreen(QWidget *window)
{
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    QRect frame = window->frameGeometry();
    frame.moveCenter(available.center());
    window->move(frame.topLeft());
}
