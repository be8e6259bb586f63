// The frame of the small skinned windows.
#include "dialogchrome.h"

SkinImage *AddDialogChrome(QWidget *window, const QString &title, int titleLeft, int closeLeft)
{
    auto *background = new QLabel(window);
    background->setPixmap(Skin::dialogBackground(window->size()));
    background->setGeometry(window->rect());
    background->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto *labHint = new QLabel(title, window);
    labHint->setObjectName(QStringLiteral("labHint"));
    labHint->setFont(Skin::titleFont());
    labHint->setStyleSheet(QStringLiteral("color: white;"));
    placeTwips(labHint, titleLeft, 120);

    // By default the close image sits 370 twips from the right edge, as in
    // the message box (5360 of 5730).
    if (closeLeft < 0)
        closeLeft = window->width() * Skin::TwipsPerPixel - 370;
    auto *picExit = new SkinImage(Skin::titleButton(Skin::TitleButton::Close), window);
    picExit->setObjectName(QStringLiteral("picExit"));
    picExit->setToolTip(QStringLiteral("关闭"));
    picExit->setGeometry(QRect(Skin::point(closeLeft, 60), QSize(17, 18)));
    return picExit;
}
