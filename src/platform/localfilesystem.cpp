// POSIX implementation of the local file system; a Windows port replaces
// this file.
#include "localfilesystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <optional>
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

bool unusable(const QString &path)
{
    // A NUL cannot be part of a POSIX path; Qt would only warn and fail.
    return path.isEmpty() || path.contains(QChar(0));
}

} // namespace

QString LocalFileSystem::resolve(const QString &path) const
{
    if (unusable(path) || entryExists(path))
        return path;

    QString slashed = path;
    slashed.replace(u'\\', u'/');
    // A drive letter names nothing on this machine.
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:(/|$)"));
    if (drive.match(slashed).hasMatch())
        return path;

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
    if (unusable(path))
        return false;
    const QFileInfo info(resolve(path));
    return info.exists() && (info.isDir() || info.isFile());
}

QString LocalFileSystem::deleteFile(const QString &path)
{
    if (unusable(path))
        return FileErrors::BadFileName.toString();
    const QString target = resolve(path);
    const QFileInfo info(target);
    if (info.isDir() && !info.isSymLink())
        return FileErrors::PathFileAccess.toString();
    if (::unlink(QFile::encodeName(target).constData()) == 0)
        return {};
    return DeleteFailureDescription(errno);
}

QStringList LocalFileSystem::entryNames(const QString &folder) const
{
    if (unusable(folder))
        return {};
    return QDir(resolve(folder))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                   QDir::Name);
}

bool LocalFileSystem::existsAsWritten(const QString &path) const
{
    if (unusable(path))
        return false;
    const QFileInfo info(path);
    return info.exists() && (info.isDir() || info.isFile());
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

std::shared_ptr<FileSystem> defaultFileSystem()
{
    static const std::shared_ptr<FileSystem> local = std::make_shared<LocalFileSystem>();
    return local;
}
