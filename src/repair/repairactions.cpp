#include "repairactions.h"

#include "dbaccess/queries.h"

#include <QDateTime>
#include <algorithm>
#include <utility>

namespace {

qsizetype lastSeparator(const QString &path)
{
    return std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
}

// Where a file at the resolved path goes when moved aside now, given the
// names its folder holds.
QString asidePath(const QString &resolved, const QStringList &taken)
{
    const qsizetype separator = lastSeparator(resolved);
    const QString folder = resolved.left(separator);
    const QString name = resolved.mid(separator + 1);
    return folder + u'/' + AsideFileName(name, QDateTime::currentDateTime(), taken);
}

} // namespace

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

RecordSet LiveRepairActions::query(const QString &sql)
{
    return m_conn.query(sql);
}

bool LiveRepairActions::pathExists(const QString &path) const
{
    return m_files.pathExists(path);
}

QStringList LiveRepairActions::caseNamesakes(const QString &path) const
{
    return m_files.caseNamesakes(path);
}

bool LiveRepairActions::isRegularFile(const QString &path) const
{
    return m_files.isRegularFile(path);
}

QString LiveRepairActions::resolve(const QString &path) const
{
    return m_files.resolve(path);
}

QString LiveRepairActions::moveAside(const QString &path, MovedFile &moved)
{
    const QString resolved = m_files.resolve(path);
    const QString to =
        asidePath(resolved, m_files.entryNames(resolved.left(lastSeparator(resolved))));
    const QString failure = m_files.renameFile(resolved, to);
    if (failure.isEmpty())
        moved = {resolved, to};
    return failure;
}

QString LiveRepairActions::moveBack(const MovedFile &moved)
{
    return m_files.renameFile(moved.to, moved.from);
}

DryRunRepairActions::DryRunRepairActions(Connection &conn, FileSystem &files)
    : m_conn(conn), m_files(files)
{
}

void DryRunRepairActions::execute(const QString &sql)
{
    m_changes.push_back({PlannedChange::Kind::Statement, sql, {}});
}

DbValue DryRunRepairActions::queryValue(const QString &field, const QString &sql)
{
    return QueryValue(field, sql, m_conn);
}

RecordSet DryRunRepairActions::query(const QString &sql)
{
    return m_conn.query(sql);
}

bool DryRunRepairActions::pathExists(const QString &path) const
{
    return !m_moved.contains(m_files.resolve(path)) && m_files.pathExists(path);
}

QStringList DryRunRepairActions::caseNamesakes(const QString &path) const
{
    // A file the plan has moved aside is no longer there.
    QStringList namesakes = m_files.caseNamesakes(path);
    namesakes.removeIf([this](const QString &file) { return m_moved.contains(file); });
    return namesakes;
}

bool DryRunRepairActions::isRegularFile(const QString &path) const
{
    return !m_moved.contains(m_files.resolve(path)) && m_files.isRegularFile(path);
}

QString DryRunRepairActions::resolve(const QString &path) const
{
    return m_files.resolve(path);
}

QString DryRunRepairActions::moveAside(const QString &path, MovedFile &moved)
{
    const QString resolved = m_files.resolve(path);
    const QString to =
        asidePath(resolved, m_files.entryNames(resolved.left(lastSeparator(resolved))) + m_taken);
    m_changes.push_back({PlannedChange::Kind::FileMove, resolved, to});
    m_moved.insert(resolved);
    m_taken.append(to.mid(lastSeparator(to) + 1));
    moved = {resolved, to};
    return {};
}

QString DryRunRepairActions::moveBack(const MovedFile &moved)
{
    m_changes.push_back({PlannedChange::Kind::FileMoveBack, moved.to, moved.from});
    m_moved.remove(moved.from);
    return {};
}

std::vector<PlannedChange> DryRunRepairActions::takeChanges()
{
    return std::exchange(m_changes, {});
}
