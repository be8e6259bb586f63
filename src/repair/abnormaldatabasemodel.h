#pragma once
// The rows of the abnormal-database grid and its report line. The scan fills
// it, the tick commands and the repair driver change it, and a window only
// shows it. Model row r is grid row r + 1 (grid row 0 is the header).

#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

enum class ReportColour
{
    Blue,
    Red
};

class AbnormalDatabaseModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        ColumnDB = 0,
        ColumnTick = 1,
        ColumnAccountNumber = 2,
        ColumnAccountName = 3,
        ColumnYear = 4,
        ColumnPath = 5,
        ColumnReport = 6,
        ColumnCount = 7
    };

    explicit AbnormalDatabaseModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Empties rows, header and count, as the scan does before it starts.
    void clear();
    // Replaces everything with the scan's result: the header names of the
    // statement that ran and its rows. An empty result still shows one empty
    // row, as the grid does.
    void setScanResult(const QStringList &header, std::vector<QStringList> rows);

    // Hands the scan's rows over to another model and leaves this one empty
    // (header and report stay); no cell is copied.
    std::vector<QStringList> takeRows();

    const QStringList &header() const { return m_header; }
    // The number of rows the scan returned; the repair driver walks these.
    int abnormalCount() const { return m_abnormalCount; }

    QString cell(int row, int column) const;
    void setCell(int row, int column, const QString &text);

    // Tick commands: "Y" into column 1 of every row, the empty text into it,
    // or toggle one cell when it lies in column 1 (any non-empty text clears).
    void selectAll();
    void clearAll();
    void toggle(int row, int column);
    bool isTicked(int row) const;

    const QString &reportText() const { return m_reportText; }
    ReportColour reportColour() const { return m_reportColour; }
    void setReport(const QString &text, ReportColour colour);
    void setReportText(const QString &text);

signals:
    void reportChanged();

private:
    QStringList m_header;
    std::vector<QStringList> m_rows;
    int m_abnormalCount = 0;
    QString m_reportText;
    ReportColour m_reportColour = ReportColour::Blue;
};
