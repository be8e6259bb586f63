#pragma once
// frmSQLLogin: asks for a SQL Server instance, a login name and a password
// and accepts them only once a connection with them has opened. The form's
// members and rules are those of SqlLoginForm; this window wires its text
// boxes and buttons to them.

#include "dialogchrome.h"
#include "session/operatormessages.h"
#include "session/sqllogin.h"
#include "skinwidgets.h"

class QLineEdit;

class frmSQLLogin : public SkinnedDialog<QDialog>, public SqlLoginForm
{
    Q_OBJECT

public:
    // Failure messages go to messages (the program's message box).
    explicit frmSQLLogin(OperatorMessages &messages, QWidget *parent = nullptr);

    // Shows the dialog modally; the connection description of the verified
    // login, or empty text when it was closed without one.
    QString ConnSql();
    // Copies cServer, cUser and cPwd into the three text boxes.
    void InitForm();

private:
    void confirmClicked();

    OperatorMessages &m_messages;
    QLineEdit *m_txtServerName;
    QLineEdit *m_txtUser;
    QLineEdit *m_txtPwd;
};
