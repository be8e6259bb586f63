#include "dbaccess/dberror.h"
#include "dbaccess/queries.h"

#include <QTest>

class TestQueries : public QObject
{
    Q_OBJECT
private slots:
    void nullToNum_data()
    {
        QTest::addColumn<DbValue>("value");
        QTest::addColumn<double>("expected");
        QTest::newRow("null") << DbValue() << 0.0;
        QTest::newRow("empty text") << DbValue(QString()) << 0.0;
        QTest::newRow("decimal") << DbValue(QStringLiteral("12.5")) << 12.5;
        QTest::newRow("negative integer") << DbValue(QStringLiteral("-32768")) << -32768.0;
        QTest::newRow("blanks around") << DbValue(QStringLiteral(" 1 ")) << 1.0;
    }
    void nullToNum()
    {
        QFETCH(DbValue, value);
        QFETCH(double, expected);
        QCOMPARE(NullToNum(value), expected);
    }
    void nullToNumRejectsText()
    {
        QVERIFY_THROWS_EXCEPTION(DbError, NullToNum(QStringLiteral("abc")));
    }
    void nullToStr()
    {
        QCOMPARE(NullToStr(std::nullopt), QString());
        QCOMPARE(NullToStr(QStringLiteral("置疑")), QStringLiteral("置疑"));
    }
    void recordSetFieldsIgnoreCase()
    {
        RecordSet rs({QStringLiteral("cValue")}, {{DbValue(QStringLiteral("在线"))}});
        QCOMPARE(NullToStr(rs.value(0, QStringLiteral("cvalue"))), QStringLiteral("在线"));
        QVERIFY_THROWS_EXCEPTION(DbError, rs.value(0, QStringLiteral("missing")));
    }
};

QTEST_GUILESS_MAIN(TestQueries)
#include "tst_queries.moc"
