// The configuration database: OpenConfigConn on present, absent and bad
// files, and the two Product lookups of the version probe run in Jet's SQL.

#include "dbaccess/configconn.h"
#include "dbaccess/dberror.h"
#include "dbaccess/jetconnection.h"
#include "dbaccess/queries.h"
#include "jetgen.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using jetgen::Value;

namespace {

// How OpenConfigConn is expected to end for a row: Unopened means it returns a connection that is
// not open, Opened means an open connection, and Refused means it throws DbError.
enum class Outcome
{
    // An absent database is not an error: the caller gets a closed connection back.
    Unopened,
    Opened,
    // Refused rows also name the expected text of the error description.
    Refused,
};

QString fixture(const QString &name)
{
    // KUANBAO_FIXTURES_DIR must expand to a string literal, since it is joined to "/jet/" at
    // compile time.
    return QStringLiteral(KUANBAO_FIXTURES_DIR "/jet/") + name;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A fixture that cannot be read comes back empty, so its row then fails on the empty-file
    // reason rather than on the reason it names.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Value text(const char *utf8)
{
    // Literals go through UTF-8, so the Chinese and accented names below compare equal to what the
    // database returns.
    return QString::fromUtf8(utf8);
}

// Editions of two versions; batches NULL, empty, and letters in either case.
jetgen::Table editions()
{
    // Each row gives Version, VersionFlag, VersionBatchFlag, RegInstPath and RegInstName, the
    // order the lookups below read them in; the seven rows are the count that statementErrors
    // checks.
    return jetgen::productTable({
        {text("青禾8.52标准版"), text("8.52"), Value(), text("SOFTWARE\\Qinghe\\852"),
         text("InstPath")},
        {text("青禾8.52标准版(J批次)"), text("8.52"), text("J"), text("SOFTWARE\\Qinghe\\852J"),
         text("InstPath")},
        {text("青禾8.61企业版"), text("8.61"), text("k"), text("SOFTWARE\\Qinghe\\861"), Value()},
        {text("Qinghe 8.70 Standard"), text("8.70"), text(""), text(""), text("")},
        {text("青禾8.2190501普及版"), text("8.2190501"), Value(), Value(), Value()},
        {text("O'Neil Edition"), text("9.1"), text("A"), text("SOFTWARE\\O'Neil"), text("Dir")},
        {text("Édition Été"), text("9.2"), text("é"), Value(), Value()},
    });
}

QByteArray database(const std::vector<jetgen::Table> &tables, const QString &password)
{
    // The password goes in as a one-element list; an empty QString builds a file with no password.
    return jetgen::buildDatabase(tables, {password});
}

} // namespace

// Outcome must be a registered metatype before QTest can use it as a column type.
Q_DECLARE_METATYPE(Outcome)

class TestConfigConn : public QObject
{
    Q_OBJECT
private slots:
    void open_data()
    {
        QTest::addColumn<QString>("fileName"); // empty: nothing is created
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("isFolder");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("reason"); // part of the error description

        // A database built with password 74 must open through OpenConfigConn, while 745 and 7
        // below are refused, so neither a longer password nor a prefix of it passes.
        const QByteArray good = database({editions()}, QStringLiteral("74"));
        const QString none;
        QTest::newRow("absent") << none << QByteArray() << false << Outcome::Unopened << none;
        // Only the name Config.mdb itself counts; a file that merely starts with it is ignored and
        // the database counts as absent.
        QTest::newRow("only similar names")
            << "Config.mdb.bak" << good << false << Outcome::Unopened << none;
        QTest::newRow("valid") << "Config.mdb" << good << false << Outcome::Opened << none;
        // The file name is matched without regard to letter case.
        QTest::newRow("lower-case name")
            << "config.mdb" << good << false << Outcome::Opened << none;
        QTest::newRow("upper-case name")
            << "CONFIG.MDB" << good << false << Outcome::Opened << none;
        // A file without a password still opens even though OpenConfigConn always supplies one.
        QTest::newRow("no password, as Jet accepts")
            << "Config.mdb" << database({editions()}, QString()) << false << Outcome::Opened
            << none;

        const QString badPassword = QStringLiteral("密码无效");
        QTest::newRow("password 745")
            << "Config.mdb" << database({editions()}, QStringLiteral("745")) << false
            << Outcome::Refused << badPassword;
        QTest::newRow("password 7") << "Config.mdb" << database({editions()}, QStringLiteral("7"))
                                    << false << Outcome::Refused << badPassword;
        QTest::newRow("Access 2000 file with password \"password\"")
            << "Config.mdb" << readFile(fixture(QStringLiteral("V2000_with-password.mdb"))) << false
            << Outcome::Refused << badPassword;
        QTest::newRow("Access 2003 file with password \"password\"")
            << "Config.mdb" << readFile(fixture(QStringLiteral("V2003_with-password.mdb"))) << false
            << Outcome::Refused << badPassword;

        const QString noProduct = QStringLiteral("没有 Product 表");
        QTest::newRow("Access file without Product table")
            << "Config.mdb" << readFile(fixture(QStringLiteral("V2000_no-password.mdb"))) << false
            << Outcome::Refused << noProduct;
        QTest::newRow("generated file without Product table")
            << "Config.mdb"
            << database({{QStringLiteral("Other"), {QStringLiteral("A")}, {{text("x")}}}},
                        QStringLiteral("74"))
            << false << Outcome::Refused << noProduct;
        QTest::newRow("no tables at all") << "Config.mdb" << database({}, QStringLiteral("74"))
                                          << false << Outcome::Refused << noProduct;

        // A folder named Config.mdb is refused, unlike a pipe or a broken link, which count as
        // absent in neitherFileNorFolder.
        QTest::newRow("folder") << "Config.mdb" << QByteArray() << true << Outcome::Refused
                                << QStringLiteral("文件夹");
        QTest::newRow("zero-length file") << "Config.mdb" << QByteArray() << false
                                          << Outcome::Refused << QStringLiteral("空文件");
        QTest::newRow("text file")
            << "Config.mdb" << QByteArray("[Login]\r\nServer=127.0.0.1\r\n") << false
            << Outcome::Refused << QStringLiteral("不是 Jet 数据库");

        // 16384 zero bytes with only the first 20 set, enough that the refusal must come from the
        // header rather than from the file being short.
        QByteArray jet3(2048 * 8, '\0');
        jet3.replace(0, 20, QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20));
        QTest::newRow("Jet 3 file")
            << "Config.mdb" << jet3 << false << Outcome::Refused << QStringLiteral("Jet 3");
        QByteArray accdb = good;
        // Offset 4 is where the signature starts in the header written above; both signatures are
        // 15 characters, so the rest of the file stays unchanged.
        accdb.replace(4, 15, "Standard ACE DB");
        QTest::newRow("ACCDB file")
            << "Config.mdb" << accdb << false << Outcome::Refused << QStringLiteral("ACCDB");

