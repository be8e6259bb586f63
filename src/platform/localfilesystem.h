#pragma once
// The file system of this machine. On a case-sensitive file system a path
// that does not exist as written is looked up component by component without
// regard to letter case, the way a Windows server's recorded paths expect.
//
// An existence test finds hidden files too (names beginning with a dot count
// as ordinary files); a listing that must skip hidden and system files, as
// Windows' directory search does, asks HiddenOrSystemFile. Devices, pipes and
// sockets are neither folders nor ordinary files and are not found.
// Wildcard characters are ordinary characters of a name.
//
// A path that begins with a drive letter ("C:\DATA\X.MDF") is looked up
// under the folder the drive is mapped to, the rest of it resolved as above;
// a drive without a mapping holds nothing here. A mapped drive contains its
// links: a path on it, or a local path below its folder, whose real location
// (every link followed) lies outside that folder does not exist here.
//
// A file is never deleted when the path names several files that differ
// only in letter case: which of them the server means cannot be told.

#include "drivemap.h"
#include "filesystem.h"

#include <optional>

class LocalFileSystem : public FileSystem
{
public:
    // Drives mapped by the [Drives] section of "Config.INI" (in the first
    // configuration folder that holds it, the program's folder first), read
    // again when that file or the program's folder changes.
    LocalFileSystem() = default;
    // Drives mapped as given, whatever the configuration says.
    explicit LocalFileSystem(DriveMap drives);

    bool pathExists(const QString &path) const override;
    QString resolve(const QString &path) const override;
    QString deleteFile(const QString &path) override;
    bool isRegularFile(const QString &path) const override;
    QString renameFile(const QString &from, const QString &to) override;
    QStringList entryNames(const QString &folder) const override;
    bool existsAsWritten(const QString &path) const override;
    QStringList caseNamesakes(const QString &path) const override;

private:
    DriveMap drives() const;
    // True for a drive-letter path whose drive is not mapped.
    bool unmappedDrive(const QString &path) const;
    // The path as it lies on this machine, or nothing when it names nothing
    // here: unusable text, an unmapped drive, or a link out of a drive.
    std::optional<QString> located(const QString &path) const;
    // False for a local path below a mapped drive's folder whose real
    // location lies outside that folder.
    bool contained(const QString &local) const;

    std::optional<DriveMap> m_drives;
};

// The description of a failed deletion or rename for an errno value.
QString DeleteFailureDescription(int errorCode);

// DOS file attributes a directory search of Windows skips.
namespace DosAttribute {
inline constexpr quint32 Hidden = 0x2;
inline constexpr quint32 System = 0x4;
} // namespace DosAttribute

// The DOS attributes of a local file where its file system shows them: a
// Windows share mounted with cifs (extended attribute user.cifs.dosattrib,
// or user.smb3.dosattrib) or an NTFS volume (system.ntfs_attrib_be); none
// elsewhere.
std::optional<quint32> DosAttributes(const QString &localPath);

// True for a file that Windows' directory search would not return: a name
// beginning with a dot (hidden by the convention of this system), or DOS
// attributes with the hidden or system bit.
bool HiddenOrSystemFile(const QString &localPath);
