#pragma once
// Shared set-up of the product login tests: scripted stand-ins for the
// product's login components, registered on this machine by ProgID for the
// length of one test, that answer as each case needs and record every call.

#include "platform/automation.h"
#include "platform/memoryregistry.h"
#include "scriptedmessages.h"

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
QString logText(const AutomationValue &value);

// A component whose members answer from a script. Member names are matched
// without regard to letter case. Every call, read and write goes into the
// shared log as "Name.member(a, b)", "Name.member" or "Name.member=value".
class ScriptedComponent : public AutomationObject
{
public:
    using Method = std::function<AutomationValue(QList<AutomationValue> &)>;

    ScriptedComponent(const QString &name, std::shared_ptr<QStringList> log);

    // A property with a value; writing it replaces the value.
    void setProperty(const QString &member, const AutomationValue &value);
    // A method; reading it without arguments calls it too.
    void setMethod(const QString &member, Method method);
    // A member that fails whenever it is used.
    void setFailing(const QString &member, const AutomationError &error);
    // A member the component does not have.
    void removeMember(const QString &member);
    AutomationValue property(const QString &member) const;

    AutomationValue call(const QString &member, QList<AutomationValue> &arguments) override;
    AutomationValue get(const QString &member) override;
    void set(const QString &member, const AutomationValue &value) override;

private:
    AutomationValue answer(const QString &member, QList<AutomationValue> &arguments);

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
    Installation();
    ~Installation();
    Installation(const Installation &) = delete;
    Installation &operator=(const Installation &) = delete;

    // Registers the classes; each creation hands out the scripted object.
    void install(const QStringList &progIds);
    // Registers a class whose creation fails with the error.
    void installBroken(const QString &progId, const AutomationError &error);
    // The R5 line: W9Login.clsLogin and the database kit.
    void installR5() { install({W9LoginClass, DatabaseKitClass}); }
    // The R2 line: RXLoginSQL.Login and the database kit.
    void installR2() { install({R2LoginClass, DatabaseKitClass}); }
    // The W9 line: the framework component, W9Login.clsLogin and the kit.
    void installW9() { install({FrameworkLoginClass, W9LoginClass, DatabaseKitClass}); }

    // The logged calls of one component ("Login" for the login component).
    QStringList callsOf(const QString &name) const;

    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    ComponentRef framework = std::make_shared<ScriptedComponent>(QStringLiteral("Framework"), log);
    ComponentRef login = std::make_shared<ScriptedComponent>(QStringLiteral("Login"), log);
    ComponentRef systemDb = std::make_shared<ScriptedComponent>(QStringLiteral("ZoZoriruDb"), log);
    ComponentRef kit = std::make_shared<ScriptedComponent>(QStringLiteral("Kit"), log);
    QHash<QString, int> creations;
};

// The registry key of a product version that the tool does not log into.
inline const QString UnsupportedVersionKey = QStringLiteral("SOFTWARE\\青禾软件\\青禾W9V10.1\\");

std::shared_ptr<MemoryRegistry> registryWith(const QStringList &keys);

} // namespace producttest
