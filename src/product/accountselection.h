#pragma once
// What the account and year dialogs do, without the windows: they list the
// accounts (and for the R2/R5/W9 lines the years) of the product's system
// database, apply the caller's presets and check the operator's choice on
// confirmation. Failures go into LastError and are shown as errors through
// the message seam. A window shows the lists and texts and calls Load,
// AccountChanged and Confirm.

#include "session/appstate.h"

#include <QString>
#include <QStringList>

// The account code of a combo box text "[code]name": the text between its
// first character and the first "]"; empty when there is no "]".
QString AccountCode(const QString &comboText);

// frmAccLogin: accounts and years from "ZOZoriru" on the caller's server.
class AccountLogin
{
public:
    explicit AccountLogin(AppState &app) : m_app(app) {}

    // Set by the caller before loading.
    QString cServer;
    QString cUser;
    QString cPwd;
    // Presets before loading; the choice after a confirmation.
    QString cAcc;
    QString cYear;
    bool bSuccess = false;
    bool Success() const { return bSuccess; }

    // The combo boxes: items and current text.
    QStringList accountItems;
    QString accountText;
    QStringList yearItems;
    QString yearText;

    // Connects, lists the accounts and the years of the selected one and
    // applies the presets; false after a failure, which is shown.
    bool Load();
    // The operator picked another account: its years are listed.
    void AccountChanged(const QString &text);
    // True when the choice is valid and the dialog closes; otherwise the
    // error is shown and the dialog stays open.
    bool Confirm();

private:
    bool loadYears();
    void fail(const QString &text);

    AppState &m_app;
    std::shared_ptr<Connection> m_conn;
};

// frmAccLoginTN: accounts of the V and V+ lines from the caller's system
// database connection; confirming opens the chosen account's database.
class AccountLoginTN
{
public:
    // system: the connection it lists from; databaseName and accountConn
    // are the caller's, filled on confirmation.
    AccountLoginTN(AppState &app, Connection &system, QString &databaseName,
                   std::shared_ptr<Connection> &accountConn)
        : m_app(app), m_system(system), m_databaseName(databaseName), m_accountConn(accountConn)
    {
    }

    QString cAcc; // preset before loading
    bool bSuccess = false;
    bool Success() const { return bSuccess; }

    QStringList accountItems;
    QString accountText;

    bool Load();
    bool Confirm();

private:
    void fail(const QString &text);

    AppState &m_app;
    Connection &m_system;
    QString &m_databaseName;
    std::shared_ptr<Connection> &m_accountConn;
};
