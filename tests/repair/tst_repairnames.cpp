// Pure helpers of the repair: the logical log file name of each product
// family, and how names are put into statements.
#include "dbaccess/sqlnames.h"
#include "repair/recovery.h"
#include "repair/repairactions.h"

#include <QTest>

class TestRepairNames : public QObject
{
    Q_OBJECT

private slots:
    void logName_data();
    void logName();
    void literal_data();
    void literal();
    void identifier_data();
    void identifier();
    void upperCasePath_data();
    void upperCasePath();
};

void TestRepairNames::logName_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");
    QTest::newRow("R2") << "R2"
                        << "Rxmodel_LOG";
    QTest::newRow("R5") << "R5"
                        << "Rxmodel_LOG";
    QTest::newRow("W9") << "W9"
                        << "Rxmodel_LOG";
    QTest::newRow("V") << "V"
                       << "Rxmodel_LOG";
    QTest::newRow("V+") << "V+"
                        << "MsSql_log";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("lower case v+ is unknown") << "v+"
                                              << "";
    QTest::newRow("other") << "Q7"
                           << "";
}

void TestRepairNames::logName()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    QCOMPARE(GetLogName(kind), expected);
}

void TestRepairNames::literal_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ordinary") << "ZADUDO_001_2009"
                              << "ZADUDO_001_2009";
    QTest::newRow("quote doubled") << "O'Brien_2009"
                                   << "O''Brien_2009";
    QTest::newRow("every quote") << "a''b'"
                                 << "a''''b''";
    QTest::newRow("path") << "C:\\DATA\\X.LDF"
                          << "C:\\DATA\\X.LDF";
}

void TestRepairNames::literal()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(SqlLiteral(text), expected);
}

void TestRepairNames::identifier_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("account database") << "ZADUDO_001_2009"
                                      << "ZADUDO_001_2009";
    QTest::newRow("V+ database") << "rxvdata_001"
                                 << "rxvdata_001";
    QTest::newRow("leading underscore") << "_x$#@1"
                                        << "_x$#@1";
    QTest::newRow("Chinese letters") << "账套2009"
                                     << "账套2009";
    QTest::newRow("blank") << "my db"
                           << "[my db]";
    QTest::newRow("quote") << "O'Brien_2009"
                           << "[O'Brien_2009]";
    QTest::newRow("closing bracket doubled") << "a]b"
                                             << "[a]]b]";
    QTest::newRow("statement in the name") << "x set online;drop database y--"
                                           << "[x set online;drop database y--]";
    QTest::newRow("leading digit") << "2009data"
                                   << "[2009data]";
    QTest::newRow("reserved word") << "Database"
                                   << "[Database]";
    QTest::newRow("hyphen") << "a-b"
                            << "[a-b]";
    QTest::newRow("empty") << ""
                           << "[]";
}

void TestRepairNames::identifier()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(SqlIdentifier(name), expected);
}

void TestRepairNames::upperCasePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ordinary") << "c:\\data\\zadudo_001_2009.mdf"
                              << "C:\\DATA\\ZADUDO_001_2009.MDF";
    QTest::newRow("Chinese unchanged") << "/srv/账套/a.mdf"
                                       << "/SRV/账套/A.MDF";
    QTest::newRow("sharp s stays one letter") << "/srv/straße/x.mdf"
                                              << "/SRV/STRAßE/X.MDF";
    QTest::newRow("ligature stays one letter") << "/srv/\uFB01le.mdf"
                                               << "/SRV/\uFB01LE.MDF";
    QTest::newRow("letter outside the basic plane")
        << QString::fromUtf8("/srv/\xF0\x90\x90\xA8.mdf")
        << QString::fromUtf8("/SRV/\xF0\x90\x90\x80.MDF");
    QTest::newRow("lone surrogate kept")
        << QString(QChar(0xD801)) + "a" << QString(QChar(0xD801)) + "A";
}

void TestRepairNames::upperCasePath()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(UpperCasePath(path), expected);
}

QTEST_GUILESS_MAIN(TestRepairNames)
#include "tst_repairnames.moc"
