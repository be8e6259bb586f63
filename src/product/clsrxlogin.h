#pragma once
// The accounting product's login: finds which of the product's login
// components is installed, logs in through it, and keeps what it reported
// (product line, SQL Server credentials, account, year and operator) and the
// connection it opened with them.

#include "platform/automation.h"
#include "platform/registry.h"
#include "session/operatormessages.h"

#include <QString>
#include <memory>

class OdbcConnection;

// A SQL Server connection of the product login: its description in the SQL
// Server provider's form, and the ODBC connection it opens.
class ProductConnection
{
public:
    ProductConnection(const QString &server, const QString &database, const QString &login,
                      const QString &password);

    // "Provider=SQLOLEDB;Server=…;Database=…;Uid=…;Pwd=…;"
    QString ConnectionString() const;
    // Opens the connection; throws DbError with the driver's or the server's
    // description when it does not open.
    void Open();
    // 1 when open, 0 when not.
    int State() const;
    // The same connection, not opened.
    std::shared_ptr<ProductConnection> unopenedCopy() const;
    std::shared_ptr<OdbcConnection> connection() const { return m_connection; }

private:
    QString m_server;
    QString m_database;
    QString m_login;
    QString m_password;
    std::shared_ptr<OdbcConnection> m_connection;
};

class clsRXLogin
{
public:
    clsRXLogin();
    ~clsRXLogin();
    clsRXLogin(const clsRXLogin &) = delete;
    clsRXLogin &operator=(const clsRXLogin &) = delete;

    // Where the login's messages go (its own message box); when none is
    // given, a box writing to standard error is made on the first message.
    void setMessageBox(std::shared_ptr<OperatorMessages> messages);
    bool hasMessageBox() const { return m_messageBox != nullptr; }
    // The registry that SpeLogin consults; the machine's by default.
    void setRegistry(std::shared_ptr<const Registry> registry);

    bool Success() const { return m_Success; }
    bool Install() const { return m_Install; }
    // A new, unopened connection with the stored connection's description.
    // Throws AutomationError when no login stored a connection yet, DbError
    // when the ODBC layer cannot carry its values.
    std::shared_ptr<ProductConnection> SQLConn() const;
    bool Admin() const { return m_Admin; }
    void setAdmin(bool admin) { m_Admin = admin; }
    void setOperator(bool businessOperator) { m_Operator = businessOperator; }
    QString Version() const { return m_Version; }
    QString AccID() const { return m_AccID; }
    QString AccName() const { return m_AccName; }
    QString Year() const { return m_Year; }
    QString Username() const { return m_Username; }
    QString Userpassword() const { return m_Userpassword; }
    QString Server() const { return m_Server; }
    QString Subname() const { return m_Subname; }
    QString UserId() const { return m_UserId; }
    QString DBUser() const { return m_DBUser; }
    QString DBName() const { return m_DBName; }
    // The stored password; a password of exactly two single quotes is
    // replaced by the empty text first, in the store too.
    QString DBPwd();
    // The stored login component, provided one of the older login
    // components can still be created; otherwise the empty reference.
    AutomationRef oLogin();
    // The stored login component's system database object; the empty
    // reference when it cannot be read.
    AutomationRef oZoZorirudb();

    // Logs into the product through whichever login component is installed
    // and opens a connection with the product's SQL Server credentials. True
    // when logged in and connected. Only pSubId is read here (empty means
    // "DP"); in business-operator mode all seven go to the component, which
    // may write into them. Traps every failure; messages go to the message
    // box.
    bool Regedit(QString &pSubId, QString &pAccId, QString &pYearId, QString &pUserId,
                 QString &pPassword, QString &pDate, QString &cSrv);
    // The same through the framework login component only.
    bool RegeditW9();
    // True when one of the product versions that this tool does not log into
    // is installed, or when the registry cannot be consulted.
    bool SpeLogin();
    // Releases the stored login component after calling its ShutDown;
    // failures reach the caller.
    void ShutDown();

private:
    class Procedure;

    void showMessage(int kind, const QString &text);
    // Builds and opens the connection with the credentials found, and on
    // success takes the account fields over; the procedure's result.
    bool openConnection(Procedure &procedure, const QString &password);

    AutomationRef m_login;          // W9Login.clsLogin or RXLoginSQL.Login
    AutomationRef m_frameworkLogin; // RUZezi.W9.Framework.Login.UI.clsLogin
    std::shared_ptr<OperatorMessages> m_messageBox;
    AutomationRef m_databaseKit; // QSDbKit.ZaDudobase
    bool m_Operator = false;
    bool m_Admin = false;
    std::shared_ptr<ProductConnection> m_connection;
    bool m_Success = false;
    bool m_Install = false;
    QString m_AccID;
    QString m_AccName;
    QString m_Year;
    QString m_UserId;
    QString m_Username;
    QString m_Userpassword;
    QString m_Subname;
    QString m_Version;
    QString m_Server;
    QString m_DBUser;
    QString m_DBPwd;
    QString m_DBName;

    std::shared_ptr<const Registry> m_registry;
};

// The process-wide product login, made on first use; start-up and the
// product family lookup both read it.
clsRXLogin &RXLogin();
