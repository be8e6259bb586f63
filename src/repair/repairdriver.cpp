#include "repairdriver.h"

#include "dbaccess/dberror.h"
#include "dbstate.h"
#include "recovery.h"

namespace {

const QString Repaired = QStringLiteral("成功修复");

bool isLogRebuildState(const QString &state)
{
    return state == QStringLiteral("置疑") || state == QStringLiteral("可疑");
}

bool isReadOnlyState(const QString &state)
{
    return state == QStringLiteral("紧急\\只读\\脱机") || state == QStringLiteral("紧急只读状态");
}

bool isHealthyState(const QString &state)
{
    return state == QStringLiteral("正常") || state == QStringLiteral("在线");
}

} // namespace

RepairDriver::RepairDriver(AppState &app, QObject *parent) : QObject(parent), m_app(app) {}

void RepairDriver::Repair(AbnormalDatabaseModel &model)
{
    if (!m_app.MasterConn)
        throw DbError(QStringLiteral("连接未打开"));
    if (!m_app.Files)
        m_app.Files = defaultFileSystem();
    LiveRepairActions actions(*m_app.MasterConn, *m_app.Files);
    Repair(model, actions);
}

void RepairDriver::Repair(AbnormalDatabaseModel &model, RepairActions &actions)
{
    m_stopRequested = false;
    m_app.LastError.clear();

    const int count = model.abnormalCount();
    emit progressStarted(count);
    emit progressChanged(0);
    for (int row = 0; row < count; ++row) {
        // The window may let the operator ask for a stop while a row runs;
        // it takes effect between rows, so no database is left half done.
        if (m_stopRequested)
            break;
        if (model.isTicked(row))
            repairRow(model, row, actions);
        m_app.LastError.clear();
        emit progressChanged(row + 1);
    }
    summarise(model);
}

void RepairDriver::repairRow(AbnormalDatabaseModel &model, int row, RepairActions &actions)
{
    QString state;
    try {
        const QString dataPath = UpperCasePath(model.cell(row, AbnormalDatabaseModel::ColumnPath));
        const QString database = model.cell(row, AbnormalDatabaseModel::ColumnDB);
        if (!m_app.MasterConn)
            throw DbError(QStringLiteral("连接未打开"));
        state = GetDBState(m_app.ServerVersion, database, *m_app.MasterConn, m_app.LastError);

        Recovery recovery(m_app, actions);
        if (isLogRebuildState(state)) {
            recovery.ReShutdown(m_app.ServerVersion, database, dataPath);
        } else if (isReadOnlyState(state)) {
            recovery.ReReadOnly(m_app.ServerVersion, database);
        } else if (!isHealthyState(state) && m_app.LastError.isEmpty()) {
            // A state that no repair handles (置疑\可疑 on SQL Server 2000,
            // an offline or restoring database ...) was not repaired, and the
            // report must not say it was.
            m_app.LastError = QStringLiteral("未修复：数据库状态为") + state;
        }
    } catch (const DbError &error) {
        m_app.LastError = error.description();
    } catch (const std::exception &error) {
        m_app.LastError = QString::fromUtf8(error.what());
    }
    model.setCell(row, AbnormalDatabaseModel::ColumnReport,
                  m_app.LastError.isEmpty() ? Repaired : m_app.LastError);
    emit rowHandled(row, state);
}

void RepairDriver::summarise(AbnormalDatabaseModel &model)
{
    m_successCount = 0;
    m_failureCount = 0;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QString report = model.cell(row, AbnormalDatabaseModel::ColumnReport);
        if (report == Repaired)
            ++m_successCount;
        else if (!report.isEmpty())
            ++m_failureCount;
    }

    QString text;
    ReportColour colour = model.reportColour();
    if (m_successCount > 0) {
        text += QStringLiteral("已成功修复%1个账套年度数据 ").arg(m_successCount);
        colour = ReportColour::Blue;
    }
    if (m_failureCount > 0) {
        text += QStringLiteral("尚有%1个账套年度数据未能修复").arg(m_failureCount);
        colour = ReportColour::Red;
    }
    model.setReport(text, colour);
}
