// Scripted stand-ins for the product's login components.
#include "productfixture.h"

namespace producttest {

QString logText(const AutomationValue &value)
{
    if (value.isObject())
        return QStringLiteral("<object>");
    return value.toText();
}

ScriptedComponent::ScriptedComponent(const QString &name, std::shared_ptr<QStringList> log)
    : m_name(name), m_log(std::move(log))
{
}

void ScriptedComponent::setProperty(const QString &member, const AutomationValue &value)
{
    m_failing.remove(member.toCaseFolded());
    m_properties.insert(member.toCaseFolded(), value);
}

void ScriptedComponent::setMethod(const QString &member, Method method)
{
    m_failing.remove(member.toCaseFolded());
    m_methods.insert(member.toCaseFolded(), std::move(method));
}

void ScriptedComponent::setFailing(const QString &member, const AutomationError &error)
{
    m_failing.insert(member.toCaseFolded(), error);
}

void ScriptedComponent::removeMember(const QString &member)
{
    const QString key = member.toCaseFolded();
    m_failing.remove(key);
    m_methods.remove(key);
    m_properties.remove(key);
}

AutomationValue ScriptedComponent::property(const QString &member) const
{
    return m_properties.value(member.toCaseFolded());
}

AutomationValue ScriptedComponent::call(const QString &member, QList<AutomationValue> &arguments)
{
    QStringList texts;
    for (const AutomationValue &argument : arguments)
        texts.append(logText(argument));
    m_log->append(m_name + u'.' + member + u'(' + texts.join(QStringLiteral(", ")) + u')');
    return answer(member, arguments);
}

AutomationValue ScriptedComponent::get(const QString &member)
{
    m_log->append(m_name + u'.' + member);
    QList<AutomationValue> none;
    return answer(member, none);
}

void ScriptedComponent::set(const QString &member, const AutomationValue &value)
{
    m_log->append(m_name + u'.' + member + u'=' + logText(value));
    const QString key = member.toCaseFolded();
    if (const auto it = m_failing.constFind(key); it != m_failing.cend())
        throw *it;
    if (!m_properties.contains(key))
        throw AutomationError::noMember();
    m_properties.insert(key, value);
}

AutomationValue ScriptedComponent::answer(const QString &member, QList<AutomationValue> &arguments)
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

Installation::Installation()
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

Installation::~Installation()
{
    MachineAutomationClasses().clear();
}

void Installation::install(const QStringList &progIds)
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

void Installation::installBroken(const QString &progId, const AutomationError &error)
{
    MachineAutomationClasses().add(progId, [this, progId, error]() -> AutomationRef {
        ++creations[progId];
        throw error;
    });
}

QStringList Installation::callsOf(const QString &name) const
{
    QStringList calls;
    for (const QString &entry : *log) {
        if (entry.startsWith(name + u'.'))
            calls.append(entry);
    }
    return calls;
}

std::shared_ptr<MemoryRegistry> registryWith(const QStringList &keys)
{
    auto registry = std::make_shared<MemoryRegistry>();
    for (const QString &key : keys)
        registry->addKey(key);
    return registry;
}

} // namespace producttest
