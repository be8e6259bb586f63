// The account and year selection of the two account dialogs.
#include "accountselection.h"

#include "dbaccess/dberror.h"
#include "dbaccess/queries.h"
#include "dbaccess/sqlnames.h"

namespace {

const QString NoAccounts = QStringLiteral("没有可供导入的帐套，请先新建帐套！");

QStringList accountList(const RecordSet &records)
{
    QStringList items;
    for (int row = 0; row < records.rowCount(); ++row)
        items.append(u'[' + NullToStr(records.value(row, QStringLiteral("cAcc_ID"))) + u']' +
                     NullToStr(records.value(row, QStringLiteral("cAcc_Name"))));
    return items;
}

} // namespace

QString AccountCode(const QString &comboText)
{
    const qsizetype close = comboText.indexOf(u']');
    if (close < 0)
        return {};
    return comboText.mid(1, close - 1);
}

void AccountLogin::fail(const QString &text)
{
    m_app.LastError = text;
}

bool AccountLogin::Load()
{
    bSuccess = false;
    const QString presetAccount = cAcc;
    bool loaded = false;
    try {
        SqlSession login{cServer, cUser, cPwd, m_app.LastError};
        m_conn = OpenSQLConn(login, QStringLiteral("ZOZoriru"));
        m_app.LastError = login.LastError;
        if (!m_conn || !m_conn->isOpen()) {
            fail(QStringLiteral("服务器[") + cServer + QStringLiteral("]未安装青禾软件，请查看！"));
        } else {
            accountItems.clear();
            accountText.clear();
            yearItems.clear();
            yearText.clear();
            const RecordSet accounts = m_conn->query(
                QStringLiteral("SELECT distinct cAcc_ID as cAcc_ID,cAcc_Name as cAcc_Name FROM "
                               "UA_Account order by cacc_id"));
            if (accounts.isEmpty()) {
                fail(NoAccounts);
            } else {
                accountItems = accountList(accounts);
                accountText = accountItems.first();
                cAcc = accountText.mid(1, 3);
                loaded = loadYears();
            }
        }
    } catch (const DbError &error) {
        fail(error.description());
    }
    if (loaded) {
        // The caller's account, when it gave one, replaces the first; its
        // years are listed as when the operator picks it.
        try {
            if (!presetAccount.isEmpty()) {
                cAcc = presetAccount;
                const QString text = NullToStr(QueryValue(
                    QStringLiteral("Acc"),
                    QStringLiteral("select '['+cAcc_Id+']'+cAcc_Name as Acc from UA_Account "
                                   "where cAcc_Id='") +
                        SqlLiteral(cAcc) + u'\'',
                    *m_conn));
                if (!text.isEmpty() && text != accountText) {
                    accountText = text;
                    // The caller's account without years fails the loading
                    // like any other account without years: shown, not
                    // silent.
                    if (!loadYears()) {
                        m_app.Messages->ShowMsg(MessageKind::Error, m_app.LastError);
                        return false;
                    }
                }
            }
            if (!cYear.isEmpty())
                yearText = cYear;
        } catch (const DbError &) {
            // A preset that cannot be applied leaves the lists as loaded.
        }
        return true;
    }
    if (!m_app.LastError.isEmpty())
        m_app.Messages->ShowMsg(MessageKind::Error, m_app.LastError);
    return false;
}

bool AccountLogin::loadYears()
{
    yearItems.clear();
    yearText.clear();
    const RecordSet years =
        m_conn->query(QStringLiteral("Select DISTINCT iYear From UA_Period Where cAcc_ID='") +
                      SqlLiteral(AccountCode(accountText)) +
                      QStringLiteral("' and iYear<>'9999' Order by iYear"));
    if (years.isEmpty()) {
        fail(QStringLiteral("没有可供选择的年度..."));
        return false;
    }
    for (int row = 0; row < years.rowCount(); ++row)
        yearItems.append(NullToStr(years.value(row, QStringLiteral("iYear"))));
    yearText = yearItems.last();
    return true;
}

void AccountLogin::AccountChanged(const QString &text)
{
    if (text.isEmpty() || !m_conn || !m_conn->isOpen())
        return;
    accountText = text;
    bool loaded = false;
    try {
        loaded = loadYears();
    } catch (const DbError &error) {
        fail(error.description());
    }
    if (!loaded && !m_app.LastError.isEmpty())
        m_app.Messages->ShowMsg(MessageKind::Error, m_app.LastError);
}

bool AccountLogin::Confirm()
{
    cAcc = AccountCode(accountText);
    cYear = yearText;
    if (cAcc.isEmpty() || cYear.isEmpty()) {
        bSuccess = false;
        m_app.Messages->ShowMsg(MessageKind::Error,
                                QStringLiteral("您选择的账套或年度有误，请确认！"));
        return false;
    }
    bSuccess = true;
    return true;
}

void AccountLoginTN::fail(const QString &text)
{
    m_app.LastError = text;
    m_app.Messages->ShowMsg(MessageKind::Error, text);
}

bool AccountLoginTN::Load()
{
    bSuccess = false;
    const QString presetAccount = cAcc;
    accountItems.clear();
    accountText.clear();
    try {
        const RecordSet accounts = m_system.query(
            QStringLiteral("SELECT distinct cAcc_Num as cAcc_ID,cAcc_Name as cAcc_Name FROM "
                           "EAP_Account order by cacc_id"));
        if (accounts.isEmpty()) {
            fail(NoAccounts);
            return false;
        }
        accountItems = accountList(accounts);
        accountText = accountItems.first();
        cAcc = accountText.mid(1, 3);
    } catch (const DbError &error) {
        fail(error.description());
        return false;
    }
    if (!presetAccount.isEmpty()) {
        cAcc = presetAccount;
        for (const QString &item : std::as_const(accountItems)) {
            if (AccountCode(item) == presetAccount) {
                accountText = item;
                break;
            }
        }
    }
    return true;
}

bool AccountLoginTN::Confirm()
{
    const QString code = AccountCode(accountText);
    if (code.isEmpty()) {
        bSuccess = false;
        m_app.Messages->ShowMsg(MessageKind::Error, QStringLiteral("您选择的账套有误，请确认！"));
        return false;
    }
    bSuccess = true;
    try {
        m_databaseName = NullToStr(
            LookupValue(QStringLiteral("DsName"), QStringLiteral("EAP_Account"),
                        QStringLiteral("cAcc_Num='") + SqlLiteral(code) + u'\'', m_system));
        m_app.LastError.clear();
        // Without a database name the connection would open the login's
        // default database instead of the account's.
        if (m_databaseName.isEmpty())
            m_app.LastError = QStringLiteral("账套数据库名为空");
        else
            m_accountConn = OpenSQLConn(m_app, m_databaseName);
    } catch (const DbError &error) {
        m_app.LastError = error.description();
    }
    if (!m_app.LastError.isEmpty()) {
        bSuccess = false;
        m_app.Messages->ShowMsg(MessageKind::Error,
                                QStringLiteral("您选择的账套数据库丢失，请确认！"));
        return false;
    }
    return true;
}
