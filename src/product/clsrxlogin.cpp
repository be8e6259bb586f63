// The product login: the login procedures for the R2, R5 and W9 product
// lines, run step by step with the pending-error rule the product's
// components call for, and the members that hand out what they reported.
#include "clsrxlogin.h"

#include "dbaccess/dberror.h"
#include "dbaccess/odbcconnection.h"
#include "dbaccess/sqlconn.h"
#include "platform/computername.h"

#include <optional>

namespace {

const QString FrameworkLoginClass = QStringLiteral("RUZezi.W9.Framework.Login.UI.clsLogin");
const QString W9LoginClass = QStringLiteral("W9Login.clsLogin");
const QString R2LoginClass = QStringLiteral("RXLoginSQL.Login");
const QString DatabaseKitClass = QStringLiteral("QSDbKit.ZaDudobase");

const QString InstallationMessage =
    QStringLiteral("请检查青禾软件系统安装是否正常，是否能正常登录及使用！");
const QString AdministratorRequired = QStringLiteral("登录失败：必须以系统管理员身份登录!");
const QString SupervisorRequired =
    QStringLiteral("请以账套主管身份登录或尝试产品中是否能正常登录!");
const QString SupervisorRequiredW9 = QStringLiteral("登录失败：必须以账套主管身份登录!");
const QString AdministratorNoBusiness = QStringLiteral("系统管理员不能进行业务处理");

// The product versions that this tool does not log into.
const QStringList UnsupportedVersionKeys = {
    QStringLiteral("SOFTWARE\\青禾软件\\青禾ERP-W9\\8.61.000\\"),
    QStringLiteral("SOFTWARE\\青禾软件\\青禾ERP-W9V10.0\\8.10.000\\"),
    QStringLiteral("SOFTWARE\\青禾软件\\青禾软件\\青禾W9V10.1\\8.10.000\\"),
    QStringLiteral("SOFTWARE\\青禾软件\\青禾W9V10.0\\"),
    QStringLiteral("SOFTWARE\\青禾软件\\青禾W9V10.1\\"),
};

// Leading and trailing blanks removed; other white space stays.
QString trimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.sliced(begin, end - begin);
}

// The value of an entry "KEY=value;" of the product's connection data: the
// text after the key up to the first ";" after it, without blanks around
// it; nullopt when the key or its closing ";" is missing. The key is found
// with or without regard to letter case; the value keeps its own.
std::optional<QString> entryValue(const QString &source, const QString &key,
                                  Qt::CaseSensitivity keyCase)
{
    const qsizetype keyAt = source.indexOf(key, 0, keyCase);
    if (keyAt < 0)
        return std::nullopt;
    const qsizetype end = source.indexOf(QLatin1Char(';'), keyAt);
    if (end < 0)
        return std::nullopt;
    const qsizetype valueAt = keyAt + key.size();
    return trimBlanks(source.mid(valueAt, end - valueAt));
}

} // namespace

// One run of a login procedure: a failing step does not end it but leaves a
// pending error (number and description) that later steps test; a test whose
// own evaluation fails counts as satisfied.
class clsRXLogin::Procedure
{
public:
    int number = 0;
    QString description;

    void clear()
    {
        number = 0;
        description.clear();
    }

    template <typename Step> void step(Step &&run)
    {
        try {
            run();
        } catch (const AutomationError &error) {
            record(error.number(), error.description());
        } catch (const DbError &error) {
            record(AutomationErrors::Failed, error.description());
        }
    }

    template <typename Test> bool test(Test &&evaluate)
    {
        try {
            return evaluate();
        } catch (const AutomationError &error) {
            record(error.number(), error.description());
        } catch (const DbError &error) {
            record(AutomationErrors::Failed, error.description());
        }
        return true;
    }

    // The component was not created, by number only.
    bool notCreatedByNumber() const
    {
        return number == AutomationErrors::CannotCreate || number == AutomationErrors::NoObject ||
               number == AutomationErrors::NoMember;
    }
    // The component was not created, by number or by description.
    bool notCreated() const
    {
        return notCreatedByNumber() || description == AutomationErrors::FailedText;
    }

private:
    void record(int errorNumber, const QString &errorDescription)
    {
        number = errorNumber;
        description = errorDescription;
    }
};

