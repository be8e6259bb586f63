#pragma once
// The icons and answer buttons of the program's two message boxes (frmMsg,
// frmMessageRS). The kind of a message picks them: 1 a notice with "确定",
// 2 a question with "是" and "否", 3 a warning with "是" and "否", 4 an
// error with "确定"; any other kind shows none, so only the close image
// ends the box. The answers are -1 for "确定", 1 for "是" and 0 for "否".

#include "skinwidgets.h"

#include <functional>

class MessageAnswers
{
public:
    // Where the buttons stand in the box.
    struct Places
    {
        SkinButton::Place yes;
        SkinButton::Place confirm;
        SkinButton::Place no;
    };

    // Adds the icons picWarm, picError and picQuery and the buttons cmdYes,
    // cmdConfirm and cmdNo to box; a button's press calls answered with its
    // answer. The box hides or shows them before it is shown. A notice shows picWarm unless notice
    // is given: then an icon of that name and picture, added first.
    MessageAnswers(QWidget *box, const Places &places, std::function<void(qint16)> answered,
                   const char *noticeName = nullptr, const QPixmap &notice = {});

    // Hides every icon and button.
    void hideAll();
    // Shows the icon and buttons of a kind, and nothing else.
    void show(int kind);

private:
    QLabel *m_picNotice;
    QLabel *m_picQuery;
    QLabel *m_picWarm;
    QLabel *m_picError;
    SkinButton *m_cmdYes;
    SkinButton *m_cmdConfirm;
    SkinButton *m_cmdNo;
};
