#include "refusingfilesystem.h"

#include <QDir>

RefusingFileSystem::RefusingFileSystem(std::shared_ptr<FileSystem> inner)
    : m_inner(std::move(inner))
{
}

void RefusingFileSystem::refuse(const QString &path, const QString &description)
{
    m_refusals.append({path, description});
}

bool RefusingFileSystem::pathExists(const QString &path) const
{
    return m_inner->pathExists(path);
}

QString RefusingFileSystem::resolve(const QString &path) const
{
    return m_inner->resolve(path);
}

QString RefusingFileSystem::refusal(const QString &path) const
{
    // Resolved now rather than when the refusal was set up: the file may not
    // have existed then.
    const QString target = QDir::cleanPath(m_inner->resolve(path));
    for (const auto &[refused, description] : m_refusals) {
        if (QDir::cleanPath(m_inner->resolve(refused)) == target)
            return description;
    }
    return {};
}

QString RefusingFileSystem::deleteFile(const QString &path)
{
    m_requests.append(path);
    const QString refused = refusal(path);
    return refused.isEmpty() ? m_inner->deleteFile(path) : refused;
}

bool RefusingFileSystem::isRegularFile(const QString &path) const
{
    return m_inner->isRegularFile(path);
}

QString RefusingFileSystem::renameFile(const QString &from, const QString &to)
{
    m_renames.append(from);
    const QString refused = refusal(from);
    return refused.isEmpty() ? m_inner->renameFile(from, to) : refused;
}

QStringList RefusingFileSystem::entryNames(const QString &folder) const
{
    return m_inner->entryNames(folder);
}

bool RefusingFileSystem::existsAsWritten(const QString &path) const
{
    return m_inner->existsAsWritten(path);
}

QStringList RefusingFileSystem::caseNamesakes(const QString &path) const
{
    return m_inner->caseNamesakes(path);
}
