#pragma once
// Shared set-up of the product login tests: scripted stand-ins for the
// product's login components, registered on this machine by ProgID for the
// length of one test, that answer as each case needs and record every call,
// and a message box that records what it was asked to show.

#include "platform/automation.h"
#include "platform/memoryregistry.h"
#include "session/operatormessages.h"

#include <QHash>
#include <QStringList>
#include <functional>
#include <memory>

namespace producttest {

inline const QString FrameworkLoginClass = QStringLiteral("RUZezi.W9.Framework.Login.UI.clsLogin");
inline const QString W9LoginClass = QStringLiteral("W9Login.clsLogin");
inline const QString R2LoginClass = QStringLiteral("RXLoginSQL.Login");
inline const QString DatabaseKitClass = QStringLiteral("QSDbKit.ZaDudobase");

// A value as the call log writes it.
inline QString logText(const AutomationValue &value)
{
    if (value.isObject())
        return QStringLiteral("<object>");
    return value.toText();
}

// A component whose members answer from a script. Member names are matched
// without regard to letter case. Every call, read and write goes into the
// shared log as "Name.member(a, b)", "Name.member" or "Name.member=value".
class ScriptedComponent : public AutomationObject
{
public:
    using Method = std::function<AutomationValue(QList<AutomationValue> &)>;

    ScriptedComponent(const QString &name, std::shared_ptr<QStringList> log)
        : m_name(name), m_log(std::move(log))
    {
    }

    // A property with a value; writing it replaces the value.
    void setProperty(const QString &member, const AutomationValue &value)
    {
        m_failing.remove(member.toCaseFolded());
        m_properties.insert(member.toCaseFolded(), value);
    }
    // A method; reading it without arguments calls it too.
    void setMethod(const QString &member, Method method)
    {
        m_failing.remove(member.toCaseFolded());
        m_methods.insert(member.toCaseFolded(), std::move(method));
    }
    // A member that fails whenever it is used.
    void setFailing(const QString &member, const AutomationError &error)
    {
        m_failing.insert(member.toCaseFolded(), error);
    }
    // A member the component does not have.
    void removeMember(const QString &member)
    {
        const QString key = member.toCaseFolded();
        m_failing.remove(key);
        m_methods.remove(key);
        m_properties.remove(key);
    }
    AutomationValue property(const QString &member) const
    {
        return m_properties.value(member.toCaseFolded());
    }

    AutomationValue call(const QString &member, QList<AutomationValue> &arguments) override
    {
        QStringList texts;
        for (const AutomationValue &argument : arguments)
            texts.append(logText(argument));
        m_log->append(m_name + u'.' + member + u'(' + texts.join(QStringLiteral(", ")) + u')');
        return answer(member, arguments);
    }
    AutomationValue get(const QString &member) override
    {
        m_log->append(m_name + u'.' + member);
        QList<AutomationValue> none;
        return answer(member, none);
    }
    void set(const QString &member, const AutomationValue &value) override
    {
        m_log->append(m_name + u'.' + member + u'=' + logText(value));
        const QString key = member.toCaseFolded();
        if (const auto it = m_failing.constFind(key); it != m_failing.cend())
            throw *it;
        if (!m_properties.contains(key))
            throw AutomationError::noMember();
        m_properties.insert(key, value);
    }

private:
    AutomationValue answer(const QString &member, QList<AutomationValue> &arguments)
    {
        const QString key = member.toCaseFolded();
        if (const auto it = m_failing.constFind(key); it != m_failing.cend())
            throw *it;
        if (const auto it = m_methods.constFind(key); it != m_methods.cend())
            return (*it)(arguments);
        if (const auto it = m_properties.constFind(key);
            it != m_properties.cend() && arguments.isEmpty())
            return *it;
        throw AutomationError::noMember();
    }

