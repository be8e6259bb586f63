// The account dialog of the V and V+ lines.
#include "frmacclogintn.h"

#include "dialogchrome.h"
#include "frmacclogin.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QShortcut>

namespace {

constexpr int WidthTwips = 4200;
constexpr int HeightTwips = 2040;

} // namespace

frmAccLoginTN::frmAccLoginTN(AppState &app, Connection &system, QString &databaseName,
                             std::shared_ptr<Connection> &accountConn, QWidget *parent)
    : Skinned<QDialog>(parent), AccountLoginTN(app, system, databaseName, accountConn)
{
    setObjectName(QStringLiteral("frmAccLoginTN"));
    setWindowTitle(QStringLiteral("选择账套"));
    setModal(true);
    setFixedSize(Skin::size(WidthTwips, HeightTwips));

    SkinImage *picExit = AddDialogChrome(this, QStringLiteral("选择账套"));
    connect(picExit, &SkinImage::clicked, this, [this] { done(0); });

    auto *labAcc = new QLabel(QStringLiteral("账套"), this);
    placeTwips(labAcc, 360, 750);
    m_cboAcc = AccountComboBox("cboAcc", this);
    m_cboAcc->setGeometry(Skin::rect(960, 690, 2880, 330));

    auto *cmdConfirm =
        new SkinButton(QStringLiteral("确定"), QStringLiteral("确定"), 975, 375, this);
    cmdConfirm->setObjectName(QStringLiteral("cmdConfirm"));
    cmdConfirm->move(Skin::point(1020, 1380));
    auto *cmdCancel =
        new SkinButton(QStringLiteral("取消"), QStringLiteral("取消"), 975, 375, this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->move(Skin::point(2205, 1380));
    connect(cmdConfirm, &SkinButton::clicked, this, &frmAccLoginTN::confirmClicked);
    connect(cmdCancel, &SkinButton::clicked, this, [this] { done(0); });

    // Enter confirms wherever the input focus is.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
        connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, this,
                &frmAccLoginTN::confirmClicked);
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
    centreOnScreen(this);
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

void frmAccLoginTN::keyPressEvent(QKeyEvent *event)
{
    // Escape has no command here; the close image and "取消" close.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    Skinned<QDialog>::keyPressEvent(event);
}