ProductConnection::ProductConnection(const QString &server, const QString &database,
                                     const QString &login, const QString &password)
    : m_server(server), m_database(database), m_login(login), m_password(password)
{
}

QString ProductConnection::ConnectionString() const
{
    return SqlConnectionDescription(m_server, m_database, m_login, m_password);
}

void ProductConnection::Open()
{
    if (!m_connection)
        m_connection = std::make_shared<OdbcConnection>();
    m_connection->open(FreeTdsConnectionString(m_server, m_database, m_login, m_password));
}

int ProductConnection::State() const
{
    return m_connection && m_connection->isOpen() ? 1 : 0;
}

std::shared_ptr<ProductConnection> ProductConnection::unopenedCopy() const
{
    return std::make_shared<ProductConnection>(m_server, m_database, m_login, m_password);
}

clsRXLogin::clsRXLogin() : m_registry(defaultRegistry()) {}

clsRXLogin::~clsRXLogin() = default;

void clsRXLogin::setMessageBox(std::shared_ptr<OperatorMessages> messages)
{
    m_messageBox = std::move(messages);
}

void clsRXLogin::setRegistry(std::shared_ptr<const Registry> registry)
{
    m_registry = std::move(registry);
}

void clsRXLogin::showMessage(int kind, const QString &text)
{
    if (!m_messageBox)
        m_messageBox = std::make_shared<StandardErrorMessages>();
    m_messageBox->ShowMsg(kind, text);
}

std::shared_ptr<ProductConnection> clsRXLogin::SQLConn() const
{
    if (!m_connection)
        throw AutomationError::noObject();
    return m_connection->unopenedCopy();
}

QString clsRXLogin::DBPwd()
{
    if (m_DBPwd == QLatin1String("''"))
        m_DBPwd.clear();
    return m_DBPwd;
}

AutomationRef clsRXLogin::oLogin()
{
    // Probes whether one of the older login components can still be made;
    // the probe object itself is dropped again.
    Procedure procedure;
    AutomationRef probe;
    procedure.step([&] { probe = CreateObject(R2LoginClass); });
    if (!procedure.description.isEmpty()) {
        procedure.clear();
        procedure.step([&] { probe = CreateObject(W9LoginClass); });
    }
    if (!procedure.description.isEmpty())
        return {};
    return m_login;
}

AutomationRef clsRXLogin::oZoZorirudb()
{
    try {
        return GetProperty(m_login, QStringLiteral("ZoZoriruDb")).toObject();
    } catch (const AutomationError &) {
        return {};
    }
}

bool clsRXLogin::SpeLogin()
{
    // Every key is tested, even after one was found.
    bool installed = false;
    for (const QString &key : UnsupportedVersionKeys) {
        try {
            if (!m_registry || RegKeyExists(*m_registry, key))
                installed = true;
        } catch (const std::exception &) {
            installed = true;
        }
    }
    return installed;
}

void clsRXLogin::ShutDown()
{
    if (!m_login)
        return;
    Invoke(m_login, QStringLiteral("ShutDown"));
    m_login.reset();
}

