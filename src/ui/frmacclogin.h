#pragma once
// frmAccLogin: picks an account and a year of the product lines whose system
// database is ZOZoriru. The lists, presets and checks are AccountLogin's;
// this dialog shows them in two combo boxes and wires its buttons to them.

#include "dialogchrome.h"
#include "product/accountselection.h"

class QComboBox;

class frmAccLogin : public SkinnedDialog<QDialog>, public AccountLogin
{
    Q_OBJECT

public:
    explicit frmAccLogin(AppState &app, QWidget *parent = nullptr);

    // The form's loading: connects, lists the accounts and years and applies
    // the presets; false after a failure, which has been shown.
    bool FormLoad();
    // Loads, then shows the dialog modally; Success() afterwards.
    bool ShowModal();

    QComboBox *accountBox() const { return m_cboAcc; }
    QComboBox *yearBox() const { return m_cboYear; }

private:
    void showLists();
    void showYears();
    void confirmClicked();

    QComboBox *m_cboAcc;
    QComboBox *m_cboYear;
};

// The combo boxes of the account dialogs: their texts may be typed, and
// Enter in them confirms the dialog rather than adding an item.
QComboBox *AccountComboBox(const char *name, QWidget *parent);
// Fills a combo box with items and shows text (which need not be an item).
void FillComboBox(QComboBox *box, const QStringList &items, const QString &text);
