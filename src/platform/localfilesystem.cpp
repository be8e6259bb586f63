// POSIX implementation of the local file system; a Windows port replaces
// this file.
#include "localfilesystem.h"

#include "platform/programdir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

QString joinPath(const QString &base, const QString &name)
{
    if (base.isEmpty())
        return name;
    return base.endsWith(u'/') ? base + name : base + u'/' + name;
}

// True when the directory holds an entry of this exact name; a link counts
// even when what it points to is gone, so that a broken link is not taken
// for a missing name and replaced by a namesake in another letter case.
bool entryExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Follows the remaining components from base, trying the exact name first
// and then every name that differs only in letter case (in a fixed order),
// and backs out of a candidate whose remainder cannot be found.
std::optional<QString> resolveFrom(const QString &base, const QStringList &parts, qsizetype index)
{
    if (index == parts.size())
        return base;
    const QString &name = parts[index];
    if (name == u"." || name == u"..")
        return resolveFrom(joinPath(base, name), parts, index + 1);

    const QString exact = joinPath(base, name);
    if (entryExists(exact)) {
        if (auto found = resolveFrom(exact, parts, index + 1))
            return found;
    }

    QStringList entries =
        QDir(base.isEmpty() ? QStringLiteral(".") : base)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Unsorted);
    std::sort(entries.begin(), entries.end());
    for (const QString &entry : entries) {
        if (entry == name || entry.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (auto found = resolveFrom(joinPath(base, entry), parts, index + 1))
            return found;
    }
    return std::nullopt;
}

// Every path below base that the remaining components name ignoring letter
// case, at most `limit` of them.
void collectFrom(const QString &base, const QStringList &parts, qsizetype index, QStringList &found,
                 qsizetype limit)
{
    if (found.size() >= limit)
        return;
    if (index == parts.size()) {
        const QFileInfo info(base);
        if (info.exists() && (info.isFile() || info.isDir()))
            found.append(base);
        return;
    }
    const QString &name = parts[index];
    if (name == u"." || name == u"..") {
        collectFrom(joinPath(base, name), parts, index + 1, found, limit);
        return;
    }
    QStringList entries =
        QDir(base.isEmpty() ? QStringLiteral(".") : base)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Unsorted);
    std::sort(entries.begin(), entries.end());
    for (const QString &entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            collectFrom(joinPath(base, entry), parts, index + 1, found, limit);
    }
}

bool unusable(const QString &path)
{
    // A NUL cannot be part of a POSIX path; Qt would only warn and fail.
    return path.isEmpty() || path.contains(QChar(0));
}

// Where the path leads with every link followed: its canonical form; for a
// path that does not exist, where a broken link at its end points or else
// where its nearest existing folder leads, so that a missing file below a
// link to elsewhere lies elsewhere too. Empty when nothing of it exists.
// direct, when given, tells whether the path as written (its existing part)
// already is that location: no link on the way.
QString realLocation(const QString &path, bool *direct = nullptr)
{
    QString probe = QDir::cleanPath(path);
    bool followed = false;
    for (int step = 0; step < 256; ++step) {
        const QFileInfo info(probe);
        const QString canonical = info.canonicalFilePath();
        if (!canonical.isEmpty()) {
            if (direct)
                *direct = !followed && canonical == probe;
            return canonical;
        }
        if (info.isSymLink()) {
            followed = true;
            probe = QDir::cleanPath(info.symLinkTarget());
            continue;
        }
        const QString parent = info.path();
        if (parent == probe)
            return {};
        probe = parent;
    }
    return {};
}

// True when path is the folder or lies below it, both written alike.
bool within(const QString &path, const QString &folder)
{
    if (folder == u"/")
        return path.startsWith(u'/');
    return path == folder || (path.startsWith(folder) && path[folder.size()] == u'/');
}

// True when the local path, if it lies in a drive's folder as written,
// still lies there with its links followed. A link inside a mapped drive
// that leads out of it is not followed: what it points to does not exist
// for the tool, just as ".." never climbs above the drive's root.
bool heldInDrive(const QString &path, const DriveMap &drives)
{
    if (drives.isEmpty())
        return true;
    const QString written = QDir::cleanPath(QString(path).replace(u'\\', u'/'));
    QString folder;
    for (const QString &mapped : drives) {
        const QString clean = QDir::cleanPath(mapped);
        if (within(written, clean) && clean.size() > folder.size())
            folder = clean;
    }
    if (folder.isEmpty())
        return true;
    const QString root = realLocation(folder);
    const QString real = realLocation(written);
    return !root.isEmpty() && !real.isEmpty() && within(real, root);
}

bool endsWithSeparator(const QString &path)
{
    return path.endsWith(u'/') || path.endsWith(u'\\');
}

