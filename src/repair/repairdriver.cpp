#include "repairdriver.h"

#include "dbaccess/dberror.h"
#include "dbaccess/queries.h"
#include "dbstate.h"
#include "recovery.h"

namespace {

const QString Repaired = QStringLiteral("成功修复");
const QString &UnknownFailure = UnknownFailureText;
const QString NotOnServer = QStringLiteral("未修复：服务器上没有此数据库");
const QString NotFullyRepaired = QStringLiteral("未完全修复：");

bool is2000(ServerGeneration generation)
{
    return generation == ServerGeneration::Sql2000;
}

// Passes every action through and remembers the last failure of any of
// them, also of the steps whose outcome the repair procedures do not look
// at, so that a repair that did not take can say why.
class FailureRecorder : public RepairActions
{
public:
    explicit FailureRecorder(RepairActions &inner) : m_inner(inner) {}

    void execute(const QString &sql) override
    {
        try {
            m_inner.execute(sql);
        } catch (const std::exception &error) {
            m_lastFailure = describe(error);
            throw;
        }
    }
    DbValue queryValue(const QString &field, const QString &sql) override
    {
        try {
            return m_inner.queryValue(field, sql);
        } catch (const std::exception &error) {
            m_lastFailure = describe(error);
            throw;
        }
    }
    bool pathExists(const QString &path) const override { return m_inner.pathExists(path); }
    QStringList caseNamesakes(const QString &path) const override
    {
        return m_inner.caseNamesakes(path);
    }
    QString deleteFile(const QString &path) override
    {
        const QString failure = m_inner.deleteFile(path);
        if (!failure.isEmpty())
            m_lastFailure = failure;
        return failure;
    }
    bool recordsOnly() const override { return m_inner.recordsOnly(); }

    const QString &lastFailure() const { return m_lastFailure; }

private:
    RepairActions &m_inner;
    QString m_lastFailure;
};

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
        state = GetDBState(m_app.Generation, database, *m_app.MasterConn, m_app.LastError);

        // "正常" is also what the probe gives for a name the server does not
        // know: one lookup in the catalogue tells them apart.
        if (state == QStringLiteral("正常") && m_app.LastError.isEmpty()) {
            const std::optional<bool> exists =
                DatabaseExists(database, *m_app.MasterConn, m_app.LastError);
            if (exists == false)
                m_app.LastError = NotOnServer;
        }

        FailureRecorder recorder(actions);
        Recovery recovery(m_app, recorder);
        bool repairRan = false;
        if (!m_app.LastError.isEmpty()) {
            // The probe failed or the database is gone: nothing is repaired.
        } else if (isLogRebuildState(state)) {
            recovery.ReShutdown(m_app.Generation, database, dataPath);
            repairRan = true;
        } else if (isReadOnlyState(state)) {
            recovery.ReReadOnly(m_app.Generation, database);
            repairRan = true;
        } else if (!isHealthyState(state)) {
            // A state that no repair handles (置疑\可疑 on SQL Server 2000,
            // an offline or restoring database ...) was not repaired, and the
            // report must not say it was.
            m_app.LastError = QStringLiteral("未修复：数据库状态为") + state;
        }
        if (repairRan && !actions.recordsOnly()) {
            const QString lastFailure = recorder.lastFailure();
            recheck(database, recorder, lastFailure);
        }
    } catch (const std::exception &error) {
        m_app.LastError = describe(error);
    }
    model.setCell(row, AbnormalDatabaseModel::ColumnReport,
                  m_app.LastError.isEmpty() ? Repaired : m_app.LastError);
    emit rowHandled(row, state);
}

// The repair procedures look at only some of their steps. Once one has
// returned, the database is probed again: the row reads "成功修复" only when
// it is now in normal service and, on SQL Server 2000, catalogue updates are
// switched off again (the re-check switches them off when they are not).
void RepairDriver::recheck(const QString &database, RepairActions &actions,
                           const QString &lastFailure)
{
    Connection &conn = *m_app.MasterConn;
    QString probeFailure;
    const QString state = GetDBState(m_app.Generation, database, conn, probeFailure);
    bool normal = probeFailure.isEmpty();
    QString shownState = state;
    if (is2000(m_app.Generation)) {
        normal = normal && state == QStringLiteral("正常");
    } else {
        const QString access = GetUserAccess_2005(database, conn, probeFailure);
        normal = normal && probeFailure.isEmpty() && state == QStringLiteral("在线") &&
                 access == QLatin1String("MULTI_USER");
        if (!access.isEmpty())
            shownState += QStringLiteral("，") + access;
    }

    QString allowUpdatesNote;
    if (is2000(m_app.Generation)) {
        QString running;
        try {
            running = NullToStr(actions.queryValue(QStringLiteral("run_value"),
                                                   QStringLiteral("sp_configure 'allow updates'")));
        } catch (const std::exception &error) {
            allowUpdatesNote =
                QStringLiteral("无法读取 allow updates 的运行值：") + describe(error);
        }
        if (!running.isEmpty() && running != QLatin1String("0")) {
            try {
                actions.execute(QStringLiteral("sp_configure 'allow updates',0"));
                actions.execute(QStringLiteral("reconfigure with override"));
                allowUpdatesNote = QStringLiteral("allow updates 仍为 %1，已将其关闭").arg(running);
            } catch (const std::exception &error) {
                allowUpdatesNote =
                    QStringLiteral("allow updates 仍为 %1，关闭失败：").arg(running) +
                    describe(error);
            }
        }
    }

    if (!m_app.LastError.isEmpty()) {
        // The procedure's own failure stays the row's report.
        if (!allowUpdatesNote.isEmpty())
            m_app.LastError += QStringLiteral("；") + allowUpdatesNote;
        return;
    }
    if (normal && allowUpdatesNote.isEmpty())
        return;
    QString report = NotFullyRepaired + (lastFailure.isEmpty() ? UnknownFailure : lastFailure);
    if (!probeFailure.isEmpty())
        report += QStringLiteral("；无法探测数据库的当前状态：") + probeFailure;
    else
        report += QStringLiteral("；数据库当前状态：") + shownState;
    if (!allowUpdatesNote.isEmpty())
        report += QStringLiteral("；") + allowUpdatesNote;
    m_app.LastError = report;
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
