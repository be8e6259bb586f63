#pragma once
// frmAbout: the small borderless window naming the tool, its version, its
// maker and its copyright, with a legal notice and the build's version. The caller sets the values
// before showing it; those still empty get defaults when it loads.

#include "dialogchrome.h"

class QPlainTextEdit;

class frmAbout : public SkinnedDialog<QWidget>
{
    Q_OBJECT

public:
    explicit frmAbout(QWidget *parent = nullptr);

    QString cName;
    QString cVersion;
    QString cMaker;
    QString cCopyRight;
    QString cMessage;

    static frmAbout &instance();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Applies the defaults and fills the labels and the notice.
    void load();

    QLabel *m_labToolText;
    QLabel *m_labMaker;
    QLabel *m_labCopyRight;
    QPlainTextEdit *m_txtMessage;
};

// The texts the main window passes to the about window.
namespace AboutTexts {
QString copyRight();
// Two lines: the support contact and the web address, from Config.INI
// ([About] Contact=, Web=), each the project's own where not given.
QString maker();
} // namespace AboutTexts
