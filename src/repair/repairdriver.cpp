#include "repairdriver.h"

#include "dbaccess/dberror.h"
#include "dbaccess/queries.h"
#include "dbstate.h"
#include "platform/buildinfo.h"
#include "platform/programdir.h"
#include "recovery.h"
#include "repairjournal.h"

#include <QCoreApplication>

namespace {

const QString Repaired = QStringLiteral("成功修复");
const QString &UnknownFailure = UnknownFailureText;
const QString NotOnServer = QStringLiteral("服务器上没有此数据库");
const QString NotRepaired = QStringLiteral("未修复：");
const QString NotFullyRepaired = QStringLiteral("未完全修复：");
const QString CurrentState = QStringLiteral("数据库当前状态：");
const QString Separator = QStringLiteral("；");
const QString CancelledPrefix = QStringLiteral("已取消：");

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
    RecordSet query(const QString &sql) override
    {
        try {
            return m_inner.query(sql);
        } catch (const std::exception &error) {
            m_lastFailure = describe(error);
            throw;
        }
    }
    bool pathExists(const QString &path) const override { return m_inner.pathExists(path); }
    bool isRegularFile(const QString &path) const override { return m_inner.isRegularFile(path); }
    QStringList caseNamesakes(const QString &path) const override
    {
        return m_inner.caseNamesakes(path);
    }
    QString resolve(const QString &path) const override { return m_inner.resolve(path); }
    QString moveAside(const QString &path, MovedFile &moved) override
    {
        return remember(m_inner.moveAside(path, moved));
    }
    QString moveBack(const MovedFile &moved) override { return remember(m_inner.moveBack(moved)); }
    bool recordsOnly() const override { return m_inner.recordsOnly(); }

    const QString &lastFailure() const { return m_lastFailure; }

private:
    QString remember(const QString &failure)
    {
        if (!failure.isEmpty())
            m_lastFailure = failure;
        return failure;
    }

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

// The fresh look at a row after whatever ran: the database's state and, on
// SQL Server 2000, 'allow updates' switched off when it is still running
// (the one change made after the look, and only to make the server safe).
struct FreshLook
{
    ServiceState service;
    QString readFailure;
    QString allowUpdatesNote;

    bool inService() const
    {
        return readFailure.isEmpty() && service.inService && allowUpdatesNote.isEmpty();
    }
    QString stateText() const
    {
        if (!readFailure.isEmpty())
            return QStringLiteral("无法读取：") + readFailure;
        return service.found ? service.text : NotOnServer;
    }
};

FreshLook lookAfresh(const AppState &app, const QString &database, RepairActions &actions)
{
    FreshLook look;
    // A read changes nothing: after a lost link it is asked once more, on
    // the reopened connection.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            look.service = ReadServiceState(app.Generation, database, *app.MasterConn);
            look.readFailure.clear();
            break;
        } catch (const std::exception &error) {
            look.readFailure = describe(error);
            const auto *dbError = dynamic_cast<const DbError *>(&error);
            if (!dbError || !dbError->sessionEnded())
                break;
        }
    }
    if (!look.readFailure.isEmpty())
        return look;
    const int running = look.service.allowUpdates;
    if (app.Generation != ServerGeneration::Sql2000 || !look.service.found || running == 0)
        return look;
    if (actions.recordsOnly()) {
        look.allowUpdatesNote = QStringLiteral("allow updates 仍为 %1").arg(running);
        return look;
    }
    try {
        actions.execute(QStringLiteral("sp_configure 'allow updates',0"));
        actions.execute(QStringLiteral("reconfigure with override"));
        look.allowUpdatesNote = QStringLiteral("allow updates 仍为 %1，已将其关闭").arg(running);
    } catch (const std::exception &error) {
        look.allowUpdatesNote =
            QStringLiteral("allow updates 仍为 %1，关闭失败：").arg(running) + describe(error);
    }
    return look;
}

} // namespace

RepairDriver::RepairDriver(AppState &app, QObject *parent)
    : QObject(parent), m_app(app), m_journalPath(DefaultJournalPath())
{
}

void RepairDriver::Repair(AbnormalDatabaseModel &model)
{
    if (!m_app.MasterConn)
        throw DbError(QStringLiteral("连接未打开"));
    if (!m_app.Files)
        m_app.Files = defaultFileSystem();
    RepairJournal journal(m_journalPath, {QCoreApplication::applicationName(), BuildVersion(),
                                          m_app.ServerName, m_app.LoginName, m_app.LoginPassword});
    LiveRepairActions live(*m_app.MasterConn, *m_app.Files);
    JournaledRepairActions actions(live, journal);
    m_journal = &journal;
    try {
        Repair(model, actions);
    } catch (...) {
        m_journal = nullptr;
        m_journalError = journal.error();
        throw;
    }
    m_journal = nullptr;
    m_journalError = journal.error();
}

void RepairDriver::Repair(AbnormalDatabaseModel &model, RepairActions &actions)
{
    m_stopRequested = false;
    m_stopped = false;
    m_app.LastError.clear();
    m_outcomes.clear();
    clearReports(model);

    const int count = model.abnormalCount();
    emit progressStarted(count);
    emit progressChanged(0);
    int row = 0;
    for (; row < count; ++row) {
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
    m_stopped = row < count;
    if (m_stopped)
        summariseStopped(model);
}

// The report line counts the reports of this run only: a report that an
// earlier run left in a row not handled now would be counted as this run's.
void RepairDriver::clearReports(AbnormalDatabaseModel &model)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        if (!model.cell(row, AbnormalDatabaseModel::ColumnReport).isEmpty())
            model.setCell(row, AbnormalDatabaseModel::ColumnReport, QString());
    }
}

