// The account and year dialog.
#include "frmacclogin.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

constexpr int WidthTwips = 4200;
constexpr int HeightTwips = 2520;

} // namespace

QComboBox *AccountComboBox(const char *name, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMaxVisibleItems(12);
    return box;
}

void FillComboBox(QComboBox *box, const QStringList &items, const QString &text)
{
    const QSignalBlocker blocker(box);
    box->clear();
    box->addItems(items);
    const int index = items.indexOf(text);
    box->setCurrentIndex(index);
    box->setEditText(text);
}

frmAccLogin::frmAccLogin(AppState &app, QWidget *parent)
    : SkinnedDialog<QDialog>({.name = "frmAccLogin",
                              .caption = QStringLiteral("选择账套"),
                              .width = WidthTwips,
                              .height = HeightTwips,
                              .hint = QStringLiteral("选择账套和年度")},
                             parent),
      AccountLogin(app)
{
    auto *labAcc = new QLabel(QStringLiteral("账套"), this);
    placeTwips(labAcc, 360, 690);
    m_cboAcc = AccountComboBox("cboAcc", this);
    m_cboAcc->setGeometry(Skin::rect(960, 630, 2880, 330));
    labAcc->setBuddy(m_cboAcc);
    auto *labYear = new QLabel(QStringLiteral("年度"), this);
    placeTwips(labYear, 360, 1170);
    m_cboYear = AccountComboBox("cboYear", this);
    m_cboYear->setGeometry(Skin::rect(960, 1110, 2880, 330));
    labYear->setBuddy(m_cboYear);
    // Picking another account lists its years.
    connect(m_cboAcc, &QComboBox::textActivated, this, [this](const QString &text) {
        if (text.isEmpty() || !m_cboYear->isVisibleTo(this))
            return;
        AccountChanged(text);
        showYears();
    });

    addConfirmCancel(1020, 2205, 1860, EnterKey::Confirms, [this] { confirmClicked(); });
}

bool frmAccLogin::FormLoad()
{
    const bool loaded = Load();
    showLists();
    return loaded;
}

bool frmAccLogin::ShowModal()
{
    FormLoad();
    centreOnMainWindow(this);
    m_cboAcc->setFocus();
    exec();
    return Success();
}

void frmAccLogin::showLists()
{
    FillComboBox(m_cboAcc, accountItems, accountText);
    showYears();
}

void frmAccLogin::showYears()
{
    FillComboBox(m_cboYear, yearItems, yearText);
}

void frmAccLogin::confirmClicked()
{
    accountText = m_cboAcc->currentText();
    yearText = m_cboYear->currentText();
    if (Confirm())
        done(1);
}
