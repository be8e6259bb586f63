// The Jet file layer: the header password check on files made by Access and
// by jetgen, jetgen's files as mdbtools' own mdb-export reads them, and the
// libmdb reader keeping NULL apart from empty text.

#include "dbaccess/jetheader.h"
#include "dbaccess/jetreader.h"
#include "jetgen.h"
#include "programrun.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using jetgen::Value;
using Rows = std::vector<std::vector<Value>>;

namespace {

QString fixture(const QString &name)
{
    return QStringLiteral(KUANBAO_FIXTURES_DIR "/jet/") + name;
}

QByteArray headerPage(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(jet::PageSize);
}

Value text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// mdb-export's CSV of a table, NULL written as the word NULL.
QString mdbExport(const QString &path, const QString &table)
{
    const ProgramRun run =
        RunProgram(QStringLiteral("mdb-export"), {QStringLiteral("-0"), QStringLiteral("NULL"),
                                                  QStringLiteral("-H"), path, table});
    if (run.exitCode != 0)
        return QStringLiteral("mdb-export failed: ") + run.failure + run.err;
    return run.out;
}

// The same rows written the way mdb-export writes them: quoted text, and
// NULL for both NULL and empty text, which mdbtools cannot tell apart.
QString expectedExport(const Rows &rows)
{
    QString out;
    for (const std::vector<Value> &row : rows) {
        QStringList cells;
        for (const Value &value : row) {
            if (!value || value->isEmpty())
                cells << QStringLiteral("NULL");
            else
                cells << QLatin1Char('"') +
                             QString(*value).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
                             QLatin1Char('"');
        }
        out += cells.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return out;
}

} // namespace

class TestJetFile : public QObject
{
    Q_OBJECT
private slots:
    void passwordOfAccessFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("stored");
        QTest::newRow("Access 2000, no password") << "V2000_no-password.mdb" << QString();
        QTest::newRow("Access 2000, password") << "V2000_with-password.mdb"
                                               << "password";
        QTest::newRow("Access 2003, password") << "V2003_with-password.mdb"
                                               << "password";
    }
    void passwordOfAccessFiles()
    {
        QFETCH(QString, file);
        QFETCH(QString, stored);
        const QByteArray page = headerPage(fixture(file));
        QCOMPARE(page.size(), jet::PageSize);
        QCOMPARE(jet::storedPassword(page), stored);
        QVERIFY(jet::passwordMatches(page, stored));
        QVERIFY(!jet::passwordMatches(page, QStringLiteral("74")));
        QVERIFY(!jet::passwordMatches(page, stored + QLatin1Char('x')));
        QCOMPARE(jet::passwordMatches(page, QString()), stored.isEmpty());
        QCOMPARE(jet::passwordMatches(page, QStringLiteral("PASSWORD")), false);
    }

