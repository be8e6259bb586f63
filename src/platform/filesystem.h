#pragma once
// The local file system as the log rebuild and the configuration readers see
// it. Paths recorded by a server on a case-insensitive file system (for
// example "C:\DATA\X.MDF" or "/srv/data/X.MDF") are found here even when the
// letter case on disk differs.

#include <QString>
#include <memory>

class FileSystem
{
public:
    virtual ~FileSystem() = default;

    // True when a file or folder exists at the path (letter case resolved).
    virtual bool pathExists(const QString &path) const = 0;
    // The path as it exists on disk, component by component matched without
    // regard to letter case; the path unchanged when nothing matches.
    virtual QString resolve(const QString &path) const = 0;
    // Deletes the file; returns empty text on success, otherwise the
    // failure's description ("拒绝的权限" when refused for permissions or
    // because the file is busy).
    virtual QString deleteFile(const QString &path) = 0;
};

std::shared_ptr<FileSystem> defaultFileSystem();

// Convenience over the default file system.
bool PathExists(const QString &path);
