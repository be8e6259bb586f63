#include "cachingfilesystem.h"

#include <algorithm>

namespace {

qsizetype lastSeparator(const QString &path)
{
    return std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
}

} // namespace

CachingFileSystem::CachingFileSystem(FileSystem &inner) : m_inner(inner) {}

const QHash<QString, QStringList> &CachingFileSystem::listing(const QString &folder) const
{
    auto names = m_fileNames.find(folder);
    if (names == m_fileNames.end()) {
        QHash<QString, QStringList> byUpperName;
        for (const QString &entry : m_inner.entryNames(folder))
            byUpperName[entry.toUpper()].append(entry);
        for (QStringList &sameName : byUpperName)
            sameName.sort();
        names = m_fileNames.insert(folder, byUpperName);
    }
    return *names;
}

const QString &CachingFileSystem::folder(const QString &path) const
{
    const QString key = path.toUpper();
    auto found = m_folders.constFind(key);
    if (found == m_folders.constEnd())
        found = m_folders.insert(key, m_inner.resolve(path));
    return *found;
}

std::optional<QString> CachingFileSystem::find(const QString &path) const
{
    const qsizetype separator = lastSeparator(path);
    if (separator <= 0 || separator == path.size() - 1)
        return m_inner.resolve(path);
    const QString &resolvedFolder = folder(path.left(separator));

    // The exact name first: a file the server made since the listing (a
    // rebuilt log) carries the name the statement gave it.
    const QString name = path.mid(separator + 1);
    const QString exact = resolvedFolder + u'/' + name;
    if (m_inner.existsAsWritten(exact))
        return exact;

    // Names that differ only in letter case: the first in name order.
    const QStringList found = listing(resolvedFolder).value(name.toUpper());
    if (found.isEmpty())
        return std::nullopt;
    return resolvedFolder + u'/' + found.first();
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
    if (failure.isEmpty() && file)
        forget(*file);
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
    if (file)
        forget(*file);
    // The new name joins the listing of its folder, if that was read.
    const qsizetype separator = lastSeparator(to);
    auto names = m_fileNames.find(to.left(separator));
    if (names != m_fileNames.end()) {
        const QString name = to.mid(separator + 1);
        QStringList &sameName = (*names)[name.toUpper()];
        if (!sameName.contains(name))
            sameName.append(name);
    }
    return {};
}

// Takes a file that is gone from the listing of its folder.
void CachingFileSystem::forget(const QString &file)
{
    const qsizetype separator = lastSeparator(file);
    auto names = m_fileNames.find(file.left(separator));
    if (names == m_fileNames.end())
        return;
    const QString name = file.mid(separator + 1);
    auto sameName = names->find(name.toUpper());
    if (sameName != names->end()) {
        sameName->removeAll(name);
        if (sameName->isEmpty())
            names->erase(sameName);
    }
}

QStringList CachingFileSystem::entryNames(const QString &folder) const
{
    return m_inner.entryNames(folder);
}

bool CachingFileSystem::existsAsWritten(const QString &path) const
{
    return m_inner.existsAsWritten(path);
}

QStringList CachingFileSystem::caseNamesakes(const QString &path) const
{
    const qsizetype separator = lastSeparator(path);
    if (separator <= 0 || separator == path.size() - 1)
        return m_inner.caseNamesakes(path);
    const QString folderPath = path.left(separator);
    const QString key = folderPath.toUpper();
    auto twins = m_twinFolders.constFind(key);
    if (twins == m_twinFolders.constEnd())
        twins = m_twinFolders.insert(key, m_inner.caseNamesakes(folderPath).size() > 1);
    if (*twins)
        return m_inner.caseNamesakes(path);

    const QString &resolvedFolder = folder(folderPath);
    const QString name = path.mid(separator + 1);
    QStringList names = listing(resolvedFolder).value(name.toUpper());
    // A file made since the listing, under the name asked for.
    if (!names.contains(name) && m_inner.existsAsWritten(resolvedFolder + u'/' + name))
        names.append(name);
    names.sort();
    QStringList found;
    for (const QString &entry : std::as_const(names)) {
        const QString file = resolvedFolder + u'/' + entry;
        if (m_inner.existsAsWritten(file))
            found.append(file);
    }
    return found;
}
