// The automation stand-in: creation by ProgID on this machine, calls on an
// empty reference, and the conversions of the values members hand back.
#include "platform/automation.h"

#include <QTest>

namespace {

// An object with one property "Value" and no other member.
class OneProperty : public AutomationObject
{
public:
    AutomationValue call(const QString &member, QList<AutomationValue> &arguments) override
    {
        if (arguments.isEmpty())
            return get(member);
        throw AutomationError::noMember();
    }
    AutomationValue get(const QString &property) override
    {
        if (property.compare(QLatin1String("Value"), Qt::CaseInsensitive) != 0)
            throw AutomationError::noMember();
        return value;
    }
    void set(const QString &property, const AutomationValue &newValue) override
    {
        get(property);
        value = newValue;
    }
    AutomationValue value;
};

} // namespace

Q_DECLARE_METATYPE(AutomationValue)

class TestAutomation : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { MachineAutomationClasses().clear(); }
    void nothingRegistered();
    void createdByProgId();
    void emptyReference();
    void conversions_data();
    void conversions();
};

void TestAutomation::nothingRegistered()
{
    const QStringList progIds = {"RUZezi.W9.Framework.Login.UI.clsLogin", "W9Login.clsLogin",
                                 "RXLoginSQL.Login", "QSDbKit.ZaDudobase"};
    for (const QString &progId : progIds) {
        try {
            CreateObject(progId);
            QFAIL(qPrintable(progId + " was created"));
        } catch (const AutomationError &error) {
            QCOMPARE(error.number(), 429);
        }
    }
}

void TestAutomation::createdByProgId()
{
    auto object = std::make_shared<OneProperty>();
    MachineAutomationClasses().add("W9Login.clsLogin", [object] { return object; });
    QCOMPARE(CreateObject("w9login.CLSLOGIN"), AutomationRef(object));

    MachineAutomationClasses().add("Broken.Class",
                                   []() -> AutomationRef { throw AutomationError::failed(); });
    try {
        CreateObject("Broken.Class");
        QFAIL("created");
    } catch (const AutomationError &error) {
        QCOMPARE(error.description(), QStringLiteral("自动化错误"));
    }
    MachineAutomationClasses().add("Empty.Class", [] { return AutomationRef(); });
    QVERIFY_THROWS_EXCEPTION(AutomationError, CreateObject("Empty.Class"));

    SetProperty(object, "value", QStringLiteral("x"));
    QCOMPARE(GetProperty(object, "VALUE").toText(), QStringLiteral("x"));
    try {
        Invoke(object, "Missing", {1});
        QFAIL("called");
    } catch (const AutomationError &error) {
        QCOMPARE(error.number(), 438);
    }
}

void TestAutomation::emptyReference()
{
    const AutomationRef none;
    const std::function<void()> uses[] = {
        [&] { Invoke(none, "Login"); },
        [&] { GetProperty(none, "LogState"); },
        [&] { SetProperty(none, "cUsername", QStringLiteral("Admin")); },
    };
    for (const auto &use : uses) {
        try {
            use();
            QFAIL("no error");
        } catch (const AutomationError &error) {
            QCOMPARE(error.number(), 91);
        }
    }
}

void TestAutomation::conversions_data()
{
    QTest::addColumn<AutomationValue>("value");
    QTest::addColumn<QString>("text");   // "<13>": type mismatch
    QTest::addColumn<QString>("flag");   // "true", "false" or "<13>"
    QTest::addColumn<QString>("number"); // digits or "<13>"

    QTest::newRow("empty") << AutomationValue() << ""
                           << "false"
                           << "0";
    QTest::newRow("text") << AutomationValue(QStringLiteral("abc")) << "abc"
                          << "<13>"
                          << "<13>";
    QTest::newRow("text 100") << AutomationValue(QStringLiteral("100")) << "100"
                              << "true"
                              << "100";
    QTest::newRow("text False") << AutomationValue(QStringLiteral("false")) << "false"
                                << "false"
                                << "<13>";
    QTest::newRow("flag true") << AutomationValue(true) << "True"
                               << "true"
                               << "-1";
    QTest::newRow("flag false") << AutomationValue(false) << "False"
                                << "false"
                                << "0";
    QTest::newRow("number 0") << AutomationValue(0) << "0"
                              << "false"
                              << "0";
    QTest::newRow("number 7") << AutomationValue(7) << "7"
                              << "true"
                              << "7";
    QTest::newRow("object") << AutomationValue(AutomationRef(std::make_shared<OneProperty>()))
                            << "<13>"
                            << "<13>"
                            << "<13>";
}

void TestAutomation::conversions()
{
    QFETCH(AutomationValue, value);
    QFETCH(QString, text);
    QFETCH(QString, flag);
    QFETCH(QString, number);

    const auto attempt = [](const std::function<QString()> &convert) {
        try {
            return convert();
        } catch (const AutomationError &error) {
            return QStringLiteral("<%1>").arg(error.number());
        }
    };
    QCOMPARE(attempt([&] { return value.toText(); }), text);
    QCOMPARE(
        attempt([&] { return value.toFlag() ? QStringLiteral("true") : QStringLiteral("false"); }),
        flag);
    QCOMPARE(attempt([&] { return QString::number(value.toNumber()); }), number);
}

QTEST_GUILESS_MAIN(TestAutomation)
#include "tst_automation.moc"
