#include "repairactions.h"

#include "dbaccess/queries.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <utility>

QString UpperCasePath(const QString &path)
{
    QString upper;
    upper.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path.at(i);
        if (c.isHighSurrogate() && i + 1 < path.size() && path.at(i + 1).isLowSurrogate()) {
            const char32_t letter = QChar::toUpper(QChar::surrogateToUcs4(c, path.at(i + 1)));
            upper += QString::fromUcs4(&letter, 1);
            ++i;
        } else {
            upper += c.toUpper();
        }
    }
    return upper;
}

LiveRepairActions::LiveRepairActions(Connection &conn, FileSystem &files)
    : m_conn(conn), m_files(files)
{
}

void LiveRepairActions::execute(const QString &sql)
{
    m_conn.execute(sql);
}

DbValue LiveRepairActions::queryValue(const QString &field, const QString &sql)
{
    return QueryValue(field, sql, m_conn);
}

// The path as it is written on disk when its folder holds a file of that
// name in any letter case (the exact name first); empty text when it holds
// none. A path without a folder part is left to the file system.
QString LiveRepairActions::onDisk(const QString &path) const
{
    const qsizetype separator =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    if (separator <= 0)
        return path;
    const QString folderKey = path.left(separator).toUpper();
    auto folder = m_folders.constFind(folderKey);
    if (folder == m_folders.constEnd())
        folder = m_folders.insert(folderKey, m_files.resolve(path.left(separator)));

    const QString name = path.mid(separator + 1);
    if (QFileInfo::exists(*folder + QLatin1Char('/') + name))
        return *folder + QLatin1Char('/') + name;

    // The folder is listed once per run. A file the server makes meanwhile
    // (a rebuilt log) carries the name the statement gave it, which the
    // exact test above finds; a listed file that has gone since fails the
    // file system's own test in pathExists.
    auto names = m_fileNames.find(*folder);
    if (names == m_fileNames.end()) {
        QHash<QString, QString> byUpperName;
        QDirIterator entries(*folder,
                             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (entries.hasNext()) {
            entries.next();
            const QString entry = entries.fileName();
            // Names that differ only in letter case: the first in name order.
            QString &kept = byUpperName[entry.toUpper()];
            if (kept.isEmpty() || entry < kept)
                kept = entry;
        }
        names = m_fileNames.insert(*folder, byUpperName);
    }
    const QString found = names->value(name.toUpper());
    return found.isEmpty() ? QString() : *folder + QLatin1Char('/') + found;
}

bool LiveRepairActions::pathExists(const QString &path) const
{
    const QString file = onDisk(path);
    return !file.isEmpty() && m_files.pathExists(file);
}

QString LiveRepairActions::deleteFile(const QString &path)
{
    const QString file = onDisk(path);
    const QString failure = m_files.deleteFile(file.isEmpty() ? path : file);
    if (failure.isEmpty() && !file.isEmpty()) {
        const qsizetype separator = file.lastIndexOf(QLatin1Char('/'));
        auto names = m_fileNames.find(file.left(separator));
        if (names != m_fileNames.end())
            names->remove(file.mid(separator + 1).toUpper());
    }
    return failure;
}

DryRunRepairActions::DryRunRepairActions(Connection &conn, const FileSystem &files)
    : m_conn(conn), m_files(files)
{
}

void DryRunRepairActions::execute(const QString &sql)
{
    m_changes.push_back({PlannedChange::Kind::Statement, sql});
}

DbValue DryRunRepairActions::queryValue(const QString &field, const QString &sql)
{
    return QueryValue(field, sql, m_conn);
}

bool DryRunRepairActions::pathExists(const QString &path) const
{
    return !m_deleted.contains(m_files.resolve(path)) && m_files.pathExists(path);
}

QString DryRunRepairActions::deleteFile(const QString &path)
{
    m_changes.push_back({PlannedChange::Kind::FileDeletion, path});
    m_deleted.insert(m_files.resolve(path));
    return {};
}

std::vector<PlannedChange> DryRunRepairActions::takeChanges()
{
    return std::exchange(m_changes, {});
}
