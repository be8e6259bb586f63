#pragma once
// A fully read result set: field names in column order and rows of values.
// Fields are addressed by name without regard to letter case, as ADO does.

#include "dbvalue.h"

#include <QStringList>
#include <vector>

class RecordSet
{
public:
    RecordSet() = default;
    RecordSet(QStringList fields, std::vector<std::vector<DbValue>> rows);

    const QStringList &fields() const { return m_fields; }
    const std::vector<std::vector<DbValue>> &rows() const { return m_rows; }
    bool isEmpty() const { return m_rows.empty(); }
    int rowCount() const { return int(m_rows.size()); }

    // Index of the named field, -1 when the result has no such field.
    int fieldIndex(const QString &name) const;
    // Value of the named field in the given row; throws DbError when the
    // result has no such field.
    const DbValue &value(int row, const QString &field) const;

private:
    QStringList m_fields;
    std::vector<std::vector<DbValue>> m_rows;
};
