#include "frmsqllogin.h"

#include <QLineEdit>

namespace {

constexpr int WidthTwips = 3585;
constexpr int HeightTwips = 2835;

QLabel *label(const QString &text, int left, int top, QWidget *parent)
{
    auto *control = new QLabel(text, parent);
    placeTwips(control, left, top);
    return control;
}

QLineEdit *textBox(const QString &name, const QString &toolTip, int top, QWidget *parent)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setToolTip(toolTip);
    box->setGeometry(Skin::rect(1020, top, 2055, 300));
    return box;
}

} // namespace

frmSQLLogin::frmSQLLogin(OperatorMessages &messages, QWidget *parent)
    : SkinnedDialog<QDialog>({.name = "frmSQLLogin",
                              .caption = QStringLiteral("Form2"),
                              .width = WidthTwips,
                              .height = HeightTwips,
                              .hint = QStringLiteral("服务器设置"),
                              .hintLeft = 120,
                              .closeLeft = 3240},
                             parent),
      m_messages(messages)
{
    QLabel *label1 = label(QStringLiteral("服务器"), 405, 600, this);
    label1->setObjectName(QStringLiteral("Label1"));
    label(QStringLiteral("*"), 240, 600, this)->setStyleSheet(QStringLiteral("color: #d01010;"));
    QLabel *label2 = label(QStringLiteral("操作员"), 405, 1005, this);
    label2->setObjectName(QStringLiteral("Label2"));
    label(QStringLiteral("*"), 240, 1005, this)->setStyleSheet(QStringLiteral("color: #d01010;"));
    QLabel *label3 = label(QStringLiteral("口令"), 600, 1440, this);
    label3->setObjectName(QStringLiteral("Label3"));

    m_txtServerName =
        textBox(QStringLiteral("txtServerName"), QStringLiteral("请输入服务器名称"), 540, this);
    m_txtUser = textBox(QStringLiteral("txtUser"), QStringLiteral("请输入操作员"), 960, this);
    m_txtPwd = textBox(QStringLiteral("txtPwd"), QStringLiteral("请输入口令"), 1360, this);
    m_txtPwd->setEchoMode(QLineEdit::Password);
    // Every character of the password shows as "*".
    m_txtPwd->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    // Each label names its text box, also for assistive technology.
    label1->setBuddy(m_txtServerName);
    label2->setBuddy(m_txtUser);
    label3->setBuddy(m_txtPwd);

    addConfirmCancel(800, 1920, 2240, EnterKey::Ignored, [this] { confirmClicked(); });

    // The input focus starts in the login name.
    setTabOrder(m_txtUser, m_txtPwd);
    setTabOrder(m_txtPwd, m_txtServerName);
}

void frmSQLLogin::InitForm()
{
    const Entries entries{cServer, cUser, cPwd, true};
    m_txtServerName->setText(entries.server);
    m_txtUser->setText(entries.user);
    m_txtPwd->setText(entries.password);
    m_txtServerName->setEnabled(true);
}

QString frmSQLLogin::ConnSql()
{
    const Entries entries = load();
    InitForm();
    m_txtServerName->setText(entries.server);
    m_txtServerName->setEnabled(entries.serverEditable);
    centreOnMainWindow(this);
    m_txtUser->setFocus();
    exec();
    return ConnSqlResult();
}

void frmSQLLogin::confirmClicked()
{
    QString message;
    if (confirm(m_txtServerName->text(), m_txtUser->text(), m_txtPwd->text(), message)) {
        done(1);
        return;
    }
    m_messages.ShowMsg(MessageKind::Error, message);
    m_txtPwd->selectAll();
    m_txtPwd->setFocus();
}
