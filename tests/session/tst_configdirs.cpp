// Where "Config.INI" (its logins and its drive mapping) and "Config.mdb" are
// looked for: beside the program, and for the installed program also in the
// user's and the system's configuration folders, first found wins.

#include "platform/inifile.h"
#include "platform/localfilesystem.h"
#include "platform/programdir.h"
#include "session/sqllogin.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

namespace {

// The places a test puts files in; each Config.INI names its place as its
// [Login] Server.
const QString Program = QStringLiteral("program");
const QString User = QStringLiteral("user");
const QString System = QStringLiteral("system");
const QString None = QStringLiteral("none");

// How the installation's program folder relates to the program's folder.
enum class Installed
{
    Here,
    ThroughLink,
    Elsewhere
};

// How XDG_CONFIG_HOME is set.
enum class Xdg
{
    Set,
    Unset,
    Empty,
    Relative
};

} // namespace

Q_DECLARE_METATYPE(Installed)
Q_DECLARE_METATYPE(Xdg)

class TestConfigDirs : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
        m_savedHome = qgetenv("HOME");
        m_savedCurrent = QDir::currentPath();
        m_savedXdg = qEnvironmentVariableIsSet("XDG_CONFIG_HOME")
                         ? std::optional<QByteArray>(qgetenv("XDG_CONFIG_HOME"))
                         : std::nullopt;
        for (const char *folder :
             {"usr/bin", "elsewhere/bin", "home/.config/kuanbao", "xdg/kuanbao", "etc/kuanbao"})
            QVERIFY(QDir(m_dir->path()).mkpath(QString::fromLatin1(folder)));
        QVERIFY(QFile::link(path("usr/bin"), path("bin")));
        SetProgramDir(path("usr/bin"));
        qputenv("HOME", path("home").toLocal8Bit());
    }
    void cleanup()
    {
        QDir::setCurrent(m_savedCurrent);
        SetProgramDir(QString());
        SetInstallDirs(QString(), QString());
        qputenv("HOME", m_savedHome);
        if (m_savedXdg)
            qputenv("XDG_CONFIG_HOME", *m_savedXdg);
        else
            qunsetenv("XDG_CONFIG_HOME");
        m_dir.reset();
    }

    void lookup_data()
    {
        QTest::addColumn<Installed>("installed");
        QTest::addColumn<Xdg>("xdg");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QStringList>("iniPlaces");
        QTest::addColumn<QStringList>("mdbPlaces");
        QTest::addColumn<QString>("expectedIni");
        QTest::addColumn<QString>("expectedMdb");

        const QStringList all{Program, User, System};
        const QStringList none;
        const QString ini = QStringLiteral("Config.INI");

        QTest::newRow("installed: beside the program wins")
            << Installed::Here << Xdg::Set << ini << all << all << Program << Program;
        QTest::newRow("installed: the user's folder before the system's")
            << Installed::Here << Xdg::Set << ini << QStringList{User, System}
            << QStringList{User, System} << User << User;
        QTest::newRow("installed: the system's folder last")
            << Installed::Here << Xdg::Set << ini << QStringList{System} << QStringList{System}
            << System << System;
        QTest::newRow("installed: each file from its own first place")
            << Installed::Here << Xdg::Set << ini << QStringList{System}
            << QStringList{Program, User} << System << Program;
        QTest::newRow("installed: nowhere")
            << Installed::Here << Xdg::Set << ini << none << none << None << Program;
        QTest::newRow("installed: ~/.config without XDG_CONFIG_HOME")
            << Installed::Here << Xdg::Unset << ini << QStringList{User, System}
            << QStringList{User} << User << User;
        QTest::newRow("installed: ~/.config when XDG_CONFIG_HOME is empty")
            << Installed::Here << Xdg::Empty << ini << QStringList{User, System}
            << QStringList{User} << User << User;
        QTest::newRow("installed: ~/.config when XDG_CONFIG_HOME is relative")
            << Installed::Here << Xdg::Relative << ini << QStringList{User, System}
            << QStringList{User} << User << User;
        QTest::newRow("installed: names in another letter case")
            << Installed::Here << Xdg::Set << QStringLiteral("config.ini")
            << QStringList{User, System} << QStringList{System} << User << System;
        QTest::newRow("installed through a link to the program's folder")
            << Installed::ThroughLink << Xdg::Set << ini << QStringList{User, System}
            << QStringList{System} << User << System;
        QTest::newRow("not installed: only beside the program")
            << Installed::Elsewhere << Xdg::Set << ini << QStringList{User, System}
            << QStringList{User, System} << None << Program;
        QTest::newRow("not installed: beside the program")
            << Installed::Elsewhere << Xdg::Set << ini << all << all << Program << Program;
    }

    void lookup()
    {
        QFETCH(Installed, installed);
        QFETCH(Xdg, xdg);
        QFETCH(QString, fileName);
        QFETCH(QStringList, iniPlaces);
        QFETCH(QStringList, mdbPlaces);
        QFETCH(QString, expectedIni);
        QFETCH(QString, expectedMdb);

        const QString installedDir = installed == Installed::Here          ? path("usr/bin")
                                     : installed == Installed::ThroughLink ? path("bin")
                                                                           : path("elsewhere/bin");
        SetInstallDirs(installedDir, path("etc/kuanbao"));
        switch (xdg) {
        case Xdg::Set:
            qputenv("XDG_CONFIG_HOME", path("xdg").toLocal8Bit());
            break;
        case Xdg::Unset:
            qunsetenv("XDG_CONFIG_HOME");
            break;
        case Xdg::Empty:
            qputenv("XDG_CONFIG_HOME", QByteArray());
            break;
        case Xdg::Relative:
            // A relative value is ignored, as the XDG rules say; even one
            // that would name an existing folder from here.
            QVERIFY(QDir::setCurrent(m_dir->path()));
            qputenv("XDG_CONFIG_HOME", "xdg");
            break;
        }

        for (const QString &place : iniPlaces)
            writeFile(QDir(folder(place, xdg)).filePath(fileName),
                      "[Login]\r\nServer=" + place.toLatin1() + "\r\n[Drives]\r\nC=/" +
                          place.toLatin1() + "\r\n");
        for (const QString &place : mdbPlaces)
            writeFile(QDir(folder(place, xdg)).filePath(QStringLiteral("Config.mdb")), "jet");
        // The relative XDG folder holds a file that must not be found.
        if (xdg == Xdg::Relative)
            writeFile(path("xdg/kuanbao/Config.INI"), "[Login]\r\nServer=relative\r\n");

        QCOMPARE(ReadIniValue(QStringLiteral("Login"), QStringLiteral("Server"), None, {}),
                 expectedIni);
        QCOMPARE(ConfigDir(QStringLiteral("Config.INI")),
                 folder(expectedIni == None ? Program : expectedIni, xdg));
        QCOMPARE(ConfigDir(QStringLiteral("Config.mdb")), folder(expectedMdb, xdg));

        // The drive mapping and the login dialog's presets come from the same
        // file.
        QCOMPARE(LocalFileSystem().resolve(QStringLiteral("C:\\x")),
                 expectedIni == None ? QStringLiteral("C:\\x")
                                     : QStringLiteral("/") + expectedIni + QStringLiteral("/x"));
        SqlLoginForm form;
        LoadLoginPresets(form);
        QCOMPARE(form.cServer, expectedIni == None ? QString() : expectedIni);
    }

    // The folders themselves, in their order.
    void folders_data()
    {
        QTest::addColumn<Installed>("installed");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("installed")
            << Installed::Here << QStringList{"usr/bin", "xdg/kuanbao", "etc/kuanbao"};
        QTest::newRow("not installed") << Installed::Elsewhere << QStringList{"usr/bin"};
    }

    void folders()
    {
        QFETCH(Installed, installed);
        QFETCH(QStringList, expected);
        SetInstallDirs(path(installed == Installed::Here ? "usr/bin" : "elsewhere/bin"),
                       path("etc/kuanbao"));
        qputenv("XDG_CONFIG_HOME", path("xdg").toLocal8Bit());
        QStringList folders;
        for (const QString &folder : ConfigDirs())
            folders.append(QDir(m_dir->path()).relativeFilePath(folder));
        QCOMPARE(folders, expected);
    }

private:
    QString path(const char *relative) const
    {
        return QDir(m_dir->path()).filePath(QString::fromLatin1(relative));
    }

    QString folder(const QString &place, Xdg xdg) const
    {
        if (place == User)
            return path(xdg == Xdg::Set ? "xdg/kuanbao" : "home/.config/kuanbao");
        if (place == System)
            return path("etc/kuanbao");
        return path("usr/bin");
    }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    std::optional<QTemporaryDir> m_dir;
    QByteArray m_savedHome;
    QString m_savedCurrent;
    std::optional<QByteArray> m_savedXdg;
};

QTEST_GUILESS_MAIN(TestConfigDirs)
#include "tst_configdirs.moc"
