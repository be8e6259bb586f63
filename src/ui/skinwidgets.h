#pragma once
// The pieces every skinned window is built from: a graphical button with its
// three pictures, a picture or text control that may be clicked, and the
// frameless window behaviour (the window moves when its bare surface is
// dragged with the left mouse button).

#include "skin.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

class SkinButton : public QAbstractButton
{
    Q_OBJECT

public:
    // Where a button stands and how large it is, in twips; most buttons of
    // the windows have the standard size.
    struct Place
    {
        int left = 0;
        int top = 0;
        int width = 975;
        int height = 375;
    };

    // The button name (its designed control name) at place, whose pictures
    // show command; its tooltip and its name for assistive technology repeat
    // the command. It takes the focus from the keyboard (Tab), draws it in
    // the skin and answers Space; Enter and Escape are left to its window.
    SkinButton(const char *name, const QString &command, const Place &place, QWidget *parent);

    QString command() const { return m_command; }
    QSize sizeHint() const override { return m_normal.deviceIndependentSize().toSize(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_command;
    QPixmap m_normal;
    QPixmap m_pressed;
    QPixmap m_disabled;
};

// A picture or a text the mouse may click: the close image, the frame
// pieces, the title labels. It takes the mouse presses over it as a control
// does, so pressing it never moves the window; a left click emits clicked.
class SkinLabel : public QLabel
{
    Q_OBJECT

public:
    // A picture, stretched over the label's size.
    explicit SkinLabel(const QPixmap &picture, QWidget *parent = nullptr);
    explicit SkinLabel(const QString &text, QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
};

// Moves a window while its bare surface is dragged with the left button: the
// platform's own move where it offers one, else by following the mouse.
class SurfaceMover
{
public:
    // True when the press started a move.
    bool press(QWidget *window, QMouseEvent *event);
    void move(QWidget *window, QMouseEvent *event);
    void release(QMouseEvent *event);

private:
    bool m_dragging = false;
    QPoint m_offset;
};

// A frameless window or dialog of the skin.
template <class Base> class Skinned : public Base
{
public:
    explicit Skinned(QWidget *parent = nullptr) : Base(parent)
    {
        this->setWindowFlag(Qt::FramelessWindowHint);
        this->setAttribute(Qt::WA_StyledBackground, false);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (!m_mover.press(this, event))
            Base::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        m_mover.move(this, event);
        Base::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        m_mover.release(event);
        Base::mouseReleaseEvent(event);
    }

private:
    SurfaceMover m_mover;
};

// Places a widget at a design position in twips.
void placeTwips(QWidget *widget, int left, int top, int width = -1, int height = -1);
// Centres a top-level window on its screen.
void centreOnScreen(QWidget *window);
// The program's main window, over which its other windows open.
void setMainWindow(QWidget *window);
// Centres a top-level window on the main window while that is shown, kept
// within the screen; on the screen when there is no main window.
void centreOnMainWindow(QWidget *window);
