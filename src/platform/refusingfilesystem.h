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

    // Deleting the file at path (compared after letter-case resolution) fails
    // with the description and leaves the file in place.
    void refuse(const QString &path,
                const QString &description = FileErrors::PermissionDenied.toString());
    // Every deletion asked for, refused or not, with the path as given.
    QStringList deletionRequests() const { return m_requests; }

    bool pathExists(const QString &path) const override;
    QString resolve(const QString &path) const override;
    QString deleteFile(const QString &path) override;
    QStringList entryNames(const QString &folder) const override;
    bool existsAsWritten(const QString &path) const override;
    QStringList caseNamesakes(const QString &path) const override;

private:
    std::shared_ptr<FileSystem> m_inner;
    QList<std::pair<QString, QString>> m_refusals; // path, description
    QStringList m_requests;
};