        const QString damaged = QStringLiteral("已损坏");
        // 10000 bytes is two 4096-byte pages plus 1808 bytes, so the file ends partway into the
        // third page.
        QTest::newRow("truncated inside a page")
            << "Config.mdb" << good.left(10000) << false << Outcome::Refused << damaged;
        // Cut right after the signature, before the format version byte.
        QTest::newRow("truncated after the signature")
            << "Config.mdb" << good.left(20) << false << Outcome::Refused << damaged;
        QTest::newRow("header page only")
            << "Config.mdb" << good.left(4096) << false << Outcome::Refused << damaged;
        // Many rows span several data pages; the file is cut after the first.
        std::vector<std::vector<Value>> many;
        // 200 rows with an 80-character path each are too large for one data page, so the table
        // spreads over several pages.
        for (int i = 0; i < 200; ++i)
            many.push_back({QStringLiteral("版本%1").arg(i), QStringLiteral("8.%1").arg(i), Value(),
                            QString(80, QLatin1Char('p')), Value()});
        const QByteArray large = database({jetgen::productTable(many)}, QStringLiteral("74"));
        // 6 * 4096 = 24576 bytes keeps six whole pages, so the cut falls exactly on a page
        // boundary.
        QTest::newRow("truncated at a page boundary")
            << "Config.mdb" << large.left(6 * 4096) << false << Outcome::Refused << damaged;
        QByteArray blankedPage = large;
        // The page at offset 24576 is the first one the truncation above removed; here it is
        // present but all zero, and the table's row count must then be reported.
        blankedPage.replace(6 * 4096, 4096, QByteArray(4096, '\0'));
        QTest::newRow("data page blanked")
            << "Config.mdb" << blankedPage << false << Outcome::Refused << QStringLiteral("行数");
        QByteArray badDefinition = good;
        badDefinition[4 * 4096] = '\x07'; // the Product table definition (page 4)
        QTest::newRow("damaged table definition")
            << "Config.mdb" << badDefinition << false << Outcome::Refused << damaged;
    }
    void open()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        QFETCH(bool, isFolder);
        QFETCH(Outcome, outcome);
        QFETCH(QString, reason);

