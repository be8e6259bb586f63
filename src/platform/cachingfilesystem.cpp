#include "cachingfilesystem.h"

#include <algorithm>

namespace {

qsizetype lastSeparator(const QString &path)
{
    return std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
}

} // namespace

CachingFileSystem::CachingFileSystem(FileSystem &inner) : m_inner(inner) {}

const QHash<QString, QString> &CachingFileSystem::listing(const QString &folder) const
{
    auto names = m_fileNames.find(folder);
    if (names == m_fileNames.end()) {
        QHash<QString, QString> byUpperName;
        for (const QString &entry : m_inner.entryNames(folder)) {
            // Names that differ only in letter case: the first in name order.
            QString &kept = byUpperName[entry.toUpper()];
            if (kept.isEmpty() || entry < kept)
                kept = entry;
        }
        names = m_fileNames.insert(folder, byUpperName);
    }
    return *names;
}

std::optional<QString> CachingFileSystem::find(const QString &path) const
{
    const qsizetype separator = lastSeparator(path);
    if (separator <= 0 || separator == path.size() - 1)
        return m_inner.resolve(path);

    const QString folderKey = path.left(separator).toUpper();
    auto folder = m_folders.constFind(folderKey);
    if (folder == m_folders.constEnd())
        folder = m_folders.insert(folderKey, m_inner.resolve(path.left(separator)));

    // The exact name first: a file the server made since the listing (a
    // rebuilt log) carries the name the statement gave it.
    const QString name = path.mid(separator + 1);
    const QString exact = *folder + u'/' + name;
    if (m_inner.existsAsWritten(exact))
        return exact;

    const QString found = listing(*folder).value(name.toUpper());
    if (found.isEmpty())
        return std::nullopt;
    return *folder + u'/' + found;
}

QString CachingFileSystem::resolve(const QString &path) const
{
    return find(path).value_or(path);
}

bool CachingFileSystem::pathExists(const QString &path) const
{
    // A listed file that has gone since fails the file system's own test.
    const std::optional<QString> file = find(path);
    return file && m_inner.pathExists(*file);
}

QString CachingFileSystem::deleteFile(const QString &path)
{
    const std::optional<QString> file = find(path);
    const QString failure = m_inner.deleteFile(file.value_or(path));
    if (failure.isEmpty() && file) {
        const qsizetype separator = lastSeparator(*file);
        auto names = m_fileNames.find(file->left(separator));
        if (names != m_fileNames.end())
            names->remove(file->mid(separator + 1).toUpper());
    }
    return failure;
}

bool CachingFileSystem::isRegularFile(const QString &path) const
{
    const std::optional<QString> file = find(path);
    return file && m_inner.isRegularFile(*file);
}

QString CachingFileSystem::renameFile(const QString &from, const QString &to)
{
    const std::optional<QString> file = find(from);
    const QString failure = m_inner.renameFile(file.value_or(from), to);
    if (!failure.isEmpty())
        return failure;
    if (file) {
        const qsizetype separator = lastSeparator(*file);
        auto names = m_fileNames.find(file->left(separator));
        if (names != m_fileNames.end())
            names->remove(file->mid(separator + 1).toUpper());
    }
    const qsizetype separator = lastSeparator(to);
    auto names = m_fileNames.find(to.left(separator));
    if (names != m_fileNames.end())
        names->insert(to.mid(separator + 1).toUpper(), to.mid(separator + 1));
    return {};
}

QStringList CachingFileSystem::entryNames(const QString &folder) const
{
    return m_inner.entryNames(folder);
}

bool CachingFileSystem::existsAsWritten(const QString &path) const
{
    return m_inner.existsAsWritten(path);
}
