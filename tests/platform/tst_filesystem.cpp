#include "platform/cachingfilesystem.h"
#include "platform/localfilesystem.h"
#include "platform/programdir.h"
#include "platform/refusingfilesystem.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The layout every test starts from, below a fresh folder: a data folder as
// the server sees it in lower case, two folders whose names differ only in
// letter case, a dot-file and a pipe; links are made beside them, one of
// them broken and sharing its name, but for letter case, with a file.
const QStringList Files = {
    QStringLiteral("data/ZADUDO_001_2009.mdf"),
    QStringLiteral("data/ZADUDO_001_2009_log.ldf"),
    QStringLiteral("twins/Data/a.txt"),
    QStringLiteral("twins/dATA/b.txt"),
    QStringLiteral(".hidden"),
    QStringLiteral("BROKEN.MDF"),
};

} // namespace

class TestFileSystem : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
        for (const QString &file : Files) {
            const QString path = m_dir->filePath(file);
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("x");
        }
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("empty")));
        QCOMPARE(::mkfifo(QFile::encodeName(m_dir->filePath(QStringLiteral("pipe"))), 0600), 0);
        QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("data/ZADUDO_001_2009.mdf")),
                            m_dir->filePath(QStringLiteral("link.mdf"))));
        QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("gone")),
                            m_dir->filePath(QStringLiteral("broken.mdf"))));
    }
    void cleanup() { m_dir.reset(); }

    // "@" stands for the test folder; a backslash path uses backslashes for
    // the folder too. An empty expectation means the path comes back as
    // given.
    void resolve_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("expected");
        QTest::newRow("exact") << "@/data/ZADUDO_001_2009.mdf"
                               << "@/data/ZADUDO_001_2009.mdf";
        QTest::newRow("upper-cased by the server") << "@/DATA/ZADUDO_001_2009_LOG.LDF"
                                                   << "@/data/ZADUDO_001_2009_log.ldf";
        QTest::newRow("backslashes") << "@\\DATA\\ZADUDO_001_2009_LOG.LDF"
                                     << "@/data/ZADUDO_001_2009_log.ldf";
        QTest::newRow("folder") << "@/DATA"
                                << "@/data";
        QTest::newRow("folder with trailing separator") << "@\\Data\\"
                                                        << "@/data/";
        QTest::newRow("doubled separators") << "@//DATA//zadudo_001_2009.MDF"
                                            << "@/data/ZADUDO_001_2009.mdf";
        QTest::newRow("twin folders: the one holding the file") << "@/TWINS/data/B.TXT"
                                                                << "@/twins/dATA/b.txt";
        QTest::newRow("twin folders: the other one") << "@/TWINS/data/A.TXT"
                                                     << "@/twins/Data/a.txt";
        QTest::newRow("broken link named exactly") << "@/broken.mdf"
                                                   << "";
        QTest::newRow("dot-file") << "@/.HIDDEN"
                                  << "@/.hidden";
        QTest::newRow("missing file in a found folder") << "@/DATA/ZADUDO_001_2010.MDF"
                                                        << "";
        QTest::newRow("missing folder") << "@/LOGS/ZADUDO_001_2009_LOG.LDF"
                                        << "";
        QTest::newRow("file used as a folder") << "@/data/ZADUDO_001_2009.MDF/x"
                                               << "";
        QTest::newRow("drive letter") << "C:\\DATA\\ZADUDO_001_2009.MDF"
                                      << "";
        QTest::newRow("NUL in the path") << QStringLiteral("@/data/ZADUDO") + QChar(0) + ".mdf"
                                         << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void resolve()
    {
        QFETCH(QString, asked);
        QFETCH(QString, expected);
        const QString path = here(asked);
        QCOMPARE(LocalFileSystem().resolve(path), expected.isEmpty() ? path : here(expected));
    }

    void pathExists_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("expected");
        QTest::newRow("file") << "@/data/ZADUDO_001_2009.mdf" << true;
        QTest::newRow("file in other letter case") << "@/DATA/ZADUDO_001_2009_LOG.LDF" << true;
        QTest::newRow("backslashes") << "@\\Data\\Zadudo_001_2009.Mdf" << true;
        QTest::newRow("folder") << "@/DATA" << true;
        QTest::newRow("empty folder") << "@/empty" << true;
        QTest::newRow("dot-file counts as ordinary") << "@/.hidden" << true;
        QTest::newRow("link to a file") << "@/LINK.MDF" << true;
        QTest::newRow("broken link") << "@/broken.mdf" << false;
        QTest::newRow("pipe is no ordinary file") << "@/pipe" << false;
        QTest::newRow("missing") << "@/data/ZADUDO_001_2010.mdf" << false;
        QTest::newRow("empty text") << "" << false;
        QTest::newRow("drive letter") << "C:\\DATA\\ZADUDO_001_2009.MDF" << false;
        QTest::newRow("NUL in the path") << QStringLiteral("@/data") + QChar(0) << false;
        QTest::newRow("characters Windows refuses") << "@/data/<x>|?*.mdf" << false;
        QTest::newRow("name of 300 characters") << "@/" + QString(300, u'n') << false;
        QTest::newRow("path of 100000 characters") << "@" + QString(50000, u'/') + "/x" << false;
    }
    void pathExists()
    {
        QFETCH(QString, asked);
        QFETCH(bool, expected);
        QCOMPARE(LocalFileSystem().pathExists(here(asked)), expected);
    }

    // Deletion acts on the resolved file and on nothing else.
    void deleteFile_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("gone"); // the file that no longer exists afterwards
        QTest::newRow("exact") << "@/data/ZADUDO_001_2009_log.ldf"
                               << ""
                               << "@/data/ZADUDO_001_2009_log.ldf";
        QTest::newRow("upper-cased with backslashes") << "@\\DATA\\ZADUDO_001_2009_LOG.LDF"
                                                      << ""
                                                      << "@/data/ZADUDO_001_2009_log.ldf";
        QTest::newRow("link: the link goes, the file stays") << "@/link.mdf"
                                                             << ""
                                                             << "@/link.mdf";
        QTest::newRow("broken link: the link goes, not its namesake in capitals") << "@/broken.mdf"
                                                                                  << ""
                                                                                  << "@/broken.mdf";
        QTest::newRow("missing file") << "@/DATA/ZADUDO_001_2010_LOG.LDF"
                                      << "文件未找到"
                                      << "";
        QTest::newRow("missing folder") << "@/LOGS/X.LDF"
                                        << "文件未找到"
                                        << "";
        QTest::newRow("file used as a folder") << "@/data/ZADUDO_001_2009.mdf/x"
                                               << "路径未找到"
                                               << "";
        QTest::newRow("folder is refused") << "@/EMPTY"
                                           << "路径/文件访问错误"
                                           << "";
        QTest::newRow("NUL in the path")
            << QStringLiteral("@/data/x") + QChar(0) << "文件名或文件号错误"
            << "";
        QTest::newRow("name of 300 characters") << "@/" + QString(300, u'n') << "文件名或文件号错误"
                                                << "";
    }
    void deleteFile()
    {
        QFETCH(QString, asked);
        QFETCH(QString, description);
        QFETCH(QString, gone);
        LocalFileSystem files;
        QCOMPARE(files.deleteFile(here(asked)), description);
        QStringList remaining = Files;
        remaining << QStringLiteral("empty") << QStringLiteral("link.mdf")
                  << QStringLiteral("broken.mdf");
        for (const QString &file : std::as_const(remaining)) {
            const QString path = m_dir->filePath(file);
            const QFileInfo entry(path); // a link counts, broken or not
            QCOMPARE(entry.exists() || entry.isSymLink(), path != here(gone));
        }
    }

    void refusedForPermissions()
    {
        if (::geteuid() == 0)
            QSKIP("root may delete any file; the refusal is covered by the errno table");
        const QString folder = m_dir->filePath(QStringLiteral("data"));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        const QString description =
            LocalFileSystem().deleteFile(folder + "/ZADUDO_001_2009_LOG.LDF");
        QVERIFY(
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(description, QStringLiteral("拒绝的权限"));
    }

    void failureDescription_data()
    {
        QTest::addColumn<int>("errorCode");
        QTest::addColumn<QString>("description");
        QTest::newRow("no access") << EACCES << "拒绝的权限";
        QTest::newRow("not permitted") << EPERM << "拒绝的权限";
        QTest::newRow("busy") << EBUSY << "拒绝的权限";
        QTest::newRow("running program") << ETXTBSY << "拒绝的权限";
        QTest::newRow("read-only file system") << EROFS << "拒绝的权限";
        QTest::newRow("missing") << ENOENT << "文件未找到";
        QTest::newRow("input/output error") << EIO << "路径/文件访问错误";
    }
    void failureDescription()
    {
        QFETCH(int, errorCode);
        QFETCH(QString, description);
        QCOMPARE(DeleteFailureDescription(errorCode), description);
    }

    // A log file the server holds open: its deletion is refused, whatever
    // letter case the path is asked in, and other files still go.
    void refusingFileSystem()
    {
        RefusingFileSystem files(std::make_shared<LocalFileSystem>());
        files.refuse(m_dir->filePath(QStringLiteral("data/zadudo_001_2009_LOG.ldf")));
        files.refuse(m_dir->filePath(QStringLiteral("data/ZADUDO_001_2009.mdf")),
                     QStringLiteral("Permission denied"));

        const QString log = here(QStringLiteral("@\\DATA\\ZADUDO_001_2009_LOG.LDF"));
        QCOMPARE(files.deleteFile(log), QStringLiteral("拒绝的权限"));
        QVERIFY(files.pathExists(log));
        QCOMPARE(files.deleteFile(here(QStringLiteral("@/DATA/ZADUDO_001_2009.MDF"))),
                 QStringLiteral("Permission denied"));
        QCOMPARE(files.deleteFile(here(QStringLiteral("@/.HIDDEN"))), QString());
        QVERIFY(!files.pathExists(here(QStringLiteral("@/.hidden"))));
        QCOMPARE(files.deleteFile(here(QStringLiteral("@/missing"))), QStringLiteral("文件未找到"));

        QCOMPARE(
            files.deletionRequests(),
            QStringList({log, here(QStringLiteral("@/DATA/ZADUDO_001_2009.MDF")),
                         here(QStringLiteral("@/.HIDDEN")), here(QStringLiteral("@/missing"))}));
    }

    // A file refused before it exists is refused once it does.
    void refusalOfFileCreatedLater()
    {
        RefusingFileSystem files(std::make_shared<LocalFileSystem>());
        const QString later = m_dir->filePath(QStringLiteral("data/new_log.ldf"));
        files.refuse(later.toUpper().replace(m_dir->path().toUpper(), m_dir->path()));
        QFile out(later);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.close();
        QCOMPARE(files.deleteFile(later), QStringLiteral("拒绝的权限"));
        QVERIFY(QFileInfo::exists(later));
    }

    // Paths on drive C are found under the folder C is mapped to, with
    // backslashes, letter case resolved as for other paths; drive D is not
    // mapped and holds nothing. Results are given as below the test folder.
    void mappedDrives_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("resolved"); // empty: comes back as asked
        QTest::addColumn<bool>("exists");
        QTest::newRow("file") << "C:\\DATA\\ZADUDO_001_2009.MDF"
                              << "@/data/ZADUDO_001_2009.mdf" << true;
        QTest::newRow("lower-case letter, slashes") << "c:/data/zadudo_001_2009_log.ldf"
                                                    << "@/data/ZADUDO_001_2009_log.ldf" << true;
        QTest::newRow("the drive's root") << "C:\\"
                                          << "@/" << true;
        QTest::newRow("folder with trailing backslash") << "C:\\Data\\"
                                                        << "@/data/" << true;
        QTest::newRow("missing file stays below the folder") << "C:\\DATA\\NEW.LDF"
                                                             << "@/DATA/NEW.LDF" << false;
        QTest::newRow("dot-dot stays on the drive") << "C:\\..\\..\\data\\.\\ZADUDO_001_2009.MDF"
                                                    << "@/data/ZADUDO_001_2009.mdf" << true;
        QTest::newRow("unmapped drive") << "D:\\DATA\\ZADUDO_001_2009.MDF"
                                        << "" << false;
    }
    void mappedDrives()
    {
        QFETCH(QString, asked);
        QFETCH(QString, resolved);
        QFETCH(bool, exists);
        const LocalFileSystem files(DriveMap{{QChar(u'C'), m_dir->path()}});
        QCOMPARE(files.resolve(asked), resolved.isEmpty() ? asked : here(resolved));
        QCOMPARE(files.pathExists(asked), exists);
        // A repair run looks the same paths up through its cache.
        LocalFileSystem inner(DriveMap{{QChar(u'C'), m_dir->path()}});
        QCOMPARE(CachingFileSystem(inner).pathExists(asked), exists);
    }

    void mappedDriveListingAndDeletion()
    {
        LocalFileSystem files(DriveMap{{QChar(u'C'), m_dir->path()}});
        QCOMPARE(files.entryNames(QStringLiteral("c:\\DATA")),
                 (QStringList{"ZADUDO_001_2009.mdf", "ZADUDO_001_2009_log.ldf"}));
        QCOMPARE(files.entryNames(QStringLiteral("D:\\DATA")), QStringList());
        QCOMPARE(files.deleteFile(QStringLiteral("D:\\DATA\\ZADUDO_001_2009_LOG.LDF")),
                 QStringLiteral("路径未找到"));
        QCOMPARE(files.deleteFile(QStringLiteral("C:\\DATA\\ZADUDO_001_2009_LOG.LDF")), QString());
        QVERIFY(
            !QFileInfo::exists(m_dir->filePath(QStringLiteral("data/ZADUDO_001_2009_log.ldf"))));
    }

    // Only an ordinary file counts: not a folder, a link (not followed, even
    // to a file), a pipe or nothing.
    void isRegularFile_data()
    {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("expected");
        QTest::newRow("file") << "@/data/ZADUDO_001_2009_log.ldf" << true;
        QTest::newRow("file in other letter case") << "@\\DATA\\ZADUDO_001_2009_LOG.LDF" << true;
        QTest::newRow("folder") << "@/data" << false;
        QTest::newRow("link to a file") << "@/link.mdf" << false;
        QTest::newRow("broken link") << "@/broken.mdf" << false;
        QTest::newRow("pipe") << "@/pipe" << false;
        QTest::newRow("missing") << "@/data/X.LDF" << false;
        QTest::newRow("empty text") << "" << false;
        QTest::newRow("unmapped drive") << "C:\\DATA\\ZADUDO_001_2009.MDF" << false;
    }
    void isRegularFile()
    {
        QFETCH(QString, asked);
        QFETCH(bool, expected);
        QCOMPARE(LocalFileSystem().isRegularFile(here(asked)), expected);
        // The cache takes a broken link for absent and finds its namesake in
        // capitals, as its pathExists does.
        if (!asked.contains(u"broken"))
            QCOMPARE(CachingFileSystem(*defaultFileSystem()).isRegularFile(here(asked)), expected);
    }

    // A rename moves the resolved file and its bytes, and never replaces or
    // moves anything else.
    void renameFile_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("gone"); // the file no longer there afterwards
        QTest::newRow("in its folder, asked in capitals") << "@/DATA/ZADUDO_001_2009_LOG.LDF"
                                                          << "@/data/ZADUDO_001_2009_log.ldf.old"
                                                          << ""
                                                          << "data/ZADUDO_001_2009_log.ldf";
        QTest::newRow("the target's name taken in other letter case")
            << "@/data/ZADUDO_001_2009_log.ldf"
            << "@/data/zadudo_001_2009.MDF"
            << "文件已存在"
            << "";
        QTest::newRow("a folder is not renamed") << "@/twins"
                                                 << "@/twins2"
                                                 << "路径/文件访问错误"
                                                 << "";
        QTest::newRow("missing file") << "@/data/X.LDF"
                                      << "@/data/X.LDF.old"
                                      << "文件未找到"
                                      << "";
        QTest::newRow("NUL in the path") << QStringLiteral("@/data/x") + QChar(0) << "@/data/y"
                                         << "文件名或文件号错误"
                                         << "";
    }
    void renameFile()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, description);
        QFETCH(QString, gone);
        LocalFileSystem files;
        QCOMPARE(files.renameFile(here(from), here(to)), description);
        for (const QString &file : Files) {
            QCOMPARE(QFileInfo::exists(m_dir->filePath(file)), file != gone);
        }
        if (!gone.isEmpty()) {
            QFile moved(here(to));
            QVERIFY(moved.open(QIODevice::ReadOnly));
            QCOMPARE(moved.readAll(), QByteArray("x"));
        }
    }

    // Through the cache: the listing follows the rename, so the old name is
    // gone and the new one is found in any letter case.
    void renameThroughCache()
    {
        LocalFileSystem local;
        CachingFileSystem files(local);
        const QString log = here(QStringLiteral("@/DATA/ZADUDO_001_2009_LOG.LDF"));
        QVERIFY(files.pathExists(log));
        const QString to = m_dir->filePath(QStringLiteral("data/ZADUDO_001_2009_log.ldf.x.old"));
        QCOMPARE(files.renameFile(files.resolve(log), to), QString());
        QVERIFY(!files.pathExists(log));
        QVERIFY(files.pathExists(to.toUpper().replace(m_dir->path().toUpper(), m_dir->path())));
    }

    // A refused file is refused for renaming as for deletion.
    void refusedRename()
    {
        RefusingFileSystem files(std::make_shared<LocalFileSystem>());
        const QString log = m_dir->filePath(QStringLiteral("data/ZADUDO_001_2009_log.ldf"));
        files.refuse(log.toUpper().replace(m_dir->path().toUpper(), m_dir->path()));
        QCOMPARE(files.renameFile(log, log + QStringLiteral(".old")), QStringLiteral("拒绝的权限"));
        QVERIFY(QFileInfo::exists(log));
        QCOMPARE(files.renameRequests(), QStringList{log});
    }

    void asideFileName_data()
    {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("expected");
        const QString stamp = QStringLiteral("X_LOG.LDF.20240302-040506");
        QTest::newRow("free") << QStringList{"X_LOG.LDF"} << stamp + ".old";
        QTest::newRow("taken") << QStringList{stamp + ".old"} << stamp + "-2.old";
        QTest::newRow("taken in other letter case")
            << QStringList{"x_log.ldf.20240302-040506.OLD", stamp + "-2.old"} << stamp + "-3.old";
        QTest::newRow("a later number taken, not the next")
            << QStringList{stamp + "-3.old"} << stamp + ".old";
    }
    void asideFileName()
    {
        QFETCH(QStringList, taken);
        QFETCH(QString, expected);
        const QDateTime when(QDate(2024, 3, 2), QTime(4, 5, 6));
        QCOMPARE(AsideFileName(QStringLiteral("X_LOG.LDF"), when, taken), expected);
    }

    // The journal's place: $XDG_STATE_HOME when it is an absolute path.
    void journalPath()
    {
        const QByteArray saved = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", "/srv/state");
        QCOMPARE(DefaultJournalPath(), QStringLiteral("/srv/state/kuanbao/journal.log"));
        qputenv("XDG_STATE_HOME", "relative/state");
        QCOMPARE(DefaultJournalPath(), QDir::homePath() + "/.local/state/kuanbao/journal.log");
        qunsetenv("XDG_STATE_HOME");
        QCOMPARE(DefaultJournalPath(), QDir::homePath() + "/.local/state/kuanbao/journal.log");
        if (!saved.isNull())
            qputenv("XDG_STATE_HOME", saved);
    }

    // The section [Drives] of Config.INI in the program's folder, read again
    // when the file changes.
    void drivesFromConfigFile()
    {
        const auto writeConfig = [&](const QByteArray &text) {
            QFile config(m_dir->filePath(QStringLiteral("Config.INI")));
            QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
            config.write(text);
            QVERIFY(config.flush());
            // A new modification time, whatever the file system's resolution.
            QVERIFY(config.setFileTime(QDateTime::currentDateTime().addSecs(m_configWrites++ + 1),
                                       QFileDevice::FileModificationTime));
            config.close();
        };
        writeConfig("[Login]\r\nServer=x\r\n[Drives]\r\nc = " + m_dir->path().toUtf8() +
                    "/data/ //data folder\r\nd=twins\r\nE=\r\n");
        SetProgramDir(m_dir->path());
        const DriveMap drives = ReadDriveMap();
        QCOMPARE(drives.value(QChar(u'C')), m_dir->filePath(QStringLiteral("data")));
        QCOMPARE(drives.value(QChar(u'D')), m_dir->filePath(QStringLiteral("twins")));
        QVERIFY(!drives.contains(QChar(u'E')));

        LocalFileSystem files;
        QVERIFY(files.pathExists(QStringLiteral("C:\\ZADUDO_001_2009.MDF")));
        QVERIFY(files.pathExists(QStringLiteral("d:\\DATA\\A.TXT")));
        writeConfig("[Drives]\r\nC=" + m_dir->path().toUtf8() + "\r\n");
        QVERIFY(!files.pathExists(QStringLiteral("C:\\ZADUDO_001_2009.MDF")));
        QVERIFY(files.pathExists(QStringLiteral("C:\\data\\ZADUDO_001_2009.MDF")));
        QVERIFY(!files.pathExists(QStringLiteral("d:\\DATA\\A.TXT")));
        SetProgramDir(QString());
        QVERIFY(!files.pathExists(QStringLiteral("C:\\data\\ZADUDO_001_2009.MDF")));
    }

private:
    int m_configWrites = 0;

    QString here(const QString &asked) const
    {
        if (!asked.startsWith(u'@'))
            return asked;
        QString folder = m_dir->path();
        if (asked.contains(u'\\'))
            folder.replace(u'/', u'\\');
        return folder + asked.mid(1);
    }

    std::optional<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestFileSystem)
#include "tst_filesystem.moc"
