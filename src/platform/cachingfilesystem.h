#pragma once
// A file system that remembers, for the life of one object, how each folder
// resolves and which names it holds. A repair run asks about the files of a
// few data folders over and over; the server records their paths without
// regard to letter case, so each lookup would otherwise list the folder
// again. Deletions and renames made through it keep the remembered listing
// true; files
// made by others meanwhile are found by their exact name.

#include "filesystem.h"

#include <QHash>
#include <optional>

class CachingFileSystem : public FileSystem
{
public:
    explicit CachingFileSystem(FileSystem &inner);

    bool pathExists(const QString &path) const override;
    QString resolve(const QString &path) const override;
    QString deleteFile(const QString &path) override;
    bool isRegularFile(const QString &path) const override;
    QString renameFile(const QString &from, const QString &to) override;
    QStringList entryNames(const QString &folder) const override;
    bool existsAsWritten(const QString &path) const override;
    // From the remembered listing, each name confirmed on disk; a folder
    // that has twins differing only in letter case is searched in full.
    QStringList caseNamesakes(const QString &path) const override;

private:
    // The path as written on disk, or nothing when its folder holds no entry
    // of that name in any letter case.
    std::optional<QString> find(const QString &path) const;
    // The folder as it exists on disk (or as given), by its upper-case path.
    const QString &folder(const QString &path) const;
    // The folder's entries by upper-case name, each list in name order.
    const QHash<QString, QStringList> &listing(const QString &folder) const;

    void forget(const QString &file);

    FileSystem &m_inner;
    mutable QHash<QString, QString> m_folders;                       // by upper-case path
    mutable QHash<QString, bool> m_twinFolders;                      // by upper-case path
    mutable QHash<QString, QHash<QString, QStringList>> m_fileNames; // by upper-case name
};
