#include "repairactions.h"

#include "dbaccess/queries.h"

#include <utility>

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

QString LiveRepairActions::deleteFile(const QString &path)
{
    return m_files.deleteFile(path);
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
    return m_files.pathExists(path);
}

QString DryRunRepairActions::deleteFile(const QString &path)
{
    m_changes.push_back({PlannedChange::Kind::FileDeletion, path});
    return {};
}

std::vector<PlannedChange> DryRunRepairActions::takeChanges()
{
    return std::exchange(m_changes, {});
}
