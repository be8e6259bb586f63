// The version and edition texts shown in the caption, and the server
// generation each major version takes.
#include "dbaccess/serverversion.h"

#include <QTest>

Q_DECLARE_METATYPE(ServerGeneration)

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
    void generation_data();
    void generation();
};

void TestServerVersion::displayText_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("productLevel");
    QTest::addColumn<QString>("updateLevel");
    QTest::addColumn<QString>("edition");
    QTest::addColumn<QString>("expected");

    // Every release from SQL Server 2000 to 2025, at its first and at its
    // last service pack, as the servers report them. Before 2012 the levels
    // are not asked for (empty here) and come from the build.
    auto row = [](const char *name, const char *version, const char *level, const char *update,
                  const char *edition, const char *expected) {
        QTest::newRow(name) << QString::fromUtf8(version) << QString::fromUtf8(level)
                            << QString::fromUtf8(update) << QString::fromUtf8(edition)
                            << QString::fromUtf8(expected);
    };
    row("2000 RTM desktop engine", "8.00.194", "", "", "Desktop Engine", "SQL Server 2000  MSDE");
    row("2000 SP3 enterprise", "8.00.760", "", "", "Enterprise Edition",
        "SQL Server 2000 SP3 企业版");
    row("2000 SP4 standard", "8.00.2039", "", "", "Standard Edition", "SQL Server 2000 SP4 标准版");
    row("2005 RTM enterprise", "9.00.1399.06", "", "", "Enterprise Edition",
        "SQL Server 2005  企业版");
    row("2005 SP2 express", "9.00.3042.00", "", "", "Express Edition",
        "SQL Server 2005 SP2 精简版");
    row("2005 SP4 workgroup", "9.00.5000.00", "", "", "Workgroup Edition",
        "SQL Server 2005 SP4 工作组版");
    row("2008 SP1 developer", "10.0.2531.0", "", "", "Developer Edition",
        "SQL Server 2008 SP1 开发版");
    row("2008 SP4 64-bit", "10.0.6000.29", "", "", "Standard Edition (64-bit)",
        "SQL Server 2008 SP4 标准版 (64 位)");
    row("2008 R2 RTM", "10.50.1600.1", "", "", "Datacenter Edition (64-bit)",
        "SQL Server 2008 R2  数据中心版 (64 位)");
    row("2008 R2 SP3 standard", "10.50.6000.34", "", "", "Standard Edition",
        "SQL Server 2008 R2 SP3 标准版");
    row("2012 RTM", "11.0.2100.60", "RTM", "", "Enterprise Edition", "SQL Server 2012 RTM 企业版");
    row("2012 SP4", "11.0.7001.0", "SP4", "", "Enterprise Edition", "SQL Server 2012 SP4 企业版");
    row("2012 SP4 without a reported level", "11.0.7001.0", "", "", "Web Edition",
        "SQL Server 2012 SP4 Web 版");
    row("2014 SP3 business intelligence", "12.0.6024.0", "SP3", "", "Business Intelligence Edition",
        "SQL Server 2014 SP3 商业智能版");
    row("2016 SP2 shows no cumulative update", "13.0.5026.0", "SP2", "CU17",
        "Enterprise Edition: Core-based Licensing (64-bit)",
        "SQL Server 2016 SP2 企业版（基于内核的许可） (64 位)");
    row("2017 RTM", "14.0.1000.169", "RTM", "", "Express Edition with Advanced Services (64-bit)",
        "SQL Server 2017 RTM 精简版（高级服务） (64 位)");
    row("2019 CU18", "15.0.4261.1", "RTM", "CU18", "Enterprise Edition",
        "SQL Server 2019 CU18 企业版");
    row("2022 RTM", "16.0.1000.6", "RTM", "", "Developer Edition", "SQL Server 2022 RTM 开发版");
    row("2025 RTM", "17.0.1000.7", "RTM", "", "Standard Developer Edition (64-bit)",
        "SQL Server 2025 RTM 标准开发版 (64 位)");
    // An unknown major keeps its number; the edition is translated anyway.
    row("unknown major falls back to the number", "18.0.100.1", "RTM", "", "Enterprise Edition",
        "18.0.100.1. 企业版");
}