    void passwordOfGeneratedFiles_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<double>("date");
        QTest::newRow("74") << "74" << 45000.25;
        QTest::newRow("none") << QString() << 45000.25;
        QTest::newRow("20 characters") << "abcdefghij0123456789" << 44568.68;
        QTest::newRow("non-ASCII") << QString::fromUtf8("密码ä€") << 45000.25;
        QTest::newRow("date 0") << "74" << 0.0;
        QTest::newRow("date before 1900") << "74" << -700.5;
    }
    void passwordOfGeneratedFiles()
    {
        QFETCH(QString, password);
        QFETCH(double, date);
        const QByteArray file = jetgen::buildDatabase({jetgen::productTable({})}, {password, date});
        QCOMPARE(jet::storedPassword(file), password);
        QVERIFY(jet::passwordMatches(file, password));
        QVERIFY(!jet::passwordMatches(file, password + QLatin1Char('5')));
        QCOMPARE(jet::passwordMatches(file, QStringLiteral("74")), password == QLatin1String("74"));
    }

    void generatedFileReadBack_data()
    {
        QTest::addColumn<Rows>("rows");
        QTest::newRow("ASCII") << Rows{
            {text("Standard"), text("8.52"), text("J"), text("SOFTWARE\\RX"), text("Path")}};
        QTest::newRow("Chinese and NULL batch") << Rows{
            {text("标准版"), text("8.52"), Value(), text("SOFTWARE\\青禾"), text("安装路径")}};
        QTest::newRow("euro and L with stroke")
            << Rows{{text("€ Łódź"), text("ÄÖü"), text("x"), text("a\"b"), text("é")}};
        QTest::newRow("255 characters")
            << Rows{{QString(255, QLatin1Char('x')), QString(255, QChar(0x4E2D)), text("1"),
                     text("2"), text("3")}};
        QTest::newRow("all NULL row") << Rows{{Value(), Value(), Value(), Value(), Value()}};
        Rows many;
        for (int i = 0; i < 300; ++i)
            many.push_back({QStringLiteral("版本%1").arg(i), QStringLiteral("8.%1").arg(i),
                            i % 3 == 0 ? Value() : (i % 3 == 1 ? text("") : text("J")),
                            QString(60, QLatin1Char('p')), QStringLiteral("名%1").arg(i)});
        QTest::newRow("several data pages") << many;
    }
    // mdb-export judges the generator; the reader must then give the rows
    // back exactly, NULLs included.
    void generatedFileReadBack()
    {
        QFETCH(Rows, rows);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.mdb"));
        jetgen::writeDatabase(path, {jetgen::productTable(rows)}, {QStringLiteral("74")});
        QCOMPARE(mdbExport(path, QStringLiteral("Product")), expectedExport(rows));
        const std::vector<jet::Table> tables = jet::readUserTables(path);
        QCOMPARE(tables.size(), size_t(1));
        QCOMPARE(tables[0].rows, rows);
    }

    // NULL and empty text read back apart, in every column position, with
    // compressed and uncompressed text around them.
    void readerKeepsNullApartFromEmpty()
    {
        const Rows rows{
            {text("标准版"), text(""), Value(), text("abc"), text("")},
            {Value(), text("x"), text(""), Value(), text("中")},
            {text(""), Value(), text("J"), text(""), Value()},
            {text(""), text(""), text(""), text(""), text("")},
            {Value(), Value(), Value(), Value(), Value()},
        };
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.mdb"));
        jetgen::writeDatabase(path,
                              {jetgen::productTable(rows),
                               {QStringLiteral("Other"), {QStringLiteral("A")}, {{text("only")}}}},
                              {});
        const std::vector<jet::Table> tables = jet::readUserTables(path);
        QCOMPARE(tables.size(), size_t(2));
        QCOMPARE(tables[0].name, QStringLiteral("Product"));
        QCOMPARE(tables[0].columns.size(), size_t(5));
        QCOMPARE(tables[0].columns[2].name, QStringLiteral("VersionBatchFlag"));
        QCOMPARE(tables[0].rows, rows);
        QCOMPARE(tables[1].name, QStringLiteral("Other"));
        QCOMPARE(tables[1].rows, (Rows{{text("only")}}));
    }

    void readerReadsAccessFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("Access 2000") << "V2000_with-password.mdb";
        QTest::newRow("Access 2003") << "V2003_with-password.mdb";
        QTest::newRow("Access 2000, no password") << "V2000_no-password.mdb";
    }
    void readerReadsAccessFile()
    {
        QFETCH(QString, file);
        const std::vector<jet::Table> tables = jet::readUserTables(fixture(file));
        QCOMPARE(tables.size(), size_t(1));
        QCOMPARE(tables[0].name, QStringLiteral("Table1"));
        QCOMPARE(tables[0].columns.size(), size_t(2));
        QCOMPARE(tables[0].columns[0].kind, jet::ColumnKind::Integer);
        QCOMPARE(
            tables[0].rows,
            (Rows{{text("1"), text("One")}, {text("2"), text("Two")}, {text("3"), text("Three")}}));
    }

    void generatorRefusesWhatDoesNotFit_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<Rows>("rows");
        QTest::newRow("21-character password") << QString(21, QLatin1Char('p')) << Rows{};
        QTest::newRow("256-character value")
            << QString()
            << Rows{{QString(256, QLatin1Char('v')), Value(), Value(), Value(), Value()}};
        QTest::newRow("too few values") << QString() << Rows{{text("a")}};
    }
    void generatorRefusesWhatDoesNotFit()
    {
        QFETCH(QString, password);
        QFETCH(Rows, rows);
        QVERIFY_THROWS_EXCEPTION(jetgen::GenerateError,
                                 jetgen::buildDatabase({jetgen::productTable(rows)}, {password}));
    }
};

QTEST_GUILESS_MAIN(TestJetFile)
#include "tst_jetfile.moc"
