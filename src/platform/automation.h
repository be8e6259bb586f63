#pragma once
// Late-bound automation as the accounting product's components are reached:
// objects created by ProgID whose members are called, read and written by
// name. On this platform the machine's class registry is empty, so no
// product component can be created; tests register scripted components, and
// a Windows port would put IDispatch calls behind the same interface.

#include <QHash>
#include <QList>
#include <QString>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <variant>

class AutomationObject;
// An object reference; null is the empty reference (Nothing).
using AutomationRef = std::shared_ptr<AutomationObject>;

// The error numbers and descriptions a late-bound call reports.
namespace AutomationErrors {
inline constexpr int TypeMismatch = 13;  // a value of the wrong kind
inline constexpr int NoObject = 91;      // the object reference is empty
inline constexpr int CannotCreate = 429; // the ProgID is not registered
inline constexpr int NoMember = 438;     // the object has no member of that name
// Any other failure code that a call returns (E_FAIL, 0x80004005).
inline constexpr int Failed = -2147467259;
// The description of any failure code without a text of its own.
inline const QString FailedText = QStringLiteral("自动化错误");
} // namespace AutomationErrors

// A failed creation, call or conversion: the number and description that the
// caller tests.
class AutomationError : public std::exception
{
public:
    AutomationError(int number, const QString &description);
    int number() const { return m_number; }
    QString description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

    static AutomationError typeMismatch();
    static AutomationError noObject();
    static AutomationError cannotCreate();
    static AutomationError noMember();
    // Any other failure of a call.
    static AutomationError failed();

private:
    int m_number;
    QString m_description;
    QByteArray m_what;
};

// A value passed to or returned by a member: empty, text, flag, number or
// object reference. The conversions follow the usual late-bound rules and
// throw a type mismatch where a value cannot be converted.
class AutomationValue
{
public:
    AutomationValue() = default;
    AutomationValue(const QString &text) : m_value(text) {}
    AutomationValue(const char16_t *text) : m_value(QString::fromUtf16(text)) {}
    AutomationValue(const char *) = delete; // would silently become a flag
    AutomationValue(bool flag) : m_value(flag) {}
    AutomationValue(int number) : m_value(qint64(number)) {}
    AutomationValue(qint64 number) : m_value(number) {}
    AutomationValue(AutomationRef object) : m_value(std::move(object)) {}

    bool isEmpty() const { return std::holds_alternative<std::monostate>(m_value); }
    bool isObject() const { return std::holds_alternative<AutomationRef>(m_value); }
    // Empty gives "", a flag "True"/"False", a number its decimal digits.
    QString toText() const;
    // Empty gives false, a number true unless 0, a text "True"/"False" or a
    // number written out.
    bool toFlag() const;
    // Empty gives 0, a flag -1/0, a text holding a whole number its value.
    qint64 toNumber() const;
    // The reference (possibly empty); empty gives the empty reference.
    AutomationRef toObject() const;

private:
    std::variant<std::monostate, QString, bool, qint64, AutomationRef> m_value;
};

// An automation object. Each member throws AutomationError on failure; an
// unknown member name throws AutomationError::noMember().
class AutomationObject
{
public:
    virtual ~AutomationObject() = default;
    // Calls a method (or reads a property with arguments). The arguments are
    // passed by reference: the member may write into them.
    virtual AutomationValue call(const QString &member, QList<AutomationValue> &arguments) = 0;
    virtual AutomationValue get(const QString &property) = 0;
    virtual void set(const QString &property, const AutomationValue &value) = 0;
};

// The same operations on a reference that may be empty (error 91).
AutomationValue Invoke(const AutomationRef &object, const QString &member,
                       QList<AutomationValue> &arguments);
AutomationValue Invoke(const AutomationRef &object, const QString &member,
                       std::initializer_list<AutomationValue> arguments = {});
AutomationValue GetProperty(const AutomationRef &object, const QString &property);
void SetProperty(const AutomationRef &object, const QString &property,
                 const AutomationValue &value);

// The classes that can be created, by ProgID (compared without regard to
// letter case, as the registry compares them).
class AutomationClasses
{
public:
    using Factory = std::function<AutomationRef()>;

    // Registers or replaces the class. The factory may throw AutomationError
    // to report a failed creation.
    void add(const QString &progId, Factory factory);
    void remove(const QString &progId);
    void clear();
    // A new object of the class; AutomationError::cannotCreate() when the
    // ProgID is not registered or the factory gives no object.
    AutomationRef create(const QString &progId) const;

private:
    QHash<QString, Factory> m_factories; // folded ProgID
};

// The classes registered on this machine: none in the program.
AutomationClasses &MachineAutomationClasses();

// A new object of a class registered on this machine.
AutomationRef CreateObject(const QString &progId);
