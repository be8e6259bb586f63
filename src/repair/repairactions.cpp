#include "repairactions.h"

#include "dbaccess/queries.h"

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

bool LiveRepairActions::pathExists(const QString &path) const
{
    return m_files.pathExists(path);
}

QStringList LiveRepairActions::caseNamesakes(const QString &path) const
{
    return m_files.caseNamesakes(path);
}

QString LiveRepairActions::deleteFile(const QString &path)
{
    return m_files.deleteFile(path);
}

DryRunRepairActions::DryRunRepairActions(Connection &conn, FileSystem &files)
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

QStringList DryRunRepairActions::caseNamesakes(const QString &path) const
{
    QStringList namesakes = m_files.caseNamesakes(path);
    namesakes.removeIf([this](const QString &file) { return m_deleted.contains(file); });
    return namesakes;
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