// After a stop the report line says so, and how far the run got.
void RepairDriver::summariseStopped(AbnormalDatabaseModel &model)
{
    model.setReport(QStringLiteral("已停止：已处理%1个，成功修复%2个，未修复%3个")
                        .arg(m_successCount + m_failureCount)
                        .arg(m_successCount)
                        .arg(m_failureCount),
                    m_failureCount > 0 ? ReportColour::Red : ReportColour::Blue);
}

// The operator cancelled a statement of the row (the row's report then
// reads "已取消：…"): the fresh look after it goes to the server again, on
// a new session, so that the report says where the database was left and
// on SQL Server 2000 catalogue updates are switched off again.
bool RepairDriver::resumeAfterCancel()
{
    if (!m_app.MasterConn || !m_app.MasterConn->cancelled())
        return false;
    m_app.MasterConn->resumeAfterCancel();
    return true;
}

// A cancelled row's report begins with "已取消：" and goes on with what the
// fresh look found, rather than reading as a repair that did not take.
void RepairDriver::putCancelFirst(QString &report)
{
    const QString cancelledNotFully = NotFullyRepaired + CancelledPrefix;
    if (report.startsWith(cancelledNotFully))
        report.remove(0, NotFullyRepaired.size());
}

void RepairDriver::repairRow(AbnormalDatabaseModel &model, int row, RepairActions &actions)
{
    RowOutcome outcome;
    QString report;
    try {
        const QString dataPath = UpperCasePath(model.cell(row, AbnormalDatabaseModel::ColumnPath));
        const QString database = model.cell(row, AbnormalDatabaseModel::ColumnDB);
        outcome.database = database;
        if (m_journal)
            m_journal->beginRow(database);
        if (!m_app.MasterConn)
            throw DbError(QStringLiteral("连接未打开"));
        outcome.state = GetDBState(m_app.Generation, database, *m_app.MasterConn, m_app.LastError);

        FailureRecorder recorder(actions);
        Recovery recovery(m_app, recorder);
        bool procedureRan = false;
        if (!m_app.LastError.isEmpty()) {
            // The probe failed: nothing is repaired.
        } else if (isLogRebuildState(outcome.state)) {
            recovery.ReShutdown(m_app.Generation, database, dataPath);
            procedureRan = true;
        } else if (isReadOnlyState(outcome.state)) {
            recovery.ReReadOnly(m_app.Generation, database);
            procedureRan = true;
        }
        const RepairTrail &trail = recovery.trail();
        outcome.logRebuilt = trail.logRebuilt;
        outcome.movedFiles = trail.moved;
        for (const auto &[file, failure] : trail.notMovedBack)
            outcome.movedFiles.push_back(file);

        if (procedureRan && actions.recordsOnly()) {
            // A dry run: the server's state says nothing about the repair.
            report = m_app.LastError.isEmpty() ? Repaired : m_app.LastError;
        } else {
            const bool cancelled = resumeAfterCancel();
            const FreshLook look = lookAfresh(m_app, database, recorder);
            QStringList parts;
            if (!m_app.LastError.isEmpty()) {
                parts << m_app.LastError;
            } else if (!procedureRan) {
                if (look.inService())
                    report = Repaired;
                else if (look.readFailure.isEmpty() && !look.service.found)
                    report = NotRepaired + NotOnServer;
                else
                    parts << NotRepaired + CurrentState + look.stateText();
            } else if (!look.readFailure.isEmpty()) {
                // The procedure ran through, but the state cannot be read.
                parts << NotFullyRepaired + QStringLiteral("无法确认修复结果");
            } else if (!look.inService()) {
                const QString &failure = recorder.lastFailure();
                parts << NotFullyRepaired + (failure.isEmpty() ? UnknownFailure : failure);
            } else {
                report = Repaired;
            }
            if (report.isEmpty()) {
                parts << trail.steps();
                if (!look.allowUpdatesNote.isEmpty())
                    parts << look.allowUpdatesNote;
                if (!parts.first().startsWith(NotRepaired + CurrentState))
                    parts << CurrentState + look.stateText();
                report = parts.join(Separator);
            }
            if (cancelled)
                putCancelFirst(report);
        }
    } catch (const std::exception &error) {
        report = describe(error);
    }
    outcome.report = report;
    model.setCell(row, AbnormalDatabaseModel::ColumnReport, report);
    if (m_journal)
        m_journal->report(outcome.database, report);
    m_outcomes.emplace_back(row, outcome);
    emit rowHandled(row, outcome.state);
}

RowOutcome RepairDriver::outcome(int row) const
{
    for (const auto &[handled, outcome] : m_outcomes) {
        if (handled == row)
            return outcome;
    }
    return {};
}

std::vector<RowOutcome> RepairDriver::outcomes() const
{
    std::vector<RowOutcome> all;
    all.reserve(m_outcomes.size());
    for (const auto &[row, outcome] : m_outcomes)
        all.push_back(outcome);
    return all;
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
