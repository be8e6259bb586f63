// The report window.
#include "frmreport.h"

#include "gridview.h"

#include <QHeaderView>
#include <QTableWidget>

namespace {

constexpr int WidthTwips = 10020;
constexpr int HeightTwips = 6600;

} // namespace

frmReport::frmReport(QWidget *parent)
    : SkinnedDialog<QWidget>({"frmReport", QStringLiteral("报告"), WidthTwips, HeightTwips}, parent)
{
    auto *labTitle = new QLabel(QStringLiteral("标题"), this);
    labTitle->setObjectName(QStringLiteral("labTitle"));
    QFont titleFont = Skin::uiFont(12);
    titleFont.setBold(true);
    labTitle->setFont(titleFont);
    labTitle->setAlignment(Qt::AlignCenter);
    labTitle->setGeometry(Skin::rect(240, 540, WidthTwips - 480, 420));

    auto *labNum = new QLabel(QStringLiteral("记录数"), this);
    labNum->setObjectName(QStringLiteral("labNum"));
    labNum->setGeometry(Skin::rect(240, 1020, 3000, 300));

    m_grdTable = new QTableWidget(this);
    m_grdTable->setObjectName(QStringLiteral("grdTable"));
    labNum->setBuddy(m_grdTable);
    m_grdTable->setGeometry(Skin::rect(240, 1380, WidthTwips - 480, 4440));
    SetUpGridWidget(m_grdTable);
    // The title row stays in the header's own format.
    QFont headerFont = Skin::gridFont();
    headerFont.setBold(true);
    m_grdTable->horizontalHeader()->setFont(headerFont);

    // The exit button of the design has no command; it shows disabled so
    // the operator is not offered a button that does nothing. The close
    // image closes the window.
    auto *cmdExit =
        new SkinButton("cmdExit", QStringLiteral("退出"), {WidthTwips - 240 - 975, 6000}, this);
    cmdExit->setEnabled(false);
}

bool frmReport::LoadTable(const QString &sql, Connection &conn)
{
    const bool filled = ::LoadTable(sql, conn, m_grid);
    ShowGridText(m_grdTable, m_grid);
    return filled;
}

void frmReport::NumberRows(int column)
{
    TakeHiddenRows(m_grdTable, m_grid);
    ::NumberRows(m_grid, column);
    ShowGridText(m_grdTable, m_grid);
}