bool clsRXLogin::Regedit(QString &pSubId, QString &pAccId, QString &pYearId, QString &pUserId,
                         QString &pPassword, QString &pDate, QString &cSrv)
{
    Procedure procedure;
    bool result = false;
    bool olderLine = false; // the R5/R2 components rather than the framework one

    m_Version.clear();
    m_Success = false;
    m_Install = false;
    if (pSubId.isEmpty())
        pSubId = QStringLiteral("DP");

    // The operator is sent back here when the login opened an account in
    // administrator mode; everything from the component's creation on runs
    // again.
    for (;;) {
        procedure.clear();
        m_Version.clear();
        procedure.step([&] { m_frameworkLogin = CreateObject(FrameworkLoginClass); });

        if (procedure.notCreated()) {
            // The older login components of the R5 and R2 lines.
            olderLine = true;
            m_Version = QStringLiteral("R5");
            procedure.clear();
            procedure.step([&] { m_login = CreateObject(W9LoginClass); });
            if (procedure.number == AutomationErrors::NoObject) {
                showMessage(MessageKind::Error, InstallationMessage);
                m_Install = false;
                return false;
            }
            if (procedure.notCreated()) {
                procedure.clear();
                m_Version = QStringLiteral("R2");
                procedure.step([&] { m_login = CreateObject(R2LoginClass); });
                if (procedure.notCreatedByNumber()) {
                    m_Version.clear();
                    m_Install = false;
                    return false;
                }
            }
            if (SpeLogin())
                return false;

            if (!m_Admin) {
                procedure.step([&] {
                    QList<AutomationValue> arguments{pSubId,    pAccId, pYearId, pUserId,
                                                     pPassword, pDate,  cSrv};
                    Invoke(m_login, QStringLiteral("Login"), arguments);
                    QString *const written[] = {&pSubId,    &pAccId, &pYearId, &pUserId,
                                                &pPassword, &pDate,  &cSrv};
                    for (qsizetype i = 0; i < arguments.size() && i < 7; ++i)
                        *written[i] = arguments.at(i).toText();
                });
            } else {
                if (m_Version == QLatin1String("R5")) {
                    procedure.step([&] {
                        Invoke(m_login, QStringLiteral("Login"),
                               {u"AA", QString(), QString(), u"admin", QString(), QString(),
                                ComputerName()});
                    });
                } else {
                    procedure.step([&] { Invoke(m_login, QStringLiteral("LoginAs"), {u"DP"}); });
                }
                if (!procedure.description.isEmpty()) {
                    procedure.step([&] {
                        SetProperty(GetProperty(m_login, QStringLiteral("Login")).toObject(),
                                    QStringLiteral("cUsername"), u"Admin");
                    });
                    procedure.step([&] { Invoke(m_login, QStringLiteral("Login"), {u"DP"}); });
                }
            }
        } else {
            // The framework login component of the W9 line.
            olderLine = false;
            m_Version = QStringLiteral("W9");
            if (SpeLogin())
                return false;
            // The framework component does not log in administrators; start-up
            // then offers its own login dialog.
            if (m_Admin)
                return false;
            if (procedure.test([&] {
                    return !Invoke(m_frameworkLogin, QStringLiteral("login_2"), {u"DP"}).toFlag();
                })) {
                procedure.step([&] {
                    showMessage(
                        MessageKind::Error,
                        GetProperty(m_frameworkLogin, QStringLiteral("ErrDescript")).toText() +
                            QStringLiteral("登录错误"));
                });
                return false;
            }
            procedure.clear();
            procedure.step([&] { m_login = CreateObject(W9LoginClass); });
            if (procedure.notCreated()) {
                showMessage(MessageKind::Error, InstallationMessage);
                m_Install = false;
                return false;
            }
            procedure.step([&] { Invoke(m_login, QStringLiteral("ClearError")); });
            if (procedure.test([&] {
                    return !Invoke(m_login, QStringLiteral("ConstructLogin"),
                                   {GetProperty(m_frameworkLogin, QStringLiteral("userToken"))})
                                .toFlag();
                })) {
                if (!procedure.test([&] {
                        return GetProperty(m_login, QStringLiteral("sharestring"))
                            .toText()
                            .isEmpty();
                    })) {
                    procedure.step([&] {
                        showMessage(MessageKind::Error,
                                    GetProperty(m_login, QStringLiteral("sharestring")).toText() +
                                        QStringLiteral("错误号： ") +
                                        GetProperty(m_login, QStringLiteral("LogState")).toText());
                    });
                }
                m_Install = false;
                procedure.step([&] { Invoke(m_login, QStringLiteral("ClearError")); });
                return false;
            }
        }

        m_Install = true;
        if (procedure.test([&] {
                return GetProperty(m_login, QStringLiteral("LogState")).toNumber() == 100;
            })) {
            procedure.step([&] { Invoke(m_login, QStringLiteral("ClearError")); });
            return false;
        }
        // An account opened in administrator mode is not what start-up asked
        // for; an unreadable account name is taken as one, in either mode.
        if (procedure.test([&] {
                const bool accountOpened =
                    !GetProperty(m_login, QStringLiteral("cAccName")).toText().isEmpty();
                return accountOpened && m_Admin;
            })) {
            showMessage(MessageKind::Warning, AdministratorRequired);
            continue;
        }
        break;
    }

    // A business operator of the older line must be an account supervisor;
    // an unreadable IsAdmin is taken as "not a supervisor".
    if (!m_Admin && !m_Operator && procedure.test([&] {
            return !GetProperty(m_login, QStringLiteral("IsAdmin")).toFlag() && olderLine;
        })) {
        showMessage(MessageKind::Warning, SupervisorRequired);
        return false;
    }

    // The SQL Server credentials, from the product's own connection data.
    procedure.step([&] { m_databaseKit = CreateObject(DatabaseKitClass); });
    procedure.step([&] {
        Invoke(m_databaseKit, QStringLiteral("OpenDatabase"),
               {GetProperty(m_login, QStringLiteral("RxDbName"))});
    });
    QString source;
    if (m_Admin) {
        procedure.step([&] {
            source = GetProperty(GetProperty(m_login, QStringLiteral("ZoZoriruDb")).toObject(),
                                 QStringLiteral("DbConnect"))
                         .toText();
        });
    } else {
        procedure.step([&] { source = GetProperty(m_login, QStringLiteral("RxDbName")).toText(); });
    }
    QString password;
    if (const auto value = entryValue(source, QStringLiteral("PASSWORD="), Qt::CaseInsensitive))
        password = *value;
    if (const auto value = entryValue(source, QStringLiteral("DATA SOURCE="), Qt::CaseInsensitive))
        m_Server = *value;
    password.remove(QLatin1Char('"'));
    if (procedure.test([&] {
            return !GetProperty(m_login, QStringLiteral("SysPassword")).toText().isEmpty();
        }))
        procedure.step(
            [&] { password = GetProperty(m_login, QStringLiteral("SysPassword")).toText(); });
    if (password == QLatin1String("''"))
        password.clear();
    m_DBPwd = password;
    if (m_Server.isEmpty())
        procedure.step(
            [&] { m_Server = GetProperty(m_login, QStringLiteral("cServer")).toText(); });
    m_DBUser = QStringLiteral("SA");
    QString account;
    QString year;
    if (procedure.test([&] {
            account = GetProperty(m_login, QStringLiteral("cAcc_Id")).toText();
            year = GetProperty(m_login, QStringLiteral("ciyear")).toText();
            return account.isEmpty() || year.isEmpty();
        }))
        m_DBName = QStringLiteral("ZOZoriru");
    else
        m_DBName = QStringLiteral("ZAdudo_") + account + QLatin1Char('_') + year;

    result = openConnection(procedure, password);

    // The product refuses business work to its system administrator, which
    // is the login start-up asked for: that counts as logged in.
    if (!m_Success && !result && procedure.test([&] {
            return GetProperty(m_login, QStringLiteral("sharestring")).toText() ==
                   AdministratorNoBusiness;
        })) {
        m_Success = true;
        result = true;
    }
    return result;
}

