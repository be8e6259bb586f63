// Late-bound automation: values, errors, calls on possibly empty references
// and the machine's class registry.
#include "automation.h"

AutomationError::AutomationError(int number, const QString &description)
    : m_number(number), m_description(description),
      m_what(QStringLiteral("%1 (%2)").arg(description).arg(number).toUtf8())
{
}

AutomationError AutomationError::typeMismatch()
{
    return {AutomationErrors::TypeMismatch, QStringLiteral("类型不匹配")};
}

AutomationError AutomationError::noObject()
{
    return {AutomationErrors::NoObject, QStringLiteral("对象变量或 With 块变量未设置")};
}

AutomationError AutomationError::cannotCreate()
{
    return {AutomationErrors::CannotCreate, QStringLiteral("ActiveX 部件不能创建对象")};
}

AutomationError AutomationError::noMember()
{
    return {AutomationErrors::NoMember, QStringLiteral("对象不支持该属性或方法")};
}

AutomationError AutomationError::failed()
{
    return {AutomationErrors::Failed, AutomationErrors::FailedText};
}

QString AutomationValue::toText() const
{
    if (const auto *text = std::get_if<QString>(&m_value))
        return *text;
    if (const auto *flag = std::get_if<bool>(&m_value))
        return *flag ? QStringLiteral("True") : QStringLiteral("False");
    if (const auto *number = std::get_if<qint64>(&m_value))
        return QString::number(*number);
    if (isEmpty())
        return {};
    throw AutomationError::typeMismatch();
}

bool AutomationValue::toFlag() const
{
    if (const auto *flag = std::get_if<bool>(&m_value))
        return *flag;
    if (const auto *number = std::get_if<qint64>(&m_value))
        return *number != 0;
    if (const auto *text = std::get_if<QString>(&m_value)) {
        const QString trimmed = text->trimmed();
        if (trimmed.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (trimmed.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return false;
        bool ok = false;
        const double number = trimmed.toDouble(&ok);
        if (ok)
            return number != 0;
        throw AutomationError::typeMismatch();
    }
    if (isEmpty())
        return false;
    throw AutomationError::typeMismatch();
}

qint64 AutomationValue::toNumber() const
{
    if (const auto *number = std::get_if<qint64>(&m_value))
        return *number;
    if (const auto *flag = std::get_if<bool>(&m_value))
        return *flag ? -1 : 0;
    if (const auto *text = std::get_if<QString>(&m_value)) {
        bool ok = false;
        const qint64 number = text->trimmed().toLongLong(&ok);
        if (ok)
            return number;
        throw AutomationError::typeMismatch();
    }
    if (isEmpty())
        return 0;
    throw AutomationError::typeMismatch();
}

AutomationRef AutomationValue::toObject() const
{
    if (const auto *object = std::get_if<AutomationRef>(&m_value))
        return *object;
    if (isEmpty())
        return {};
    throw AutomationError::typeMismatch();
}

AutomationValue Invoke(const AutomationRef &object, const QString &member,
                       QList<AutomationValue> &arguments)
{
    if (!object)
        throw AutomationError::noObject();
    return object->call(member, arguments);
}

AutomationValue Invoke(const AutomationRef &object, const QString &member,
                       std::initializer_list<AutomationValue> arguments)
{
    QList<AutomationValue> list(arguments);
    return Invoke(object, member, list);
}

AutomationValue GetProperty(const AutomationRef &object, const QString &property)
{
    if (!object)
        throw AutomationError::noObject();
    return object->get(property);
}

void SetProperty(const AutomationRef &object, const QString &property, const AutomationValue &value)
{
    if (!object)
        throw AutomationError::noObject();
    object->set(property, value);
}

void AutomationClasses::add(const QString &progId, Factory factory)
{
    m_factories.insert(progId.toCaseFolded(), std::move(factory));
}

void AutomationClasses::remove(const QString &progId)
{
    m_factories.remove(progId.toCaseFolded());
}

void AutomationClasses::clear()
{
    m_factories.clear();
}

AutomationRef AutomationClasses::create(const QString &progId) const
{
    const auto it = m_factories.constFind(progId.toCaseFolded());
    if (it == m_factories.cend() || !*it)
        throw AutomationError::cannotCreate();
    AutomationRef object = (*it)();
    if (!object)
        throw AutomationError::cannotCreate();
    return object;
}

AutomationClasses &MachineAutomationClasses()
{
    static AutomationClasses classes;
    return classes;
}

AutomationRef CreateObject(const QString &progId)
{
    return MachineAutomationClasses().create(progId);
}
