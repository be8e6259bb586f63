// The version and edition texts that name the server generation everywhere.
#include "dbaccess/serverversion.h"

#include <QTest>

class TestServerVersion : public QObject
{
    Q_OBJECT

private slots:
    void displayText_data();
    void displayText();
    void versionName_data();
    void versionName();
    void editionName_data();
    void editionName();
};

void TestServerVersion::displayText_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("edition");
    QTest::addColumn<QString>("expected");

    QTest::newRow("2000 SP4 standard") << "8.00.2039"
                                       << "Standard Edition"
                                       << "SQL Server 2000 SP4 标准版";
    QTest::newRow("2000 SP3 enterprise") << "8.00.760"
                                         << "Enterprise Edition"
                                         << "SQL Server 2000 SP3 企业版";
    QTest::newRow("2000 RTM desktop engine") << "8.00.194"
                                             << "Desktop Engine"
                                             << "SQL Server 2000  MSDE";
    QTest::newRow("2005 RTM enterprise") << "9.00.1399.06"
                                         << "Enterprise Edition"
                                         << "SQL Server 2005  企业版";
    QTest::newRow("2005 SP2 express") << "9.00.3042.00"
                                      << "Express Edition"
                                      << "SQL Server 2005 SP2 Express Edition";
    QTest::newRow("2008 SP1 developer") << "10.0.2531.0"
                                        << "Developer Edition"
                                        << "SQL Server 2008 SP1 开发版";
    // The edition is translated whatever the version: the fallback changes
    // only the version part.
    QTest::newRow("unknown major falls back to the number") << "11.0.2100.60"
                                                            << "Enterprise Edition"
                                                            << "11.0.2100.60. 企业版";
}

void TestServerVersion::displayText()
{
    QFETCH(QString, version);
    QFETCH(QString, edition);
    QFETCH(QString, expected);
    QCOMPARE(VersionName(version) + QLatin1Char(' ') + EditionName(edition), expected);
}

void TestServerVersion::versionName_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("expected");

    // Both sides of every service pack bound.
    QTest::newRow("8 383") << "8.00.383"
                           << "SQL Server 2000 ";
    QTest::newRow("8 384") << "8.00.384"
                           << "SQL Server 2000 SP1";
    QTest::newRow("8 533") << "8.00.533"
                           << "SQL Server 2000 SP1";
    QTest::newRow("8 534") << "8.00.534"
                           << "SQL Server 2000 SP2";
    QTest::newRow("8 759") << "8.00.759"
                           << "SQL Server 2000 SP2";
    QTest::newRow("8 2038") << "8.00.2038"
                            << "SQL Server 2000 SP3";
    QTest::newRow("8 2039") << "8.00.2039"
                            << "SQL Server 2000 SP4";
    QTest::newRow("9 2046") << "9.00.2046"
                            << "SQL Server 2005 ";
    QTest::newRow("9 2047") << "9.00.2047"
                            << "SQL Server 2005 SP1";
    QTest::newRow("9 3041") << "9.00.3041"
                            << "SQL Server 2005 SP1";
    QTest::newRow("9 4034") << "9.00.4034"
                            << "SQL Server 2005 SP2";
    QTest::newRow("9 4035") << "9.00.4035"
                            << "SQL Server 2005 SP3";
    QTest::newRow("9 5000 has no SP4") << "9.00.5000.00"
                                       << "SQL Server 2005 SP3";
    QTest::newRow("10 2530") << "10.0.2530"
                             << "SQL Server 2008 ";
    QTest::newRow("10 4000 has no SP2") << "10.0.4000.0"
                                        << "SQL Server 2008 SP1";
    QTest::newRow("build from the third component alone") << "9.00.2046.60"
                                                          << "SQL Server 2005 ";
    QTest::newRow("no third dot: build 0") << "8.00"
                                           << "SQL Server 2000 ";
    QTest::newRow("trailing dot kept") << "9.00.3042."
                                       << "SQL Server 2005 SP2";
    QTest::newRow("numeric prefix of the major") << "9abc.00.3042"
                                                 << "SQL Server 2005 SP2";
    QTest::newRow("no digits: major 0") << "x.1.2"
                                        << "x.1.2.";
    QTest::newRow("empty") << ""
                           << ".";
    QTest::newRow("fallback may contain 2000") << "11.0.2000.1"
                                               << "11.0.2000.1.";
}

void TestServerVersion::versionName()
{
    QFETCH(QString, version);
    QFETCH(QString, expected);
    QCOMPARE(VersionName(version), expected);
}

void TestServerVersion::editionName_data()
{
    QTest::addColumn<QString>("edition");
    QTest::addColumn<QString>("expected");

    QTest::newRow("desktop engine") << "Desktop Engine"
                                    << "MSDE";
    QTest::newRow("developer") << "Developer Edition"
                               << "开发版";
    QTest::newRow("enterprise") << "Enterprise Edition"
                                << "企业版";
    QTest::newRow("enterprise evaluation") << "Enterprise Evaluation Edition"
                                           << "企业评估版";
    QTest::newRow("personal") << "Personal Edition"
                              << "个人版";
    QTest::newRow("standard") << "Standard Edition"
                              << "标准版";
    QTest::newRow("blanks around are ignored") << "  Standard Edition "
                                               << "标准版";
    QTest::newRow("case-sensitive") << "standard edition"
                                    << "standard edition";
    QTest::newRow("64-bit suffix stays English") << "Enterprise Edition (64-bit)"
                                                 << "Enterprise Edition (64-bit)";
    QTest::newRow("unknown kept with its blanks") << " Workgroup Edition "
                                                  << " Workgroup Edition ";
}

void TestServerVersion::editionName()
{
    QFETCH(QString, edition);
    QFETCH(QString, expected);
    QCOMPARE(EditionName(edition), expected);
}

QTEST_GUILESS_MAIN(TestServerVersion)
#include "tst_serverversion.moc"