bool clsRXLogin::openConnection(Procedure &procedure, const QString &password)
{
    procedure.step([&] {
        m_connection =
            std::make_shared<ProductConnection>(m_Server, m_DBName, QStringLiteral("SA"), password);
        m_connection->Open();
    });
    if (!procedure.test([&] { return m_connection->State() == 1; }))
        return false;
    const std::pair<QString *, const char16_t *> fields[] = {
        {&m_AccID, u"cAcc_Id"},
        {&m_AccName, u"cAccName"},
        {&m_Year, u"ciyear"},
        {&m_Subname, u"cSubname"},
        {&m_UserId, u"cUserID"},
        {&m_Username, u"cUsername"},
        {&m_Userpassword, u"cUserpassword"},
    };
    for (const auto &[field, member] : fields)
        procedure.step([&] { *field = GetProperty(m_login, QString::fromUtf16(member)).toText(); });
    m_Success = true;
    return true;
}

bool clsRXLogin::RegeditW9()
{
    Procedure procedure;
    m_Success = false;

    for (;;) {
        procedure.step([&] { m_frameworkLogin = CreateObject(FrameworkLoginClass); });
        if (procedure.notCreatedByNumber()) {
            showMessage(MessageKind::Error, InstallationMessage);
            return false;
        }
        if (procedure.test([&] {
                return !Invoke(m_frameworkLogin, QStringLiteral("login_2"), {u"DP"}).toFlag();
            })) {
            procedure.step([&] {
                showMessage(MessageKind::Error,
                            GetProperty(m_frameworkLogin, QStringLiteral("ErrDescript")).toText() +
                                QStringLiteral("登录错误"));
            });
            return false;
        }
        procedure.step([&] { m_login = CreateObject(W9LoginClass); });
        if (procedure.notCreatedByNumber()) {
            showMessage(MessageKind::Error, InstallationMessage);
            return false;
        }
        procedure.step([&] { Invoke(m_login, QStringLiteral("ClearError")); });
        if (procedure.test([&] {
                return !Invoke(m_login, QStringLiteral("ConstructLogin"),
                               {GetProperty(m_frameworkLogin, QStringLiteral("userToken"))})
                            .toFlag();
            })) {
            if (!procedure.test([&] {
                    return GetProperty(m_login, QStringLiteral("sharestring")).toText().isEmpty();
                })) {
                procedure.step([&] {
                    showMessage(MessageKind::Error,
                                GetProperty(m_login, QStringLiteral("sharestring")).toText() +
                                    QStringLiteral("错误号： ") +
                                    GetProperty(m_login, QStringLiteral("LogState")).toText());
                });
            }
            procedure.step([&] { Invoke(m_login, QStringLiteral("ClearError")); });
            return false;
        }
        if (!m_Admin && !m_Operator && procedure.test([&] {
                return !GetProperty(m_login, QStringLiteral("IsAdmin")).toFlag();
            })) {
            showMessage(MessageKind::Warning, SupervisorRequiredW9);
            continue;
        }
        break;
    }

    procedure.step([&] { m_databaseKit = CreateObject(DatabaseKitClass); });
    procedure.step([&] {
        Invoke(m_databaseKit, QStringLiteral("OpenDatabase"),
               {GetProperty(m_login, QStringLiteral("RxDbName"))});
    });
    QString source;
    procedure.step([&] { source = GetProperty(m_login, QStringLiteral("RxDbName")).toText(); });
    QString password;
    if (const auto value = entryValue(source, QStringLiteral("PASSWORD="), Qt::CaseSensitive))
        password = *value;
    if (procedure.test([&] {
            return !GetProperty(m_login, QStringLiteral("SysPassword")).toText().isEmpty();
        }))
        procedure.step(
            [&] { password = GetProperty(m_login, QStringLiteral("SysPassword")).toText(); });
    m_DBPwd = password;
    procedure.step([&] { m_Server = GetProperty(m_login, QStringLiteral("cServer")).toText(); });
    m_DBUser = QStringLiteral("SA");
    QString account;
    if (procedure.test([&] {
            account = GetProperty(m_login, QStringLiteral("cAcc_Id")).toText();
            return account.isEmpty();
        }))
        m_DBName = QStringLiteral("ZOZoriru");
    else
        procedure.step([&] {
            m_DBName = QStringLiteral("ZAdudo_") + account + QLatin1Char('_') +
                       GetProperty(m_login, QStringLiteral("ciyear")).toText();
        });
    // The stored password keeps the two quotes; DBPwd hands them out empty.
    if (password == QLatin1String("''"))
        password.clear();
    return openConnection(procedure, password);
}

clsRXLogin &RXLogin()
{
    static clsRXLogin login;
    return login;
}