void TestServerVersion::displayText()
{
    QFETCH(QString, version);
    QFETCH(QString, productLevel);
    QFETCH(QString, updateLevel);
    QFETCH(QString, edition);
    QFETCH(QString, expected);
    QCOMPARE(VersionName(version, productLevel, updateLevel) + QLatin1Char(' ') +
                 EditionName(edition),
             expected);
}

void TestServerVersion::versionName_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("expected");

    // Both sides of every service pack bound that the build decides.
    const std::pair<const char *, const char *> rows[] = {
        {"8.00.383", "SQL Server 2000 "},
        {"8.00.384", "SQL Server 2000 SP1"},
        {"8.00.533", "SQL Server 2000 SP1"},
        {"8.00.534", "SQL Server 2000 SP2"},
        {"8.00.759", "SQL Server 2000 SP2"},
        {"8.00.760", "SQL Server 2000 SP3"},
        {"8.00.2038", "SQL Server 2000 SP3"},
        {"8.00.2039", "SQL Server 2000 SP4"},
        {"9.00.2046", "SQL Server 2005 "},
        {"9.00.2047", "SQL Server 2005 SP1"},
        {"9.00.3041", "SQL Server 2005 SP1"},
        {"9.00.3042", "SQL Server 2005 SP2"},
        {"9.00.4034", "SQL Server 2005 SP2"},
        {"9.00.4035", "SQL Server 2005 SP3"},
        {"9.00.4999", "SQL Server 2005 SP3"},
        {"9.00.5000.00", "SQL Server 2005 SP4"},
        {"10.0.1600.22", "SQL Server 2008 "},
        {"10.0.2530", "SQL Server 2008 "},
        {"10.0.2531.0", "SQL Server 2008 SP1"},
        {"10.0.3999", "SQL Server 2008 SP1"},
        {"10.0.4000.0", "SQL Server 2008 SP2"},
        {"10.0.5499", "SQL Server 2008 SP2"},
        {"10.0.5500.0", "SQL Server 2008 SP3"},
        {"10.0.6000.29", "SQL Server 2008 SP4"},
        // 2008 R2 against 2008: the same builds name other service packs.
        {"10.50.1600.1", "SQL Server 2008 R2 "},
        {"10.50.2499", "SQL Server 2008 R2 "},
        {"10.50.2500.0", "SQL Server 2008 R2 SP1"},
        {"10.0.2500.0", "SQL Server 2008 "},
        {"10.50.3999", "SQL Server 2008 R2 SP1"},
        {"10.50.4000.0", "SQL Server 2008 R2 SP2"},
        {"10.50.5500.0", "SQL Server 2008 R2 SP2"},
        {"10.50.6000.34", "SQL Server 2008 R2 SP3"},
        {"10.5.6000.34", "SQL Server 2008 SP4"},
        {"11.0.2100.60", "SQL Server 2012 RTM"},
        {"11.0.2999", "SQL Server 2012 RTM"},
        {"11.0.3000.0", "SQL Server 2012 SP1"},
        {"11.0.5057", "SQL Server 2012 SP1"},
        {"11.0.5058.0", "SQL Server 2012 SP2"},
        {"11.0.6020.0", "SQL Server 2012 SP3"},
        {"11.0.7000", "SQL Server 2012 SP3"},
        {"11.0.7001.0", "SQL Server 2012 SP4"},
        {"12.0.2000.8", "SQL Server 2014 RTM"},
        {"12.0.4099", "SQL Server 2014 RTM"},
        {"12.0.4100.1", "SQL Server 2014 SP1"},
        {"12.0.5000.0", "SQL Server 2014 SP2"},
        {"12.0.6023", "SQL Server 2014 SP2"},
        {"12.0.6024.0", "SQL Server 2014 SP3"},
        {"13.0.1601.5", "SQL Server 2016 RTM"},
        {"13.0.4001.0", "SQL Server 2016 SP1"},
        {"13.0.5025", "SQL Server 2016 SP1"},
        {"13.0.5026.0", "SQL Server 2016 SP2"},
        {"13.0.6300.2", "SQL Server 2016 SP3"},
        // From 2017 on only the server knows its cumulative update.
        {"14.0.1000.169", "SQL Server 2017 "},
        {"15.0.2000.5", "SQL Server 2019 "},
        {"16.0.1000.6", "SQL Server 2022 "},
        {"17.0.1000.7", "SQL Server 2025 "},
    };
    for (const auto &[version, expected] : rows)
        QTest::newRow(version) << QString::fromLatin1(version) << QString::fromLatin1(expected);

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
    QTest::newRow("major above 2025") << "18.0.2000.1"
                                      << "18.0.2000.1.";
    QTest::newRow("major 7") << "7.00.1063"
                             << "7.00.1063.";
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
    QTest::newRow("express") << "Express Edition"
                             << "精简版";
    QTest::newRow("web") << "Web Edition"
                         << "Web 版";
    QTest::newRow("business intelligence") << "Business Intelligence Edition"
                                           << "商业智能版";
    QTest::newRow("enterprise developer") << "Enterprise Developer Edition"
                                          << "企业开发版";
    QTest::newRow("blanks around are ignored") << "  Standard Edition "
                                               << "标准版";
    QTest::newRow("64-bit") << "Express Edition (64-bit)"
                            << "精简版 (64 位)";
    QTest::newRow("64-bit with blanks around") << " Web Edition (64-bit) "
                                               << "Web 版 (64 位)";
    QTest::newRow("case-sensitive") << "standard edition"
                                    << "standard edition";
    QTest::newRow("suffix spelt otherwise stays English") << "Standard Edition (64 bit)"
                                                          << "Standard Edition (64 bit)";
    QTest::newRow("unknown kept with its blanks") << " Small Business Edition "
                                                  << " Small Business Edition ";
    QTest::newRow("unknown 64-bit kept as it is") << "Azure SQL Edge (64-bit)"
                                                  << "Azure SQL Edge (64-bit)";
}

