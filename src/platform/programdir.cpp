// The program's folder and the configuration folders searched after it.

#include "programdir.h"

#include "buildinfo.h"
#include "platform/filesystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

QString &overridden()
{
    static QString folder;
    return folder;
}

struct InstallDirs
{
    QString programDir;
    QString systemConfigDir;
};

InstallDirs &installDirs()
{
    static InstallDirs dirs;
    return dirs;
}

// The folder with links resolved, so that /bin and /usr/bin of a merged
// /usr compare equal; the cleaned text when it does not exist.
QString canonicalFolder(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
}

QString userConfigHome()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

} // namespace

QString ProgramDir()
{
    if (!overridden().isEmpty())
        return overridden();
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before the application object exists Qt cannot tell; the kernel can.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).path();
}

void SetProgramDir(const QString &folder)
{
    overridden() = folder;
}

QStringList ConfigDirs()
{
    const QString programDir = ProgramDir();
    QStringList folders{programDir};
    const InstallDirs &set = installDirs();
    const QString installedDir = set.programDir.isEmpty() ? InstalledProgramDir() : set.programDir;
    if (canonicalFolder(programDir) != canonicalFolder(installedDir))
        return folders;
    folders.append(userConfigHome() + QStringLiteral("/kuanbao"));
    folders.append(set.systemConfigDir.isEmpty() ? InstalledSystemConfigDir()
                                                 : set.systemConfigDir);
    return folders;
}

QString ConfigDir(const QString &fileName)
{
    const QStringList folders = ConfigDirs();
    for (const QString &folder : folders) {
        if (PathExists(QDir(folder).filePath(fileName)))
            return folder;
    }
    return folders.first();
}

void SetInstallDirs(const QString &programDir, const QString &systemConfigDir)
{
    installDirs() = {programDir, systemConfigDir};
}

QString DefaultJournalPath()
{
    QString stateHome = qEnvironmentVariable("XDG_STATE_HOME");
    if (stateHome.isEmpty() || !QDir::isAbsolutePath(stateHome))
        stateHome = QDir::homePath() + QStringLiteral("/.local/state");
    return stateHome + QStringLiteral("/kuanbao/journal.log");
}
