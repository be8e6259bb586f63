#pragma once
// The local file system as the log rebuild and the configuration readers see
// it. Paths recorded by a server on a case-insensitive file system (for
// example "C:\DATA\X.MDF" or "/srv/data/X.MDF") are found here even when the
// letter case on disk differs; backslashes count as separators.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>

class QDateTime;

// Failure descriptions of file deletion and renaming, as the Chinese Windows
// runtime words them. The log rebuild tolerates exactly PermissionDenied.
namespace FileErrors {
inline constexpr QStringView PermissionDenied = u"拒绝的权限";
inline constexpr QStringView FileNotFound = u"文件未找到";
inline constexpr QStringView PathNotFound = u"路径未找到";
inline constexpr QStringView BadFileName = u"文件名或文件号错误";
inline constexpr QStringView PathFileAccess = u"路径/文件访问错误";
// Not one of the runtime's: the path names several files that differ only
// in letter case, so which one is meant cannot be told.
inline constexpr QStringView CaseNamesakes = u"有多个文件的名称与之仅大小写不同";
inline constexpr QStringView FileExists = u"文件已存在";
} // namespace FileErrors

class FileSystem
{
public:
    virtual ~FileSystem() = default;

    // True when a folder or an ordinary file exists at the path (letter case
    // resolved). Empty text is no path.
    virtual bool pathExists(const QString &path) const = 0;
    // The path as it exists on disk, component by component matched without
    // regard to letter case; the path unchanged when nothing matches.
    virtual QString resolve(const QString &path) const = 0;
    // Deletes the file at the resolved path; returns empty text on success,
    // otherwise the failure's description (FileErrors::PermissionDenied when
    // refused for permissions or because the file is busy). A folder is
    // never deleted.
    virtual QString deleteFile(const QString &path) = 0;
    // True when the path (letter case resolved) names an ordinary file: not
    // a folder, a device, a pipe or a socket, and not a symbolic link, which
    // is not followed.
    virtual bool isRegularFile(const QString &path) const = 0;
    // Renames the file at the resolved path `from` to `to`, a path in the
    // same folder; returns empty text on success, otherwise the failure's
    // description (FileErrors::PermissionDenied when refused for
    // permissions or because the file is busy, FileErrors::FileExists when
    // something is at `to` in any letter case). Never replaces a file and
    // never renames a folder.
    virtual QString renameFile(const QString &from, const QString &to) = 0;
    // The names of the entries of a folder as written on disk (the folder
    // resolved first); empty when it is no folder.
    virtual QStringList entryNames(const QString &folder) const = 0;
    // True when a folder or ordinary file exists at exactly this path, in
    // the letter case written; cheaper than pathExists when it does not.
    virtual bool existsAsWritten(const QString &path) const
    {
        return resolve(path) == path && pathExists(path);
    }
    // Every folder or ordinary file the path names when letter case is not
    // looked at, as written on disk: more than one when files differ only in
    // letter case (possible on Linux, where the server's upper-cased or
    // lower-cased path cannot say which is meant). Empty when none exists.
    virtual QStringList caseNamesakes(const QString &path) const
    {
        return pathExists(path) ? QStringList{resolve(path)} : QStringList{};
    }
};

// FileErrors::CaseNamesakes with the namesakes, for a refusal to act on a
// path that names more than one file; empty text when it names one or none.
QString CaseNamesakesRefusal(const FileSystem &files, const QString &path);

// The name a file is moved aside to in its own folder, so that nothing is
// lost: "<name>.<yyyyMMdd-HHmmss>.old", and "<name>.<stamp>-2.old", "-3" …
// while a name of that spelling, in any letter case, is among `taken`.
QString AsideFileName(const QString &fileName, const QDateTime &when, const QStringList &taken);

// The file system of this machine, shared by the whole process.
std::shared_ptr<FileSystem> defaultFileSystem();

// Convenience over the default file system.
bool PathExists(const QString &path);