void TestServerVersion::editionName()
{
    QFETCH(QString, edition);
    QFETCH(QString, expected);
    QCOMPARE(EditionName(edition), expected);
}

void TestServerVersion::generation_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<ServerGeneration>("expected");

    QTest::newRow("2000") << "8.00.2039" << ServerGeneration::Sql2000;
    QTest::newRow("2005") << "9.00.3042.00" << ServerGeneration::Sql2005AndLater;
    QTest::newRow("2008 R2") << "10.50.6000.34" << ServerGeneration::Sql2005AndLater;
    QTest::newRow("2012") << "11.0.7001.0" << ServerGeneration::Sql2005AndLater;
    QTest::newRow("2025") << "17.0.1000.7" << ServerGeneration::Sql2005AndLater;
    // A build numbered 2000 of a later release is no SQL Server 2000.
    QTest::newRow("build 2000 of 2019") << "15.0.2000.5" << ServerGeneration::Sql2005AndLater;
    QTest::newRow("above 2025") << "18.0.1000.1" << ServerGeneration::Unknown;
    QTest::newRow("7.0") << "7.00.1063" << ServerGeneration::Unknown;
    QTest::newRow("unread") << "" << ServerGeneration::Unknown;
}

void TestServerVersion::generation()
{
    QFETCH(QString, version);
    QFETCH(ServerGeneration, expected);
    QCOMPARE(GenerationOfMajor(MajorVersion(version)), expected);
}

QTEST_GUILESS_MAIN(TestServerVersion)
#include "tst_serverversion.moc"
