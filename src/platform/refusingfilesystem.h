#pragma once
// A file system that refuses to delete chosen files, the way Windows refuses
// to delete a log file the server holds open. Processes running as root may
// delete anything here, so tests of the log rebuild put this in front of the
// real file system to meet a refusal. Everything else goes to the wrapped
// file system.

#include "filesystem.h"

#include <QList>
#include <QStringList>
#include <utility>

class RefusingFileSystem : public FileSystem
{
public:
    explicit RefusingFileSystem(std::shared_ptr<FileSystem> inner = defaultFileSystem());

    // Deleting or renaming the file at path (compared after letter-case
    // resolution) fails with the description and leaves the file in place,
    // as Windows refuses both for a file held open.
    void refuse(const QString &path,
                const QString &description = FileErrors::PermissionDenied.toString());
    // Every deletion asked for, refused or not, with the path as given.
    QStringList deletionRequests() const { return m_requests; }
    // Every rename asked for, refused or not: the source path as given.
    QStringList renameRequests() const { return m_renames; }

    bool pathExists(const QString &path) const override;
    QString resolve(const QString &path) const override;
    QString deleteFile(const QString &path) override;
    bool isRegularFile(const QString &path) const override;
    QString renameFile(const QString &from, const QString &to) override;
    QStringList entryNames(const QString &folder) const override;
    bool existsAsWritten(const QString &path) const override;
    QStringList caseNamesakes(const QString &path) const override;

private:
    std::shared_ptr<FileSystem> m_inner;
    QList<std::pair<QString, QString>> m_refusals; // path, description
    QStringList m_requests;
    QStringList m_renames;

    // The refusal's description for the path, empty when it is not refused.
    QString refusal(const QString &path) const;
};
