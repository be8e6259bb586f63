// The account dialog of the V and V+ lines.
#include "frmacclogintn.h"

#include "frmacclogin.h"

#include <QComboBox>

namespace {

constexpr int WidthTwips = 4200;
constexpr int HeightTwips = 2040;

} // namespace

frmAccLoginTN::frmAccLoginTN(AppState &app, Connection &system, QString &databaseName,
                             std::shared_ptr<Connection> &accountConn, QWidget *parent)
    : SkinnedDialog<QDialog>({"frmAccLoginTN", QStringLiteral("选择账套"), WidthTwips, HeightTwips},
                             parent),
      AccountLoginTN(app, system, databaseName, accountConn)
{
    auto *labAcc = new QLabel(QStringLiteral("账套"), this);
    placeTwips(labAcc, 360, 750);
    m_cboAcc = AccountComboBox("cboAcc", this);
    m_cboAcc->setGeometry(Skin::rect(960, 690, 2880, 330));
    labAcc->setBuddy(m_cboAcc);

    addConfirmCancel(1020, 2205, 1380, EnterKey::Confirms, [this] { confirmClicked(); });
}

bool frmAccLoginTN::FormLoad()
{
    const bool loaded = Load();
    FillComboBox(m_cboAcc, accountItems, accountText);
    return loaded;
}

bool frmAccLoginTN::ShowModal()
{
    FormLoad();
    centreOnMainWindow(this);
    m_cboAcc->setFocus();
    exec();
    return Success();
}

void frmAccLoginTN::confirmClicked()
{
    accountText = m_cboAcc->currentText();
    if (Confirm())
        done(1);
}
