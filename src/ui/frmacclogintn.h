#pragma once
// frmAccLoginTN: picks an account of the V and V+ product lines from the
// caller's system database connection and, on confirmation, opens the
// chosen account's database for the caller. The list, preset and checks are
// AccountLoginTN's; this dialog shows them and wires its buttons.

#include "dialogchrome.h"
#include "product/accountselection.h"

class QComboBox;

class frmAccLoginTN : public SkinnedDialog<QDialog>, public AccountLoginTN
{
    Q_OBJECT

public:
    // system: the connection the accounts are listed from; databaseName and
    // accountConn are the caller's, filled on confirmation.
    frmAccLoginTN(AppState &app, Connection &system, QString &databaseName,
                  std::shared_ptr<Connection> &accountConn, QWidget *parent = nullptr);

    // The form's loading: lists the accounts and applies the preset; false
    // after a failure, which has been shown.
    bool FormLoad();
    // Loads, then shows the dialog modally; Success() afterwards.
    bool ShowModal();

    QComboBox *accountBox() const { return m_cboAcc; }

private:
    void confirmClicked();

    QComboBox *m_cboAcc;
};
