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
#include <sys/xattr.h>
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

        // Links that lead out of the test folder, for the drive mapped to it,
        // and one that stays inside.
        m_outside.emplace();
        QVERIFY(m_outside->isValid());
        QFile outsideFile(m_outside->filePath(QStringLiteral("outside.mdf")));
        QVERIFY(outsideFile.open(QIODevice::WriteOnly));
        outsideFile.close();
        const QList<std::pair<QString, QString>> links{
            {m_outside->path(), QStringLiteral("out")},
            {m_outside->filePath(QStringLiteral("outside.mdf")), QStringLiteral("outfile.mdf")},
            {m_outside->filePath(QStringLiteral("gone.mdf")), QStringLiteral("brokenout.mdf")},
            {QStringLiteral(".."), QStringLiteral("up")},
            {QStringLiteral("data"), QStringLiteral("inlink")},
        };
        for (const auto &[target, name] : links)
            QVERIFY(QFile::link(target, m_dir->filePath(name)));
    }
    void cleanup()
    {
        m_dir.reset();
        m_outside.reset();
    }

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

    // Every file a path names ignoring letter case; "@" is the test folder.
    void caseNamesakes_data()
    {
        QTest::addColumn<QString>("extra"); // a file made for the case, if any
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("one file") << ""
                                  << "@/DATA/ZADUDO_001_2009_LOG.LDF"
                                  << QStringList{"@/data/ZADUDO_001_2009_log.ldf"};
        QTest::newRow("two files")
            << "data/zadudo_001_2009_LOG.ldf"
            << "@/DATA/ZADUDO_001_2009_LOG.LDF"
            << QStringList{"@/data/ZADUDO_001_2009_log.ldf", "@/data/zadudo_001_2009_LOG.ldf"};
        QTest::newRow("asked exactly, still two")
            << "data/zadudo_001_2009_LOG.ldf"
            << "@/data/ZADUDO_001_2009_log.ldf"
            << QStringList{"@/data/ZADUDO_001_2009_log.ldf", "@/data/zadudo_001_2009_LOG.ldf"};
        QTest::newRow("twin folders, the file in one")
            << ""
            << "@/TWINS/DATA/A.TXT" << QStringList{"@/twins/Data/a.txt"};
        QTest::newRow("twin folders, a file in each")
            << "twins/dATA/A.txt"
            << "@/twins/data/a.txt" << QStringList{"@/twins/Data/a.txt", "@/twins/dATA/A.txt"};
        QTest::newRow("a broken link is no file") << ""
                                                  << "@/broken.mdf" << QStringList{"@/BROKEN.MDF"};
        QTest::newRow("backslashes")
            << "data/zadudo_001_2009_LOG.ldf"
            << "@\\data\\ZADUDO_001_2009_LOG.LDF"
            << QStringList{"@/data/ZADUDO_001_2009_log.ldf", "@/data/zadudo_001_2009_LOG.ldf"};
        QTest::newRow("none") << ""
                              << "@/DATA/ZADUDO_001_2010.MDF" << QStringList{};
        QTest::newRow("unmapped drive") << ""
                                        << "C:\\DATA\\ZADUDO_001_2009.MDF" << QStringList{};
        QTest::newRow("empty") << ""
                               << "" << QStringList{};
    }
    void caseNamesakes()
    {
        QFETCH(QString, extra);
        QFETCH(QString, asked);
        QFETCH(QStringList, expected);
        if (!extra.isEmpty()) {
            QFile file(m_dir->filePath(extra));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QStringList paths;
        for (const QString &path : std::as_const(expected))
            paths << (path.startsWith(u'@') ? m_dir->path() + path.mid(1) : path);
        LocalFileSystem files;
        QCOMPARE(files.caseNamesakes(here(asked)), paths);
        CachingFileSystem cached(files);
        QCOMPARE(cached.caseNamesakes(here(asked)), paths);
        RefusingFileSystem refusing(std::make_shared<LocalFileSystem>());
        QCOMPARE(refusing.caseNamesakes(here(asked)), paths);
    }

    // A path that names two files is deleted neither directly nor through
    // the caching file system of a repair, whichever letter case it is
    // written in.
    void namesakesAreNotDeleted()
    {
        const QString log = m_dir->filePath(QStringLiteral("data/ZADUDO_001_2009_log.ldf"));
        const QString namesake = m_dir->filePath(QStringLiteral("data/zadudo_001_2009_LOG.LDF"));
        QFile file(namesake);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        LocalFileSystem files;
        CachingFileSystem cached(files);
        for (const QString &asked : {log, namesake, log.toUpper()}) {
            QCOMPARE(files.deleteFile(asked), QStringLiteral("有多个文件的名称与之仅大小写不同"));
            QCOMPARE(cached.deleteFile(asked), QStringLiteral("有多个文件的名称与之仅大小写不同"));
        }
        QVERIFY(QFileInfo::exists(log));
        QVERIFY(QFileInfo::exists(namesake));
        QCOMPARE(CaseNamesakesRefusal(files, log),
                 QStringLiteral("有多个文件的名称与之仅大小写不同：") + log + u'、' + namesake);
        QCOMPARE(CaseNamesakesRefusal(files, m_dir->filePath(QStringLiteral("DATA/x"))), QString());
        // Once the namesake is gone the log is deleted as before.
        QVERIFY(QFile::remove(namesake));
        QCOMPARE(cached.deleteFile(log.toUpper()), QString());
        QVERIFY(!QFileInfo::exists(log));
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
        QTest::newRow("link to a file inside the drive") << "C:\\LINK.MDF"
                                                         << "@/link.mdf" << true;
        QTest::newRow("link to a folder inside the drive")
            << "C:\\INLINK\\ZADUDO_001_2009.MDF"
            << "@/inlink/ZADUDO_001_2009.mdf" << true;
        QTest::newRow("folder link leading out") << "C:\\OUT\\OUTSIDE.MDF"
                                                 << "" << false;
        QTest::newRow("missing file below a link leading out") << "C:\\out\\new.ldf"
                                                               << "" << false;
        QTest::newRow("file link leading out") << "C:\\OUTFILE.MDF"
                                               << "" << false;
        QTest::newRow("broken link leading out") << "C:\\brokenout.mdf"
                                                 << "" << false;
        QTest::newRow("relative link to the folder above") << "C:\\UP\\"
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

    // What a link out of a mapped drive points to does not exist for the
    // tool, whether asked by drive letter or by the local path below the
    // drive's folder: it is neither found, listed nor deleted, through the
    // repair's cache too. What lies outside every drive is not affected.
    void linksOutOfAMappedDrive()
    {
        LocalFileSystem files(DriveMap{{QChar(u'C'), m_dir->path()}});
        const QString outside = m_outside->filePath(QStringLiteral("outside.mdf"));
        QVERIFY(!files.pathExists(m_dir->filePath(QStringLiteral("out/outside.mdf"))));
        QVERIFY(!files.existsAsWritten(m_dir->filePath(QStringLiteral("out/outside.mdf"))));
        QVERIFY(!files.existsAsWritten(m_dir->filePath(QStringLiteral("outfile.mdf"))));
        QVERIFY(files.existsAsWritten(m_dir->filePath(QStringLiteral("link.mdf"))));
        QVERIFY(files.pathExists(outside));
        QCOMPARE(files.entryNames(QStringLiteral("C:\\OUT")), QStringList());
        QCOMPARE(files.entryNames(QStringLiteral("C:\\INLINK")),
                 (QStringList{"ZADUDO_001_2009.mdf", "ZADUDO_001_2009_log.ldf"}));
        QCOMPARE(files.deleteFile(QStringLiteral("C:\\OUTFILE.MDF")), QStringLiteral("文件未找到"));
        QCOMPARE(files.deleteFile(QStringLiteral("C:\\OUT\\OUTSIDE.MDF")),
                 QStringLiteral("文件未找到"));
        QCOMPARE(files.deleteFile(m_dir->filePath(QStringLiteral("outfile.mdf"))),
                 QStringLiteral("文件未找到"));

        LocalFileSystem inner(DriveMap{{QChar(u'C'), m_dir->path()}});
        CachingFileSystem cached(inner);
        QVERIFY(!cached.pathExists(QStringLiteral("C:\\OUTFILE.MDF")));
        QVERIFY(!cached.pathExists(QStringLiteral("C:\\OUT\\OUTSIDE.MDF")));
        QCOMPARE(cached.deleteFile(QStringLiteral("C:\\OUTFILE.MDF")),
                 QStringLiteral("文件未找到"));
        QCOMPARE(cached.deleteFile(QStringLiteral("C:\\OUT\\OUTSIDE.MDF")),
                 QStringLiteral("文件未找到"));
        QVERIFY(cached.pathExists(QStringLiteral("C:\\LINK.MDF")));

        QVERIFY(QFileInfo::exists(outside));
        QVERIFY(QFileInfo(m_dir->filePath(QStringLiteral("outfile.mdf"))).isSymLink());
    }

    // Which files a listing that follows Windows' directory search leaves
    // out: names with a leading dot, and DOS attributes with the hidden or
    // system bit as a cifs mount shows them (written here as the user
    // extended attributes the cifs client offers).
    void hiddenOrSystemFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("attributeName"); // empty: none set
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<qint64>("attributes"); // -1: none shown
        QTest::addColumn<bool>("skipped");
        QTest::newRow("ordinary file")
            << "a.sql" << QByteArray() << QByteArray() << qint64(-1) << false;
        QTest::newRow("dot-file") << ".a.sql" << QByteArray() << QByteArray() << qint64(-1) << true;
        QTest::newRow("cifs: hidden") << "b.sql" << QByteArray("user.cifs.dosattrib")
                                      << QByteArray("\x02\0\0\0", 4) << qint64(0x2) << true;
        QTest::newRow("cifs: system") << "c.sql" << QByteArray("user.cifs.dosattrib")
                                      << QByteArray("\x04\0\0\0", 4) << qint64(0x4) << true;
        QTest::newRow("cifs: archive and read-only")
            << "d.sql" << QByteArray("user.cifs.dosattrib") << QByteArray("\x21\0\0\0", 4)
            << qint64(0x21) << false;
        QTest::newRow("smb3: hidden and archive")
            << "e.sql" << QByteArray("user.smb3.dosattrib") << QByteArray("\x22\0\0\0", 4)
            << qint64(0x22) << true;
        QTest::newRow("attribute of the wrong size")
            << "f.sql" << QByteArray("user.cifs.dosattrib") << QByteArray("\x02", 1) << qint64(-1)
            << false;
    }
    void hiddenOrSystemFile()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, attributeName);
        QFETCH(QByteArray, value);
        QFETCH(qint64, attributes);
        QFETCH(bool, skipped);
        const QString path = m_dir->filePath(name);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        if (!attributeName.isEmpty() &&
            ::setxattr(QFile::encodeName(path).constData(), attributeName.constData(),
                       value.constData(), size_t(value.size()), 0) != 0)
            QSKIP("this file system keeps no user extended attributes");
        const std::optional<quint32> shown = DosAttributes(path);
        QCOMPARE(shown ? qint64(*shown) : qint64(-1), attributes);
        QCOMPARE(HiddenOrSystemFile(path), skipped);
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
    std::optional<QTemporaryDir> m_outside;
};

QTEST_GUILESS_MAIN(TestFileSystem)
#include "tst_filesystem.moc"
