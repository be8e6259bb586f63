#include "platform/codepage.h"
#include "platform/inifile.h"
#include "platform/programdir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString Login = QStringLiteral("Login");

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestIniFile : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
        SetProgramDir(m_dir->path());
    }
    void cleanup()
    {
        SetProgramDir(QString());
        m_dir.reset();
    }

    // Config.INI beside the program holds the bytes; the key of section Login
    // is read with the default.
    void readValue_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("defaultValue");
        QTest::addColumn<QString>("expected");

        const QString server = QStringLiteral("Server");
        const QString local = QStringLiteral("127.0.0.1");
        const QString sa = QStringLiteral("SA");
        const QByteArray longValue(300, 'v');

        QTest::newRow("plain value")
            << QByteArray("[Login]\nServer=db01\n") << server << local << "db01";
        QTest::newRow("blanks and trailing comment")
            << QByteArray("[Login]\nServer= db01 //main server\n") << server << local << "db01";
        QTest::newRow("comment right after the value")
            << QByteArray("[Login]\nServer=10.0.0.5//x\n") << server << local << "10.0.0.5";
        QTest::newRow("one character before the comment")
            << QByteArray("[Login]\nServer=a//\n") << server << local << "a";
        QTest::newRow("comment only gives the empty value")
            << QByteArray("[Login]\nServer=//x\nSa=admin\n") << server << local << "";
        QTest::newRow("keys after a comment-only value are read")
            << QByteArray("[Login]\nServer=//x\nSa=admin\n") << "Sa" << sa << "admin";
        QTest::newRow("blanks only")
            << QByteArray("[Login]\nServer=   \n") << server << local << "";
        QTest::newRow("no Server line")
            << QByteArray("[Login]\nSa=admin\n") << server << local << local;
        QTest::newRow("login name") << QByteArray("[Login]\nSa=admin\n") << "Sa" << sa << "admin";
        QTest::newRow("empty password beats the default") << QByteArray("[Login]\nPwd=\n") << "Pwd"
                                                          << "default"
                                                          << "";
        QTest::newRow("names in other letter case")
            << QByteArray("[LOGIN]\nSERVER=db02\n") << "server" << local << "db02";
        QTest::newRow("blanks around names")
            << QByteArray("  [ Login ]  \n  Server  =  db03\n") << server << local << "db03";
        QTest::newRow("Windows line ends")
            << QByteArray("[Login]\r\nServer=db04\r\nSa=x\r\n") << server << local << "db04";
        QTest::newRow("key of another section")
            << QByteArray("[Other]\nServer=x\n[Login]\nSa=y\n") << server << local << local;
        QTest::newRow("key in a later section is not taken")
            << QByteArray("[Login]\nSa=y\n[Other]\nServer=x\n") << server << local << local;
        QTest::newRow("no Login section")
            << QByteArray("[Other]\nServer=x\n") << server << local << local;
        QTest::newRow("line without equals sign")
            << QByteArray("[Login]\nServer\nSa=y\n") << server << local << local;
        QTest::newRow("first of two lines wins")
            << QByteArray("[Login]\nServer=first\nServer=second\n") << server << local << "first";
        QTest::newRow("semicolon line is no key")
            << QByteArray("[Login]\n;Server=old\nServer=new\n") << server << local << "new";
        QTest::newRow("quotes around the value") << QByteArray("[Login]\nPwd=\"a;b c\"\n") << "Pwd"
                                                 << ""
                                                 << "a;b c";
        QTest::newRow("unmatched quote stays") << QByteArray("[Login]\nPwd=\"abc\n") << "Pwd"
                                               << ""
                                               << "\"abc";
        QTest::newRow("300 characters cut at 254")
            << ("[Login]\nServer=" + longValue + "\n") << server << local << QString(254, u'v');
        QTest::newRow("comment beyond the 254th character is not seen")
            << ("[Login]\nServer=" + QByteArray(260, 'v') + "//x\n") << server << local
            << QString(254, u'v');
        QTest::newRow("NUL inside the value is removed")
            << QByteArray("[Login]\nServer=ab\0cd\n", 21) << server << local << "abcd";
        QTest::newRow("UTF-8 text") << QByteArray("[Login]\nPwd=密码\n") << "Pwd"
                                    << "" << QStringLiteral("密码");
        QTest::newRow("GB18030 text")
            << (QByteArray("[Login]\nPwd=") + EncodeAnsi(QStringLiteral("密码")) + "\n") << "Pwd"
            << "" << QStringLiteral("密码");
        QTest::newRow("UTF-8 byte-order mark")
            << QByteArray("\xEF\xBB\xBF[Login]\nServer=db05\n") << server << local << "db05";
        QTest::newRow("UTF-16 with byte-order mark")
            << QByteArray("\xFF\xFE[\0L\0o\0g\0i\0n\0]\0\n\0S\0a\0=\0\x26\x8d\n\0", 28) << "Sa"
            << sa << QStringLiteral("账");
        QTest::newRow("empty file") << QByteArray() << server << local << local;
        QTest::newRow("binary file") << QByteArray("\x00\xFF\x01[\x9A\x00=\n\x80\x81Login\xFE", 15)
                                     << server << local << local;
        QTest::newRow("1 MB line without line end")
            << QByteArray(1 << 20, 'x') << server << local << local;
        QTest::newRow("key after a 1 MB line")
            << ("[Login]\n" + QByteArray(1 << 20, 'x') + "\nServer=db06\n") << server << local
            << "db06";
        QTest::newRow("1 MB value cut at 254") << ("[Login]\nServer=" + QByteArray(1 << 20, 'y'))
                                               << server << local << QString(254, u'y');
        QTest::newRow("default loses its comment")
            << QByteArray("[Login]\n") << server << "db07 // note"
            << "db07";
    }
    void readValue()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, key);
        QFETCH(QString, defaultValue);
        QFETCH(QString, expected);
        writeFile(m_dir->filePath(QStringLiteral("Config.INI")), content);
        QCOMPARE(ReadIniValue(Login, key, defaultValue, QString()), expected);
    }

    // The file beside the program is found whatever the letter case of its
    // name on disk.
    void fileNameCase_data()
    {
        QTest::addColumn<QString>("nameOnDisk");
        QTest::newRow("as asked") << "Config.INI";
        QTest::newRow("lower-case extension") << "Config.ini";
        QTest::newRow("upper case") << "CONFIG.INI";
        QTest::newRow("lower case") << "config.ini";
    }
    void fileNameCase()
    {
        QFETCH(QString, nameOnDisk);
        writeFile(m_dir->filePath(nameOnDisk), "[Login]\nServer=db01\n");
        QCOMPARE(ReadIniValue(Login, QStringLiteral("Server"), QStringLiteral("dflt"), QString()),
                 QStringLiteral("db01"));
    }

    // File names given by the caller; "dir" stands for the program's folder.
    void fileName_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absolute path") << "dir/Sub/Other.ini"
                                       << "db01";
        QTest::newRow("absolute path with backslashes") << "dir\\SUB\\OTHER.INI"
                                                        << "db01";
        QTest::newRow("relative to the program's folder") << "sub\\other.ini"
                                                          << "db01";
        QTest::newRow("missing file") << "dir/Sub/Missing.ini"
                                      << "dflt";
        QTest::newRow("folder instead of a file") << "dir/Sub"
                                                  << "dflt";
        QTest::newRow("drive letter") << "C:\\Sub\\Other.ini"
                                      << "dflt";
        QTest::newRow("characters Windows refuses") << "dir/Sub/<Other>|?*.ini"
                                                    << "dflt";
        QTest::newRow("NUL in the name") << QStringLiteral("dir/Sub/Other") + QChar(0) + ".ini"
                                         << "dflt";
        QTest::newRow("over-long name") << "dir/" + QString(5000, u'n') << "dflt";
    }
    void fileName()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, expected);
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("Sub")));
        writeFile(m_dir->filePath(QStringLiteral("Sub/Other.ini")), "[Login]\nServer=db01\n");
        QString path = fileName;
        if (path.startsWith(u"dir"))
            path.replace(0, 3,
                         fileName.contains(u'\\')
                             ? QDir::toNativeSeparators(m_dir->path()).replace(u'/', u'\\')
                             : m_dir->path());
        QCOMPARE(ReadIniValue(Login, QStringLiteral("Server"), QStringLiteral("dflt"), path),
                 expected);
    }

    void missingFileGivesDefault()
    {
        QCOMPARE(ReadIniValue(Login, QStringLiteral("Sa"), QStringLiteral("SA"), QString()),
                 QStringLiteral("SA"));
    }

    // ReadIniText keeps a "//" (a web address) that ReadIniValue takes for
    // a comment; both trim blanks and give the default for a missing key.
    void readText_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("value");
        QTest::newRow("web address")
            << QByteArray("Web= https://example.cn/kb ") << "https://example.cn/kb"
            << "https:";
        QTest::newRow("plain") << QByteArray("Web=张工 13800000000") << "张工 13800000000"
                               << "张工 13800000000";
        QTest::newRow("missing key") << QByteArray("Other=x") << "default"
                                     << "default";
    }
    void readText()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, text);
        QFETCH(QString, value);
        writeFile(QDir(m_dir->path()).filePath(QStringLiteral("Config.INI")),
                  "[About]\r\n" + line + "\r\n");
        const QString section = QStringLiteral("About");
        const QString key = QStringLiteral("Web");
        QCOMPARE(ReadIniText(section, key, QStringLiteral("default"), {}), text);
        QCOMPARE(ReadIniValue(section, key, QStringLiteral("default"), {}), value);
    }

    void stripChar_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("replacement");
        QTest::addColumn<QString>("expected");
        QTest::newRow("remove NULs")
            << QStringLiteral("a") + QChar(0) + "b" + QChar(0) << 0 << 0 << "ab";
        QTest::newRow("replace") << "a;b;c" << int(';') << int(',') << "a,b,c";
        QTest::newRow("nothing to replace") << "abc" << int('x') << int('y') << "abc";
        QTest::newRow("empty text") << "" << int('a') << 0 << "";
        QTest::newRow("double-byte code")
            << QStringLiteral("啊账套啊") << 0xB0A1 << 0 << QStringLiteral("账套");
        QTest::newRow("double-byte code as a signed 16-bit number")
            << QStringLiteral("啊账套") << -20319 << int('-') << QStringLiteral("-账套");
        QTest::newRow("double-byte replacement")
            << "a-b" << int('-') << 0xB0A1 << QStringLiteral("a啊b");
        QTest::newRow("code that names no character") << "a?b" << 0xFFFF << 0 << "a?b";
    }
    void stripChar()
    {
        QFETCH(QString, text);
        QFETCH(int, code);
        QFETCH(int, replacement);
        QFETCH(QString, expected);
        QCOMPARE(StripChar(text, code, replacement), expected);
    }

private:
    std::optional<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