// "Config.INI" of the first configuration folder that holds it, as the
// initialisation-file reader finds it (the program's folder first); the one
// of the program's folder when none does. Only absolute paths are resolved
// here, so the drive mapping is not consulted.
QString configFile(const LocalFileSystem &files)
{
    const QString name = QStringLiteral("Config.INI");
    for (const QString &folder : ConfigDirs()) {
        const QFileInfo found(files.resolve(QDir(folder).filePath(name)));
        if (found.exists() && (found.isFile() || found.isDir()))
            return found.filePath();
    }
    return files.resolve(QDir(ProgramDir()).filePath(name));
}

// The mapping of the configuration file, kept until the file found or its
// modification time changes.
DriveMap configuredDrives(const LocalFileSystem &files)
{
    struct Cache
    {
        QString configPath;
        QDateTime modified;
        bool valid = false;
        DriveMap drives;
    };
    static std::mutex mutex;
    static Cache cache;
    const QString configPath = configFile(files);
    const QFileInfo info(configPath);
    const QDateTime modified = info.isFile() ? info.lastModified() : QDateTime();
    const std::lock_guard lock(mutex);
    if (!cache.valid || cache.configPath != configPath || cache.modified != modified) {
        cache.drives = info.isFile() ? ReadDriveMap(configPath) : DriveMap();
        cache.configPath = configPath;
        cache.modified = modified;
        cache.valid = true;
    }
    return cache.drives;
}

} // namespace

LocalFileSystem::LocalFileSystem(DriveMap drives) : m_drives(std::move(drives)) {}

DriveMap LocalFileSystem::drives() const
{
    return m_drives ? *m_drives : configuredDrives(*this);
}

bool LocalFileSystem::unmappedDrive(const QString &path) const
{
    const std::optional<DrivePath> drive = SplitDrivePath(path);
    return drive && !drives().contains(drive->letter);
}

std::optional<QString> LocalFileSystem::located(const QString &path) const
{
    if (unusable(path) || unmappedDrive(path))
        return std::nullopt;
    const QString local = resolve(path);
    // A drive-letter path that resolve gave back as written names nothing
    // here: it led out of its drive.
    if (SplitDrivePath(local) || !contained(local))
        return std::nullopt;
    return local;
}

bool LocalFileSystem::contained(const QString &local) const
{
    // A path that follows no link lies where it is written; only the others
    // need the drive map, which is read from the configuration file.
    bool direct = false;
    realLocation(local, &direct);
    return direct || heldInDrive(local, drives());
}

QString LocalFileSystem::resolve(const QString &path) const
{
    if (unusable(path))
        return path;
    if (const std::optional<DrivePath> drive = SplitDrivePath(path)) {
        // A drive without a mapping names nothing on this machine.
        const DriveMap mapped = drives();
        const auto folder = mapped.constFind(drive->letter);
        if (folder == mapped.constEnd())
            return path;
        std::optional<QString> found = resolveFrom(*folder, drive->parts, 0);
        QString local = found ? *found : joinPath(*folder, drive->parts.join(u'/'));
        if (!heldInDrive(local, mapped))
            return path; // a link led out of the drive: nothing there
        if (endsWithSeparator(path) && !local.endsWith(u'/'))
            local += u'/';
        return local;
    }
    if (entryExists(path))
        return path;

    QString slashed = path;
    slashed.replace(u'\\', u'/');

    const QStringList parts = slashed.split(u'/', Qt::SkipEmptyParts);
    const QString root = slashed.startsWith(u'/') ? QStringLiteral("/") : QString();
    std::optional<QString> found = resolveFrom(root, parts, 0);
    if (!found || found->isEmpty())
        return path;
    if (slashed.endsWith(u'/') && !found->endsWith(u'/'))
        *found += u'/';
    return *found;
}

bool LocalFileSystem::pathExists(const QString &path) const
{
    const std::optional<QString> local = located(path);
    if (!local)
        return false;
    const QFileInfo info(*local);
    return info.exists() && (info.isDir() || info.isFile());
}

QString LocalFileSystem::deleteFile(const QString &path)
{
    if (unusable(path))
        return FileErrors::BadFileName.toString();
    if (unmappedDrive(path))
        return FileErrors::PathNotFound.toString();
    if (caseNamesakes(path).size() > 1)
        return FileErrors::CaseNamesakes.toString();
    const std::optional<QString> local = located(path);
    if (!local)
        return FileErrors::FileNotFound.toString();
    const QString &target = *local;
    const QFileInfo info(target);
    if (info.isDir() && !info.isSymLink())
        return FileErrors::PathFileAccess.toString();
    if (::unlink(QFile::encodeName(target).constData()) == 0)
        return {};
    return DeleteFailureDescription(errno);
}

bool LocalFileSystem::isRegularFile(const QString &path) const
{
    if (unusable(path) || unmappedDrive(path))
        return false;
    struct stat info;
    if (::lstat(QFile::encodeName(resolve(path)).constData(), &info) != 0)
        return false;
    return S_ISREG(info.st_mode);
}

