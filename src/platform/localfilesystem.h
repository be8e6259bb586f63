#pragma once
// The file system of this machine. On a case-sensitive file system a path
// that does not exist as written is looked up component by component without
// regard to letter case, the way a Windows server's recorded paths expect.
//
// Windows' directory search skips hidden and system files; here there are no
// such attributes, so names beginning with a dot count as ordinary files.
// Devices, pipes and sockets are neither folders nor ordinary files and are
// not found. Wildcard characters are ordinary characters of a name.

#include "filesystem.h"

class LocalFileSystem : public FileSystem
{
public:
    bool pathExists(const QString &path) const override;
    QString resolve(const QString &path) const override;
    QString deleteFile(const QString &path) override;
    QStringList entryNames(const QString &folder) const override;
    bool existsAsWritten(const QString &path) const override;
};

// The description of a failed deletion for an errno value.
QString DeleteFailureDescription(int errorCode);
