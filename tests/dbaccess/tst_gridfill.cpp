// The grids of the record-set message box and the report window, filled
// from the simulator: header line, fitted widths, the empty row, and the
// report's running numbers around hidden rows.

#include "dbaccess/gridfill.h"
#include "upgradefixture.h"

using namespace upgradetest;

class TestGridFill : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        const QJsonObject codes = table(
            "Codes",
            QJsonArray{column("OldCode"), column("OldName"), column("NewCode"), column("NewName")},
            QJsonArray{QJsonArray{"1001", "现金", "1001", "库存现金"},
                       QJsonArray{"1002", "银行存款", "1002", "银行存款"},
                       QJsonArray{"1009", "其他", "1012", "其他货币资金"}});
        QVERIFY2(m_sim.start(repairtest::scenario(
                     "9.00.3042.00",
                     QJsonArray{database("Ledger", QJsonObject{{"tables", QJsonArray{codes}}})})),
                 qPrintable(m_sim.error()));
        m_conn = OpenSQLConn(m_sim.app, "Ledger");
        QVERIFY(m_conn->isOpen());
    }

    void widthUnits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("units");
        QTest::newRow("ASCII") << "cAcc_ID" << 7;
        QTest::newRow("Chinese characters count two") << "账套名称" << 8;
        QTest::newRow("mixed") << "年度2009" << 8;
        QTest::newRow("outside the double-byte range counts one") << QStringLiteral("😀") << 1;
        QTest::newRow("empty") << "" << 0;
    }
    void widthUnits()
    {
        QFETCH(QString, text);
        QFETCH(int, units);
        QCOMPARE(AnsiWidthUnits(text), units);
    }

    // Header line and fitted widths: two four-character Chinese names give
    // 4 x 2 x 100 + 200 = 1000 twips each; quotes leave the header.
    void messageGrid_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("header");
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<int>("rows"); // after the header
        QTest::newRow("two Chinese names")
            << "select OldCode as 旧的编码,NewCode as 新的编码 from Codes"
            << QStringList{"旧的编码", "新的编码"} << QList<int>{1000, 1000} << 3;
        QTest::newRow("quote removed from a name")
            << "select OldCode as [O'Code] from Codes where 1=0" << QStringList{"OCode"}
            << QList<int>{700} << 1;
    }
    void messageGrid()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, header);
        QFETCH(QList<int>, widths);
        QFETCH(int, rows);
        const GridText grid = MessageGrid(sql, *m_conn);
        QCOMPARE(grid.cells.front(), header);
        QCOMPARE(grid.fixedRows, 1);
        QCOMPARE(grid.columnWidths, widths);
        QCOMPARE(grid.rowCount(), 1 + rows);
        if (rows == 1 && grid.cells[1].join(QString()).isEmpty())
            QCOMPARE(grid.cells[1], QStringList(header.size(), QString()));
    }

    void messageText()
    {
        QCOMPARE(MessageText(QString()), QStringLiteral("消息为空"));
        QCOMPARE(MessageText(QStringLiteral("完成")), QStringLiteral("完成"));
    }

    void loadTable()
    {
        GridText grid;
        QVERIFY(LoadTable("select OldCode,OldName,NewCode,NewName from Codes order by OldCode",
                          *m_conn, grid));
        QCOMPARE(grid.fixedRows, 1);
        QCOMPARE(grid.fixedColumns, 2);
        QCOMPARE(grid.cells[0],
                 (QStringList{"", "序号", "旧科目编码", "旧科目名称", "新科目编码", "新科目名称"}));
        QCOMPARE(grid.cells[2], (QStringList{"", "2", "1002", "银行存款", "1002", "银行存款"}));
        QCOMPARE(grid.columnWidths.mid(1), (QList<int>{1000, 2000, 2000, 2000, 2000}));

        QVERIFY(!LoadTable("select OldCode from Codes where 1=0", *m_conn, grid));
        QCOMPARE(grid.rowCount(), 0);
        QVERIFY(!LoadTable("select nothing from NoSuchTable", *m_conn, grid));
        QCOMPARE(grid.rowCount(), 0);
    }

    // Hidden rows get no number and do not advance the count.
    void numberRows_data()
    {
        QTest::addColumn<QList<int>>("heights"); // of the data rows
        QTest::addColumn<QStringList>("numbers");
        QTest::newRow("second of three hidden")
            << QList<int>{240, 0, 240} << QStringList{"1", "", "2"};
        QTest::newRow("all visible") << QList<int>{240, 240, 240} << QStringList{"1", "2", "3"};
        QTest::newRow("no data rows") << QList<int>{} << QStringList{};
    }
    void numberRows()
    {
        QFETCH(QList<int>, heights);
        QFETCH(QStringList, numbers);
        GridText grid;
        grid.columnWidths = {-1, -1, -1};
        grid.addItem("a\tb\tc");
        grid.fixedRows = 1;
        for (int height : heights) {
            grid.addItem("\t\tx");
            grid.rowHeights.last() = height;
        }
        NumberRows(grid, 1);
        QCOMPARE(grid.cells[0], (QStringList{"a", "b", "c"}));
        QStringList written;
        for (int row = 1; row < grid.rowCount(); ++row)
            written.append(grid.cells[size_t(row)][1]);
        QCOMPARE(written, numbers);
    }

private:
    repairtest::SimulatedServer m_sim;
    std::shared_ptr<Connection> m_conn;
};

QTEST_GUILESS_MAIN(TestGridFill)
#include "tst_gridfill.moc"