QString LocalFileSystem::renameFile(const QString &from, const QString &to)
{
    if (unusable(from) || unusable(to))
        return FileErrors::BadFileName.toString();
    if (unmappedDrive(from) || unmappedDrive(to))
        return FileErrors::PathNotFound.toString();
    // Which of several files differing only in letter case is meant cannot
    // be told; none of them is moved.
    if (caseNamesakes(from).size() > 1)
        return FileErrors::CaseNamesakes.toString();
    const QByteArray source = QFile::encodeName(resolve(from));
    // A name taken in another letter case counts as taken: the server that
    // recorded the paths would not tell the two apart.
    const QString target = resolve(to);
    if (entryExists(target))
        return FileErrors::FileExists.toString();
    const QByteArray encodedTarget = QFile::encodeName(target);
    struct stat info;
    if (::lstat(source.constData(), &info) != 0)
        return DeleteFailureDescription(errno);
    if (S_ISDIR(info.st_mode))
        return FileErrors::PathFileAccess.toString();
    // RENAME_NOREPLACE refuses to replace a file made in the meantime; file
    // systems without it (some network mounts) get the plain rename after
    // the test above.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, encodedTarget.constData(),
                    RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno == EEXIST ? FileErrors::FileExists.toString()
                               : DeleteFailureDescription(errno);
    if (::rename(source.constData(), encodedTarget.constData()) == 0)
        return {};
    return DeleteFailureDescription(errno);
}

QStringList LocalFileSystem::entryNames(const QString &folder) const
{
    const std::optional<QString> local = located(folder);
    if (!local)
        return {};
    return QDir(*local).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool LocalFileSystem::existsAsWritten(const QString &path) const
{
    // A drive-letter path is never written as it lies on this machine.
    if (unusable(path) || SplitDrivePath(path))
        return false;
    const QFileInfo info(path);
    return info.exists() && (info.isDir() || info.isFile()) && contained(path);
}

QStringList LocalFileSystem::caseNamesakes(const QString &path) const
{
    // Enough to show that there is more than one.
    constexpr qsizetype limit = 8;
    if (unusable(path))
        return {};
    QString base;
    QStringList parts;
    if (const std::optional<DrivePath> drive = SplitDrivePath(path)) {
        const DriveMap mapped = drives();
        const auto folder = mapped.constFind(drive->letter);
        if (folder == mapped.constEnd())
            return {};
        base = *folder;
        parts = drive->parts;
    } else {
        QString slashed = path;
        slashed.replace(u'\\', u'/');
        parts = slashed.split(u'/', Qt::SkipEmptyParts);
        base = slashed.startsWith(u'/') ? QStringLiteral("/") : QString();
    }
    QStringList found;
    collectFrom(base, parts, 0, found, limit);
    return found;
}

QString DeleteFailureDescription(int errorCode)
{
    switch (errorCode) {
    case EACCES:
    case EPERM:
    case EBUSY:
    case ETXTBSY:
    case EROFS:
        return FileErrors::PermissionDenied.toString();
    case ENOENT:
        return FileErrors::FileNotFound.toString();
    case ENOTDIR:
        return FileErrors::PathNotFound.toString();
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
        return FileErrors::BadFileName.toString();
    default:
        return FileErrors::PathFileAccess.toString();
    }
}

std::optional<quint32> DosAttributes(const QString &localPath)
{
    if (unusable(localPath))
        return std::nullopt;
    const QByteArray path = QFile::encodeName(localPath);
    unsigned char value[4];
    // The cifs client hands the attributes over as a 32-bit number in the
    // machine's byte order; NTFS drivers offer them in big-endian order under
    // this name (and in little-endian order under another).
    for (const char *name : {"user.cifs.dosattrib", "user.smb3.dosattrib"}) {
        if (::getxattr(path.constData(), name, value, sizeof value) == ssize_t(sizeof value)) {
            quint32 attributes = 0;
            std::memcpy(&attributes, value, sizeof attributes);
            return attributes;
        }
    }
    if (::getxattr(path.constData(), "system.ntfs_attrib_be", value, sizeof value) ==
        ssize_t(sizeof value))
        return quint32(value[0]) << 24 | quint32(value[1]) << 16 | quint32(value[2]) << 8 |
               quint32(value[3]);
    return std::nullopt;
}

bool HiddenOrSystemFile(const QString &localPath)
{
    if (QFileInfo(localPath).fileName().startsWith(u'.'))
        return true;
    const std::optional<quint32> attributes = DosAttributes(localPath);
    return attributes && (*attributes & (DosAttribute::Hidden | DosAttribute::System)) != 0;
}

std::shared_ptr<FileSystem> defaultFileSystem()
{
    static const std::shared_ptr<FileSystem> local = std::make_shared<LocalFileSystem>();
    return local;
}
