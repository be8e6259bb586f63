#pragma once
// The file system of this machine. On a case-sensitive file system a path
// that does not exist as written is looked up component by component without
// regard to letter case, the way a Windows server's recorded paths expect.
//
// Windows' directory search skips hidden and system files; here there are no
// such attributes, so names beginning with a dot count as ordinary files.
// Devices, pipes and sockets are neither folders nor ordinary files and are
// not found. Wildcard characters are ordinary characters of a name.
//
// A path that begins with a drive letter ("C:\DATA\X.MDF") is looked up
// under the folder the drive is mapped to, the rest of it resolved as above;
// a drive without a mapping holds nothing here.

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

private:
    DriveMap drives() const;
    // True for a drive-letter path whose drive is not mapped.
    bool unmappedDrive(const QString &path) const;

    std::optional<DriveMap> m_drives;
};

// The description of a failed deletion or rename for an errno value.
QString DeleteFailureDescription(int errorCode);
