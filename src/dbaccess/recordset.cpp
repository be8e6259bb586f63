#include "recordset.h"

#include "dberror.h"

RecordSet::RecordSet(QStringList fields, std::vector<std::vector<DbValue>> rows)
    : m_fields(std::move(fields)), m_rows(std::move(rows))
{
}

int RecordSet::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

const DbValue &RecordSet::value(int row, const QString &field) const
{
    const int column = fieldIndex(field);
    if (column < 0)
        throw DbError(QStringLiteral("Item cannot be found in the collection corresponding to the "
                                     "requested name or ordinal: %1")
                          .arg(field));
    return m_rows.at(size_t(row)).at(size_t(column));
}
