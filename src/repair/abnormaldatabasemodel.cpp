#include "abnormaldatabasemodel.h"

AbnormalDatabaseModel::AbnormalDatabaseModel(QObject *parent) : QAbstractTableModel(parent) {}

int AbnormalDatabaseModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int AbnormalDatabaseModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AbnormalDatabaseModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return cell(index.row(), index.column());
    case Qt::ToolTipRole:
        // Paths and reports are often wider than their columns.
        if (index.column() == ColumnPath || index.column() == ColumnReport)
            return cell(index.row(), index.column());
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == ColumnTick || index.column() == ColumnYear)
            return int(Qt::AlignCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant AbnormalDatabaseModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section < 0 || section >= m_header.size())
        return {};
    return m_header.at(section);
}

void AbnormalDatabaseModel::clear()
{
    beginResetModel();
    m_header.clear();
    m_rows.clear();
    m_abnormalCount = 0;
    endResetModel();
}

void AbnormalDatabaseModel::setScanResult(const QStringList &header, std::vector<QStringList> rows)
{
    beginResetModel();
    m_header = header;
    m_abnormalCount = int(rows.size());
    m_rows = std::move(rows);
    for (QStringList &row : m_rows) {
        while (row.size() < ColumnCount)
            row.append(QString());
    }
    if (m_rows.empty())
        m_rows.push_back(QStringList(ColumnCount, QString()));
    endResetModel();
}

std::vector<QStringList> AbnormalDatabaseModel::takeRows()
{
    beginResetModel();
    std::vector<QStringList> rows = std::move(m_rows);
    // Without the empty row an empty result shows.
    rows.resize(size_t(m_abnormalCount));
    m_rows.clear();
    m_abnormalCount = 0;
    endResetModel();
    return rows;
}

QString AbnormalDatabaseModel::cell(int row, int column) const
{
    if (row < 0 || row >= int(m_rows.size()) || column < 0 || column >= ColumnCount)
        return {};
    return m_rows[size_t(row)].at(column);
}

void AbnormalDatabaseModel::setCell(int row, int column, const QString &text)
{
    if (row < 0 || row >= int(m_rows.size()) || column < 0 || column >= ColumnCount)
        return;
    QString &target = m_rows[size_t(row)][column];
    if (target == text)
        return;
    target = text;
    const QModelIndex changed = index(row, column);
    emit dataChanged(changed, changed, {Qt::DisplayRole, Qt::EditRole});
}

void AbnormalDatabaseModel::selectAll()
{
    for (int row = 0; row < rowCount(); ++row)
        setCell(row, ColumnTick, QStringLiteral("Y"));
}

void AbnormalDatabaseModel::clearAll()
{
    for (int row = 0; row < rowCount(); ++row)
        setCell(row, ColumnTick, QString());
}

void AbnormalDatabaseModel::toggle(int row, int column)
{
    if (column != ColumnTick)
        return;
    setCell(row, column, cell(row, column).isEmpty() ? QStringLiteral("Y") : QString());
}

bool AbnormalDatabaseModel::isTicked(int row) const
{
    return cell(row, ColumnTick) == QLatin1String("Y");
}

void AbnormalDatabaseModel::setReport(const QString &text, ReportColour colour)
{
    m_reportText = text;
    m_reportColour = colour;
    emit reportChanged();
}

void AbnormalDatabaseModel::setReportText(const QString &text)
{
    m_reportText = text;
    emit reportChanged();
}