        // Each row gets its own empty folder, which is removed when the row ends.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // An empty fileName with isFolder false creates nothing, which gives the absent case.
        if (isFolder) {
            QVERIFY(QDir(dir.path()).mkdir(fileName));
        } else if (!fileName.isEmpty()) {
            QFile file(dir.filePath(fileName));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // A short write would leave a different file than the row describes, so the byte count
            // is checked.
            QCOMPARE(file.write(content), content.size());
        }

        if (outcome == Outcome::Refused) {
            try {
                OpenConfigConn(dir.path());
                QFAIL("no error raised");
            } catch (const DbError &e) {
                QVERIFY2(e.description().contains(reason), qPrintable(e.description()));
                // The file name must appear in every refusal; every Refused row uses Config.mdb,
                // so this checks that exact name.
                QVERIFY2(e.description().contains(fileName), qPrintable(e.description()));
            }
            return;
        }
        // Rows that are not refused must not throw; whether the connection is open tells Opened
        // and Unopened apart.
        const std::shared_ptr<Connection> conn = OpenConfigConn(dir.path());
        QVERIFY(conn);
        QCOMPARE(conn->isOpen(), outcome == Outcome::Opened);
        // An opened connection must read real rows: the 8.61 row of editions() is looked up by its
        // VersionFlag.
        if (outcome == Outcome::Opened)
            QCOMPARE(NullToStr(LookupValue(QStringLiteral("Version"), QStringLiteral("Product"),
                                           QStringLiteral("VersionFlag='8.61'"), *conn)),
                     QStringLiteral("青禾8.61企业版"));
        else
            QVERIFY_THROWS_EXCEPTION(DbError, conn->query(QStringLiteral("select * from Product")));
    }

    // Entries named Config.mdb that are neither a file nor a folder count as
    // no configuration database, as for the existence test; a pipe must not
    // be opened, since reading it would wait for a writer for ever.
    void neitherFileNorFolder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("pipe") << QStringLiteral("pipe");
        QTest::newRow("broken link") << QStringLiteral("broken link");
    }
    void neitherFileNorFolder()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("Config.mdb"));
        if (kind == QLatin1String("pipe"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone.mdb")), path));
        // Neither entry may cause a throw; both must yield a closed connection.
        const std::shared_ptr<Connection> conn = OpenConfigConn(dir.path());
        QVERIFY(conn);
        QVERIFY(!conn->isOpen());
    }

    // The edition lookup of the version probe, exactly as the probe builds it.
    void editionLookup_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("batch");
        QTest::addColumn<QString>("edition"); // empty: no row
        QTest::newRow("NULL batch matched by ''") << "8.52"
                                                  << ""
                                                  << "青禾8.52标准版";
        QTest::newRow("batch J") << "8.52"
                                 << "J"
                                 << "青禾8.52标准版(J批次)";
        QTest::newRow("batch j, other case") << "8.52"
                                             << "j"
                                             << "青禾8.52标准版(J批次)";
        QTest::newRow("stored k matched by K") << "8.61"
                                               << "K"
                                               << "青禾8.61企业版";
        // '' matches only a NULL or empty stored batch, so an edition stored with batch k needs a
        // batch to be found.
        QTest::newRow("stored k needs a batch") << "8.61"
                                                << ""
                                                << "";
        QTest::newRow("empty batch matched by ''") << "8.70"
                                                   << ""
                                                   << "Qinghe 8.70 Standard";
        QTest::newRow("long version") << "8.2190501"
                                      << ""
                                      << "青禾8.2190501普及版";
        QTest::newRow("unknown batch") << "8.52"
                                       << "X"
                                       << "";
        QTest::newRow("unknown version") << "8.53"
                                         << ""
                                         << "";
        // VersionFlag is compared whole: 8.5 finds neither 8.52 nor anything else that starts with
        // it.
        QTest::newRow("version is compared whole") << "8.5"
                                                   << ""
                                                   << "";
    }
    void editionLookup()
    {
        QFETCH(QString, version);
        QFETCH(QString, batch);
        QFETCH(QString, edition);
        // iif turns a NULL batch into '', so an empty batch string finds rows whose batch is NULL
        // as well as rows whose batch is the empty text; comparisons ignore letter case, so j
        // finds J.
        const DbValue found = LookupValue(
            QStringLiteral("Version"), QStringLiteral("Product"),
            QStringLiteral("VersionFlag='") + version +
                QStringLiteral("' and iif(VersionBatchFlag is null,'',VersionBatchFlag)='") +
                batch + QStringLiteral("'"),
            *m_conn);
        // has_value tells a missing row from a found one; for a missing row NullToStr must give
        // the empty string that the row expects.
        QCOMPARE(found.has_value(), !edition.isEmpty());
        QCOMPARE(NullToStr(found), edition);
    }

    // The installation lookup: registry key and value name by edition name.
    void installationLookup_data()
    {
        QTest::addColumn<QString>("edition");
        QTest::addColumn<DbValue>("path");
        QTest::addColumn<DbValue>("name");
        QTest::newRow("Chinese name")
            << "青禾8.52标准版(J批次)" << text("SOFTWARE\\Qinghe\\852J") << text("InstPath");
        // A NULL column must come back as an empty Value, not as empty text.
        QTest::newRow("NULL value name")
            << "青禾8.61企业版" << text("SOFTWARE\\Qinghe\\861") << Value();
        // Empty texts stay distinct from NULL: text("") is expected, not Value().
        QTest::newRow("empty texts stay empty") << "Qinghe 8.70 Standard" << text("") << text("");
        // Version is matched without regard to case, so the upper-case spelling finds the 8.70
        // row.
        QTest::newRow("other letter case") << "QINGHE 8.70 standard" << text("") << text("");
        QTest::newRow("NULL path") << "青禾8.2190501普及版" << Value() << Value();
        // The condition is built by plain concatenation, so the caller has to double the quote
        // itself, as Jet SQL requires.
        QTest::newRow("quote in the name")
            << "O''Neil Edition" << text("SOFTWARE\\O'Neil") << text("Dir");
        // No matching row gives the same empty Value as a NULL column, so these lookups cannot
        // tell the two apart.
        QTest::newRow("no such edition") << "青禾9.0" << Value() << Value();
    }
    void installationLookup()
    {
        QFETCH(QString, edition);
        QFETCH(DbValue, path);
        QFETCH(DbValue, name);
        const QString condition = QStringLiteral("Version='") + edition + QLatin1Char('\'');
        QCOMPARE(LookupValue(QStringLiteral("RegInstPath"), QStringLiteral("Product"), condition,
                             *m_conn),
                 path);
        QCOMPARE(LookupValue(QStringLiteral("RegInstName"), QStringLiteral("Product"), condition,
                             *m_conn),
                 name);
    }

    // Other forms of Jet SQL over the same table: bracketed names, quotes
    // inside literals, IS NULL, LIKE, IN, and '' that does not match NULL.
    void jetSqlForms_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<DbValue>("first");
        QTest::newRow("bracketed names")
            << "select [RegInstName] from [Product] where [Version]='O''Neil Edition'"
            << text("Dir");
        QTest::newRow("literal on the left")
            << "select Version from Product where 'j'=VersionBatchFlag"
            << text("青禾8.52标准版(J批次)");
        QTest::newRow("IS NULL")
            << "select Version from Product where VersionBatchFlag is null and "
               "VersionFlag='8.52'"
            << text("青禾8.52标准版");
        // Only the 8.70 row stores empty text; the NULL batches do not match '', and the count
        // comes back as the text 1.
        QTest::newRow("'' is not NULL")
            << "select count(*) as n from Product where VersionBatchFlag=''" << text("1");
        QTest::newRow("IN without regard to case")
            << "select count(*) as n from Product where VersionBatchFlag in ('j','K')" << text("2");
        // In C++ the doubled backslash is one character, so Jet sees qinghe\86; it matches
        // SOFTWARE\Qinghe\861 without regard to case, and only that row.
        QTest::newRow("LIKE") << "select Version from Product where RegInstPath like '%qinghe\\86%'"
                              << text("青禾8.61企业版");
        QTest::newRow("non-ASCII letters without regard to case")
            << "select Version from Product where VersionBatchFlag='É'" << text("Édition Été");
        // Brackets inside a string literal are plain text, not a table name, so nothing matches.
        QTest::newRow("bracket inside a literal")
            << "select count(*) as n from Product where Version='[Product]'" << text("0");
    }
    void jetSqlForms()
    {
        QFETCH(QString, sql);
        QFETCH(DbValue, first);
        const RecordSet rs = m_conn->query(sql);
        // Every form must return exactly one row; only its first column is compared.
        QCOMPARE(rs.rowCount(), 1);
        QCOMPARE(rs.rows()[0][0], first);
    }

    void statementErrors_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("syntax") << "select from where";
        QTest::newRow("no such table") << "select * from Products";
        QTest::newRow("no such column") << "select Edition from Product";
        QTest::newRow("change refused") << "delete from Product";
        QTest::newRow("insert refused") << "insert into Product (Version) values ('x')";
    }
    void statementErrors()
    {
        QFETCH(QString, sql);
        // Both the query and the execute path must refuse every statement, including the changes,
        // so the configuration database is read-only through this connection.
        QVERIFY_THROWS_EXCEPTION(DbError, m_conn->query(sql));
        QVERIFY_THROWS_EXCEPTION(DbError, m_conn->execute(sql));
        // After the errors, the connection must still answer and the table must still hold all
        // seven rows.
        QCOMPARE(m_conn->query(QStringLiteral("select count(*) as n from Product"))
                     .value(0, QStringLiteral("n")),
                 text("7"));
    }

    // An Access-made file opened with its own password: numbers compare as
    // numbers and text without regard to case.
    void accessFile()
    {
        // Opened directly, without OpenConfigConn, so a foreign password and a table other than
        // Product can be tested.
        JetConnection conn;
        conn.open(fixture(QStringLiteral("V2003_with-password.mdb")), QStringLiteral("password"));
        QVERIFY(conn.isOpen());
        QCOMPARE(conn.tableNames(), QStringList{QStringLiteral("Table1")});
        QCOMPARE(LookupValue(QStringLiteral("Data"), QStringLiteral("Table1"),
                             QStringLiteral("ID=2"), conn),
                 text("Two"));
        // 'THREE' finds the stored value without regard to case, and the numeric ID comes back as
        // the text 3.
        QCOMPARE(LookupValue(QStringLiteral("ID"), QStringLiteral("Table1"),
                             QStringLiteral("Data='THREE'"), conn),
                 text("3"));
        // A condition that matches no row gives an empty Value.
        QCOMPARE(LookupValue(QStringLiteral("ID"), QStringLiteral("Table1"),
                             QStringLiteral("ID>10"), conn),
                 Value());
    }

    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The shared database is written with ConfigDatabasePassword, the password the Opened rows
        // show that OpenConfigConn uses.
        jetgen::writeDatabase(m_dir.filePath(QStringLiteral("Config.mdb")), {editions()},
                              {ConfigDatabasePassword});
        // This one connection serves every test that uses m_conn, and it is opened once before
        // they run.
        m_conn = OpenConfigConn(m_dir.path());
        QVERIFY(m_conn->isOpen());
    }

private:
    // Kept for the whole test object so that Config.mdb stays in place while m_conn is open.
    QTemporaryDir m_dir;
    std::shared_ptr<Connection> m_conn;
};

// The tests run on a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestConfigConn)
#include "tst_configconn.moc"