    QString m_name;
    std::shared_ptr<QStringList> m_log;
    QHash<QString, AutomationValue> m_properties;
    QHash<QString, Method> m_methods;
    QHash<QString, AutomationError> m_failing;
};

using ComponentRef = std::shared_ptr<ScriptedComponent>;

// A product installation made of scripted components: the framework login
// component, the login component (one object, for W9Login.clsLogin or
// RXLoginSQL.Login), its system database object and the database kit. By
// default every member answers as on a working installation whose
// administrator login opens no account; tests change what they need and
// then register the classes of the installation they play. Destroying the
// installation unregisters every class again.
class Installation
{
public:
    Installation()
    {
        framework->setMethod(QStringLiteral("login_2"), [](auto &) { return true; });
        framework->setProperty(QStringLiteral("ErrDescript"), QString());
        framework->setProperty(QStringLiteral("userToken"), QStringLiteral("TOKEN-1"));

        login->setMethod(QStringLiteral("Login"), [](auto &) { return true; });
        login->setMethod(QStringLiteral("LoginAs"), [](auto &) { return true; });
        login->setMethod(QStringLiteral("ConstructLogin"), [](auto &) { return true; });
        login->setMethod(QStringLiteral("ClearError"), [](auto &) { return AutomationValue(); });
        login->setMethod(QStringLiteral("ShutDown"), [](auto &) { return AutomationValue(); });
        login->setProperty(QStringLiteral("LogState"), 0);
        login->setProperty(QStringLiteral("sharestring"), QString());
        login->setProperty(QStringLiteral("cAccName"), QString());
        login->setProperty(QStringLiteral("cAcc_Id"), QString());
        login->setProperty(QStringLiteral("ciyear"), QString());
        login->setProperty(QStringLiteral("cSubname"), QStringLiteral("AA"));
        login->setProperty(QStringLiteral("cUserID"), QStringLiteral("admin"));
        login->setProperty(QStringLiteral("cUsername"), QStringLiteral("admin"));
        login->setProperty(QStringLiteral("cUserpassword"), QStringLiteral("op-secret"));
        login->setProperty(QStringLiteral("cServer"), QStringLiteral("127.0.0.1,1"));
        login->setProperty(QStringLiteral("IsAdmin"), true);
        login->setProperty(QStringLiteral("RxDbName"),
                           QStringLiteral("Data Source=127.0.0.1,1;User ID=sa;Password=rx;"));
        login->setProperty(QStringLiteral("ZoZoriruDb"), AutomationRef(systemDb));
        login->setProperty(QStringLiteral("SysPassword"), QString());
        systemDb->setProperty(QStringLiteral("DbConnect"),
                              QStringLiteral("Data Source=127.0.0.1,1;User ID=sa;Password=sys;"));
        kit->setMethod(QStringLiteral("OpenDatabase"), [](auto &) { return true; });
    }
    ~Installation() { MachineAutomationClasses().clear(); }
    Installation(const Installation &) = delete;
    Installation &operator=(const Installation &) = delete;

    // Registers the classes; each creation hands out the scripted object.
    void install(const QStringList &progIds)
    {
        for (const QString &progId : progIds) {
            ComponentRef object = progId == FrameworkLoginClass ? framework
                                  : progId == DatabaseKitClass  ? kit
                                                                : login;
            MachineAutomationClasses().add(progId, [this, progId, object] {
                ++creations[progId];
                return object;
            });
        }
    }
    // Registers a class whose creation fails with the error.
    void installBroken(const QString &progId, const AutomationError &error)
    {
        MachineAutomationClasses().add(progId, [this, progId, error]() -> AutomationRef {
            ++creations[progId];
            throw error;
        });
    }
    // The R5 line: W9Login.clsLogin and the database kit.
    void installR5() { install({W9LoginClass, DatabaseKitClass}); }
    // The R2 line: RXLoginSQL.Login and the database kit.
    void installR2() { install({R2LoginClass, DatabaseKitClass}); }
    // The W9 line: the framework component, W9Login.clsLogin and the kit.
    void installW9() { install({FrameworkLoginClass, W9LoginClass, DatabaseKitClass}); }

    // The logged calls of one component ("Login" for the login component).
    QStringList callsOf(const QString &name) const
    {
        QStringList calls;
        for (const QString &entry : *log) {
            if (entry.startsWith(name + u'.'))
                calls.append(entry);
        }
        return calls;
    }

    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    ComponentRef framework = std::make_shared<ScriptedComponent>(QStringLiteral("Framework"), log);
    ComponentRef login = std::make_shared<ScriptedComponent>(QStringLiteral("Login"), log);
    ComponentRef systemDb = std::make_shared<ScriptedComponent>(QStringLiteral("ZoZoriruDb"), log);
    ComponentRef kit = std::make_shared<ScriptedComponent>(QStringLiteral("Kit"), log);
    QHash<QString, int> creations;
};

// A message box that records each message as "kind:text" and answers
// "确定" (or "否" to questions).
class RecordingMessages : public OperatorMessages
{
public:
    int ShowMsg(int kind, const QString &message) override
    {
        shown.append(QString::number(kind) + u':' + message);
        return kind == MessageKind::Warning || kind == MessageKind::Error ? MessageAnswer::Confirm
                                                                          : MessageAnswer::No;
    }
    QStringList shown;
};

// The registry key of a product version that the tool does not log into.
inline const QString UnsupportedVersionKey = QStringLiteral("SOFTWARE\\青禾软件\\青禾W9V10.1\\");

inline std::shared_ptr<MemoryRegistry> registryWith(const QStringList &keys)
{
    auto registry = std::make_shared<MemoryRegistry>();
    for (const QString &key : keys)
        registry->addKey(key);
    return registry;
}

} // namespace producttest
