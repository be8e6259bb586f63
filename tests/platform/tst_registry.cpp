#include "platform/codepage.h"
#include "platform/computername.h"
#include "platform/memoryregistry.h"

#include <QTest>

#include <sys/utsname.h>

namespace {

const QString Product = QStringLiteral("SOFTWARE\\Vendor\\Product\\9.0");

} // namespace

class TestRegistry : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_registry = MemoryRegistry();
        QVERIFY(m_registry.setString(Product, QStringLiteral("InstallPath"),
                                     QStringLiteral("C:\\Program Files\\账务")));
        QVERIFY(m_registry.setString(Product, QString(), QStringLiteral("default value")));
        QVERIFY(m_registry.setString(Product, QStringLiteral("Ascii127"), QString(127, u'a')));
        QVERIFY(m_registry.setString(Product, QStringLiteral("Ascii128"), QString(128, u'a')));
        QVERIFY(m_registry.setString(Product, QStringLiteral("Chinese63"), QString(63, u'账')));
        QVERIFY(m_registry.setString(Product, QStringLiteral("Chinese64"), QString(64, u'账')));
        QVERIFY(m_registry.setData(Product, QStringLiteral("EmbeddedNul"),
                                   QByteArray("abc\0def\0", 8)));
        QVERIFY(
            m_registry.setData(Product, QStringLiteral("Unterminated128"), QByteArray(128, 'u')));
        QVERIFY(m_registry.addKey(QStringLiteral("SOFTWARE\\Empty")));
    }

    void readRegString_data()
    {
        QTest::addColumn<QString>("keyPath");
        QTest::addColumn<QString>("valueName");
        QTest::addColumn<QString>("expected");
        const QString path = QStringLiteral("C:\\Program Files\\账务");
        QTest::newRow("below the root") << Product << "InstallPath" << path;
        QTest::newRow("root name in front")
            << "HKEY_LOCAL_MACHINE\\" + Product << "InstallPath" << path;
        QTest::newRow("root name in lower case")
            << "hkey_local_machine\\software\\vendor\\product\\9.0"
            << "InstallPath" << path;
        QTest::newRow("value name in other letter case") << Product << "INSTALLPATH" << path;
        QTest::newRow("default value") << Product << ""
                                       << "default value";
        QTest::newRow("missing value") << Product << "Version"
                                       << "";
        QTest::newRow("missing key") << "SOFTWARE\\Vendor\\Other"
                                     << "InstallPath"
                                     << "";
        QTest::newRow("key without values") << "SOFTWARE\\Empty"
                                            << ""
                                            << "";
        QTest::newRow("127 bytes are read whole") << Product << "Ascii127" << QString(127, u'a');
        QTest::newRow("128 bytes do not fit") << Product << "Ascii128"
                                              << "";
        QTest::newRow("63 double-byte characters are read")
            << Product << "Chinese63" << QString(63, u'账');
        QTest::newRow("64 double-byte characters do not fit") << Product << "Chinese64"
                                                              << "";
        QTest::newRow("cut at an embedded NUL") << Product << "EmbeddedNul"
                                                << "abc";
        QTest::newRow("128 bytes without terminator fill the buffer")
            << Product << "Unterminated128" << QString(128, u'u');
        QTest::newRow("path of 1000 characters")
            << "SOFTWARE\\" + QString(991, u'k') << "InstallPath"
            << "";
        QTest::newRow("1000 characters of short names")
            << QStringLiteral("SOFTWARE\\k").repeated(100) << "InstallPath"
            << "";
        QTest::newRow("empty path is the root") << ""
                                                << "InstallPath"
                                                << "";
    }
    void readRegString()
    {
        QFETCH(QString, keyPath);
        QFETCH(QString, valueName);
        QFETCH(QString, expected);
        QCOMPARE(ReadRegString(m_registry, keyPath, valueName), expected);
    }

    void regKeyExists_data()
    {
        QTest::addColumn<QString>("keyPath");
        QTest::addColumn<bool>("expected");
        QTest::newRow("key") << Product << true;
        QTest::newRow("other letter case") << "software\\VENDOR\\product\\9.0" << true;
        QTest::newRow("key above it") << "SOFTWARE\\Vendor" << true;
        QTest::newRow("trailing backslash") << Product + "\\" << true;
        QTest::newRow("root name is not stripped") << "HKEY_LOCAL_MACHINE\\" + Product << false;
        QTest::newRow("missing key") << "SOFTWARE\\Vendor\\Other" << false;
        QTest::newRow("doubled backslash") << "SOFTWARE\\\\Vendor" << false;
        QTest::newRow("path of 1000 characters") << "SOFTWARE\\" + QString(991, u'k') << false;
        QTest::newRow("1000 characters of short names")
            << QStringLiteral("SOFTWARE\\k").repeated(100) << false;
    }
    void regKeyExists()
    {
        QFETCH(QString, keyPath);
        QFETCH(bool, expected);
        QCOMPARE(RegKeyExists(m_registry, keyPath), expected);
    }

    // Windows refuses key names longer than 255 characters; so does the store.
    void keyNameLimit()
    {
        QVERIFY(m_registry.addKey("SOFTWARE\\" + QString(255, u'k')));
        QVERIFY(RegKeyExists(m_registry, "SOFTWARE\\" + QString(255, u'K')));
        QVERIFY(!m_registry.setString("SOFTWARE\\" + QString(256, u'k'), QString(), "x"));
        QVERIFY(!RegKeyExists(m_registry, "SOFTWARE\\" + QString(256, u'k')));
    }

    // The program's registry holds no product.
    void programRegistryIsEmpty()
    {
        QVERIFY(!RegKeyExists(QStringLiteral("SOFTWARE\\Vendor\\Product\\9.0")));
        QCOMPARE(ReadRegString(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Product\\9.0"),
                               QStringLiteral("InstallPath")),
                 QString());
    }

    void computerName()
    {
        utsname host{};
        QCOMPARE(::uname(&host), 0);
        QCOMPARE(ComputerName(), QString::fromLocal8Bit(host.nodename).left(255));
        QVERIFY(!ComputerName().isEmpty());
    }

private:
    MemoryRegistry m_registry;
};

QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
