#pragma once
// The small skinned windows and dialogs: every one is built on
// SkinnedDialog, which gives it its designed name, its title and fixed size,
// the background with the title strip, the title label labHint, the close
// image picExit, on request the "确定"/"取消" pair, and the keys that have no
// command in it.

#include "skinwidgets.h"

#include <QDialog>
#include <QKeyEvent>

#include <functional>
#include <type_traits>

class QPlainTextEdit;

// The frame of a small skinned window, as designed. Sizes and places are in
// twips.
struct DialogFrame
{
    const char *name = nullptr; // the window's designed name
    QString caption{};          // the window title
    int width = 0;
    int height = 0;
    QString hint{};     // the title strip's text; the caption when empty
    int hintLeft = 240; // the title's left edge
    int closeLeft = -1; // the close image's left edge; -1 puts it 370 from the right edge
};

// Gives window its name, title and fixed size, the background with its
// title strip, the title label labHint and the close image picExit (tooltip
// "关闭"), which it returns for the caller to wire.
SkinLabel *BuildDialogFrame(QWidget *window, const DialogFrame &frame);

// The read-only text txtMessage of the message boxes and the about window,
// at a place in twips on a light grey ground. It takes no input focus and
// wraps its lines, so it scrolls only downwards.
QPlainTextEdit *AddMessageText(QWidget *window, int left, int top, int width, int height);

// Escape, Return or Enter: the keys that would close or answer a dialog of
// the platform. A skinned window gives them no command; only its controls
// close or answer it.
bool IsDialogKey(const QKeyEvent *event);

// What Return and Enter do in a dialog with the "确定"/"取消" pair: nothing,
// or what "确定" does wherever the input focus is.
enum class EnterKey
{
    Ignored,
    Confirms
};

// Adds the "确定" (cmdConfirm) and "取消" (cmdCancel) buttons of the standard
// size at top, twips, to window: "确定" runs confirm, "取消" runs cancel.
void AddConfirmCancel(QWidget *window, int confirmLeft, int cancelLeft, int top, EnterKey enter,
                      const std::function<void()> &confirm, const std::function<void()> &cancel);

// A small skinned window (Base QWidget) or modal dialog (Base QDialog) with
// the frame of DialogFrame. The derived window adds its own controls after
// the frame, so they lie over the background.
template <class Base> class SkinnedDialog : public Skinned<Base>
{
public:
    SkinnedDialog(const DialogFrame &frame, QWidget *parent) : Skinned<Base>(parent)
    {
        if constexpr (IsDialog)
            this->setModal(true);
        m_picExit = BuildDialogFrame(this, frame);
        QObject::connect(m_picExit, &SkinLabel::clicked, this, [this] { closeClicked(); });
    }

protected:
    static constexpr bool IsDialog = std::is_base_of_v<QDialog, Base>;

    SkinLabel *picExit() const { return m_picExit; }

    // What the close image and "取消" do: a dialog ends with result 0, a
    // window closes.
    virtual void closeClicked()
    {
        if constexpr (IsDialog)
            this->done(0);
        else
            this->close();
    }

    // Adds the "确定"/"取消" pair at top: "确定" runs confirm, "取消" does
    // what the close image does.
    void addConfirmCancel(int confirmLeft, int cancelLeft, int top, EnterKey enter,
                          const std::function<void()> &confirm)
    {
        AddConfirmCancel(this, confirmLeft, cancelLeft, top, enter, confirm,
                         [this] { closeClicked(); });
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        if (IsDialogKey(event)) {
            event->accept();
            return;
        }
        Skinned<Base>::keyPressEvent(event);
    }

private:
    SkinLabel *m_picExit;
};
