// The frame of the small skinned windows.
#include "dialogchrome.h"

#include <QPlainTextEdit>
#include <QShortcut>

SkinLabel *BuildDialogFrame(QWidget *window, const DialogFrame &frame)
{
    window->setObjectName(QString::fromLatin1(frame.name));
    window->setWindowTitle(frame.caption);
    window->setFixedSize(Skin::size(frame.width, frame.height));

    auto *background = new QLabel(window);
    background->setPixmap(Skin::dialogBackground(window->size()));
    background->setGeometry(window->rect());
    background->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto *labHint = new QLabel(frame.hint.isEmpty() ? frame.caption : frame.hint, window);
    labHint->setObjectName(QStringLiteral("labHint"));
    labHint->setFont(Skin::titleFont());
    labHint->setStyleSheet(QStringLiteral("color: white;"));
    placeTwips(labHint, frame.hintLeft, 120);

    // By default the close image sits 370 twips from the right edge, as in
    // the message box (5360 of 5730).
    const int closeLeft =
        frame.closeLeft < 0 ? window->width() * Skin::TwipsPerPixel - 370 : frame.closeLeft;
    auto *picExit = new SkinLabel(Skin::titleButton(Skin::TitleButton::Close), window);
    picExit->setObjectName(QStringLiteral("picExit"));
    picExit->setToolTip(QStringLiteral("关闭"));
    picExit->setAccessibleName(QStringLiteral("关闭"));
    picExit->setGeometry(QRect(Skin::point(closeLeft, 60), QSize(17, 18)));
    return picExit;
}

void AddConfirmCancel(QWidget *window, int confirmLeft, int cancelLeft, int top, EnterKey enter,
                      const std::function<void()> &confirm, const std::function<void()> &cancel)
{
    auto *cmdConfirm =
        new SkinButton("cmdConfirm", QStringLiteral("确定"), {confirmLeft, top}, window);
    auto *cmdCancel =
        new SkinButton("cmdCancel", QStringLiteral("取消"), {cancelLeft, top}, window);
    QObject::connect(cmdConfirm, &SkinButton::clicked, window, confirm);
    QObject::connect(cmdCancel, &SkinButton::clicked, window, cancel);
    if (enter == EnterKey::Confirms) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
            QObject::connect(new QShortcut(QKeySequence(key), window), &QShortcut::activated,
                             window, confirm);
    }
}

QPlainTextEdit *AddMessageText(QWidget *window, int left, int top, int width, int height)
{
    auto *text = new QPlainTextEdit(window);
    text->setObjectName(QStringLiteral("txtMessage"));
    text->setAccessibleName(QStringLiteral("消息"));
    text->setReadOnly(true);
    text->setFocusPolicy(Qt::NoFocus);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setGeometry(Skin::rect(left, top, width, height));
    QPalette palette = text->palette();
    palette.setColor(QPalette::Base, QColor(249, 249, 249));
    text->setPalette(palette);
    return text;
}

bool IsDialogKey(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
           event->key() == Qt::Key_Enter;
}
