// The script runner against the simulator: where batches are cut, what is
// sent, how line ends and encodings are read, and how failures stop a run.

#include "dbaccess/sqlscript.h"
#include "platform/codepage.h"
#include "platform/localfilesystem.h"
#include "repairfixture.h"

#include <QStringEncoder>
#include <QTemporaryDir>

using namespace repairtest;

namespace {

QByteArray utf16(const QString &text, QStringConverter::Encoding encoding)
{
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    return encoder.encode(text);
}

} // namespace

class TestSqlScript : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(m_sim.start(scenario(QStringLiteral("9.00.3042.00"), {})),
                 qPrintable(m_sim.error()));
        QVERIFY(m_dir.isValid());
    }

    void init()
    {
        m_conn = OpenSQLConn(m_sim.app, QStringLiteral("Tempdb"));
        QVERIFY2(m_conn && m_conn->isOpen(), qPrintable(m_sim.app.LastError));
        m_sim.markLog();
    }

    void separators_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QString>("failure"); // a fragment of the result; empty: success

        const QString a = QStringLiteral("select 1 as a \r\n");
        const QString b = QStringLiteral("select 2 as b \r\n");
        QTest::newRow("go in lower case") << QByteArray("select 1 as a\r\ngo\r\nselect 2 as b\r\n")
                                          << QStringList{a, b} << QString();
        QTest::newRow("Go in mixed case")
            << QByteArray("select 1 as a\r\nGo\r\nselect 2 as b") << QStringList{a, b} << QString();
        QTest::newRow("GO indented with blanks")
            << QByteArray("select 1 as a\r\n   GO   \r\nselect 2 as b\r\n") << QStringList{a, b}
            << QString();
        QTest::newRow("GO between tabs")
            << QByteArray("select 1 as a\r\n\tGO\t\r\nselect 2 as b\r\n") << QStringList{a, b}
            << QString();
        QTest::newRow("GO with a comment") << QByteArray("select 1 as a\r\nGO -- next\r\nselect 2 "
                                                         "as b\r\n")
                                           << QStringList{a, b} << QString();
        QTest::newRow("line beginning with GO stays in its batch")
            << QByteArray("select 1 as a,\r\nGOAL = 2\r\n")
            << QStringList{QStringLiteral("select 1 as a, \r\nGOAL = 2 \r\n")} << QString();
        QTest::newRow("GOTO stays and reaches the server")
            << QByteArray("select 1 as a\r\nGOTO done\r\n")
            << QStringList{QStringLiteral("select 1 as a \r\nGOTO done \r\n")}
            << QStringLiteral("GOTO");
        QTest::newRow("line ending in AGO stays")
            << QByteArray("select 1 as a,\r\n2 AS AGO\r\nGO\r\n")
            << QStringList{QStringLiteral("select 1 as a, \r\n2 AS AGO \r\n")} << QString();
        QTest::newRow("GO followed by other words stays")
            << QByteArray("select 1 as a,\r\nGO\tB\r\n")
            << QStringList{QStringLiteral("select 1 as a, \r\nGO\tB \r\n")}
            << QStringLiteral("'GO'");
        QTest::newRow("separators in a row and at the start")
            << QByteArray(
                   "GO\r\ngo\r\nselect 1 as a\r\nGO\r\nGO\r\n  go\r\nselect 2 as b\r\nGO\r\n")
            << QStringList{a, b} << QString();
        QTest::newRow("no separator: one batch at the end")
            << QByteArray("select 1 as a\r\nselect 2 as b")
            << QStringList{QStringLiteral("select 1 as a \r\nselect 2 as b \r\n")} << QString();
        QTest::newRow("batch of empty lines is still sent")
            << QByteArray("select 1 as a\r\nGO\r\n\r\n\r\nGO\r\n")
            << QStringList{a, QStringLiteral(" \r\n \r\n")} << QString();
        QTest::newRow("empty file sends nothing") << QByteArray() << QStringList{} << QString();
        QTest::newRow("lines ending in LF only")
            << QByteArray("select 1 as a\ngo\nselect 2 as b\n") << QStringList{a, b} << QString();
        QTest::newRow("lines ending in a lone CR")
            << QByteArray("select 1 as a\rGO\rselect 2 as b\r") << QStringList{a, b} << QString();
        QTest::newRow("mixed line ends")
            << QByteArray("select 1 as a\r\nGO\nselect 2 as b,\r3 as c\n\rGO")
            << QStringList{a, QStringLiteral("select 2 as b, \r\n3 as c \r\n \r\n")} << QString();
        QTest::newRow("failing batch in the middle stops the run")
            << QByteArray("select 1 as a\r\nGO\r\nselect * from NoSuchTable\r\nGO\r\nselect 2 as "
                          "b\r\n")
            << QStringList{a, QStringLiteral("select * from NoSuchTable \r\n")}
            << QStringLiteral("NoSuchTable");
    }
    void separators()
    {
        QFETCH(QByteArray, script);
        QFETCH(QStringList, sent);
        QFETCH(QString, failure);
        writeScript(QStringLiteral("case.sql"), script);
        const QString result = RunSQLScript(QStringLiteral("case.sql"), m_dir.path(), *m_conn);
        QCOMPARE(m_sim.batches(), sent);
        if (failure.isEmpty())
            QCOMPARE(result, QString());
        else
            QVERIFY2(result.contains(failure), qPrintable(result));
    }

    // A literal holding "GO ON" keeps its line, so the update writes it.
    void literalWithGoIsKept()
    {
        writeScript(QStringLiteral("literal.sql"),
                    "create table GoLiteral (c varchar(20))\r\nGO\r\ninsert into GoLiteral "
                    "values ('x')\r\nupdate GoLiteral\r\nset c='GO ON'\r\nGO\r\n");
        QCOMPARE(RunSQLScript(QStringLiteral("literal.sql"), m_dir.path(), *m_conn), QString());
        QCOMPARE(
            m_sim.value(QStringLiteral("select c from tempdb..GoLiteral"), QStringLiteral("c")),
            QStringLiteral("GO ON"));
    }

    void encodings_data()
    {
        QTest::addColumn<QByteArray>("script");
        const QString text = QStringLiteral("select '账套年度' as x\r\ngo\r\n");
        QTest::newRow("UTF-8 with byte-order mark") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
        QTest::newRow("UTF-8 without mark") << text.toUtf8();
        QTest::newRow("UTF-16 LE with mark") << utf16(text, QStringConverter::Utf16LE);
        QTest::newRow("UTF-16 BE with mark") << utf16(text, QStringConverter::Utf16BE);
        QTest::newRow("GB18030") << EncodeAnsi(text);
    }
    void encodings()
    {
        QFETCH(QByteArray, script);
        writeScript(QStringLiteral("encoded.sql"), script);
        QCOMPARE(RunSQLScript(QStringLiteral("encoded.sql"), m_dir.path(), *m_conn), QString());
        QCOMPARE(m_sim.batches(), QStringList{QStringLiteral("select '账套年度' as x \r\n")});
    }

    // The folder gets its separator; a Windows folder is found through the
    // drive it is mapped to.
    void folders_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("failure");
        QTest::newRow("folder without separator") << "@"
                                                  << "";
        QTest::newRow("folder with backslash") << "@\\"
                                               << "";
        QTest::newRow("mapped drive, other letter case") << "x:\\SCRIPTS"
                                                         << "";
        QTest::newRow("mapped drive with backslash") << "X:\\scripts\\"
                                                     << "";
        QTest::newRow("unmapped drive") << "Y:\\scripts"
                                        << "文件未找到";
        QTest::newRow("missing folder") << "@/nowhere"
                                        << "文件未找到";
    }
    void folders()
    {
        QFETCH(QString, folder);
        QFETCH(QString, failure);
        QDir(m_dir.path()).mkdir(QStringLiteral("scripts"));
        writeScript(QStringLiteral("scripts/one.sql"), "select 1 as a\r\n");
        const LocalFileSystem files(DriveMap{{QChar(u'X'), m_dir.path()}});
        folder.replace(QStringLiteral("@"), m_dir.filePath(QStringLiteral("scripts")));
        const QString result = RunSQLScript(QStringLiteral("one.sql"), folder, *m_conn, files);
        QCOMPARE(result, failure);
        QCOMPARE(m_sim.batches().size(), failure.isEmpty() ? 1 : 0);
    }

    // A script holding a NUL is refused before anything of it is sent,
    // naming the line it is on, lines counted as the runner cuts them ("@"
    // stands for the NUL).
    void nulIsRefused_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<int>("line");
        QTest::newRow("in the first line")
            << QByteArray("select 1@ as a\r\nGO\r\n") << "nul.sql" << 1;
        QTest::newRow("after a batch that could run")
            << QByteArray("select 1 as a\r\nGO\r\nselect 2@ as b\r\n") << "nul.sql" << 3;
        QTest::newRow("on a separator line")
            << QByteArray("select 1 as a\r\nGO@\r\n") << "nul.sql" << 2;
        QTest::newRow("after lone CR and LF line ends")
            << QByteArray("select 1 as a\rGO\nselect 2 as b\r\n@") << "nul.sql" << 4;
        QTest::newRow("UTF-16 text")
            << utf16(QStringLiteral("select 1 as a\r\nselect ") + QChar(0) + QStringLiteral(" 2"),
                     QStringConverter::Utf16LE)
            << "nul.sql" << 2;
        QTest::newRow("file name with a percent sign")
            << QByteArray("\r\n\r\n@") << "50%2 %1.sql" << 3;
    }
    void nulIsRefused()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, fileName);
        QFETCH(int, line);
        if (!script.startsWith("\xFF\xFE"))
            script.replace('@', '\0');
        writeScript(fileName, script);
        QCOMPARE(RunSQLScript(fileName, m_dir.path(), *m_conn),
                 QStringLiteral("脚本含有空字符：") + fileName +
                     QStringLiteral("，第%1行").arg(line));
        QVERIFY(m_sim.batches().isEmpty());
    }

    void missingFileRunsNothing()
    {
        QCOMPARE(RunSQLScript(QStringLiteral("absent.sql"), m_dir.path(), *m_conn),
                 QStringLiteral("文件未找到"));
        QVERIFY(m_sim.batches().isEmpty());
    }

    void closedConnectionIsReported()
    {
        writeScript(QStringLiteral("one.sql"), "select 1 as a\r\n");
        AppState nowhere;
        nowhere.ServerName = QStringLiteral("127.0.0.1,1");
        const std::shared_ptr<Connection> closed = OpenSQLConn(nowhere, QStringLiteral("Tempdb"));
        QVERIFY(closed && !closed->isOpen());
        QVERIFY(!RunSQLScript(QStringLiteral("one.sql"), m_dir.path(), *closed).isEmpty());
    }

private:
    void writeScript(const QString &name, const QByteArray &bytes)
    {
        QFile file(m_dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    SimulatedServer m_sim;
    QTemporaryDir m_dir;
    std::shared_ptr<Connection> m_conn;
};

QTEST_GUILESS_MAIN(TestSqlScript)
#include "tst_sqlscript.moc"
