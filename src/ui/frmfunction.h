#pragma once
// frmFunction: the function test window. Its two commands run the version
// probe and show the installed product's edition or its installation folder
// in the result box.

#include "dialogchrome.h"
#include "session/appstate.h"
#include "skinwidgets.h"

class QPlainTextEdit;

class frmFunction : public SkinnedDialog<QWidget>
{
    Q_OBJECT

public:
    explicit frmFunction(AppState &app, QWidget *parent = nullptr);

    QString resultText() const;

private:
    void showResult(const QString &text);

    AppState &m_app;
    QPlainTextEdit *m_txtResult;
};
