#pragma once
// The main window's scan and repair, run by the shared BackgroundRunner so
// that the window stays alive while a log rebuild takes minutes. The caller
// starts no second run and changes no process-wide value meanwhile. Results
// come back as signals, delivered on the thread that owns this object.

#include "abnormaldatabasemodel.h"
#include "checkdb.h"
#include "session/appstate.h"
#include "session/backgroundrunner.h"

#include <QObject>
#include <QStringList>
#include <vector>

// The rows and report line that a scan produced.
struct ScanResult
{
    QStringList header;
    std::vector<QStringList> rows;
    QString reportText;
    ReportColour reportColour = ReportColour::Blue;
};

class BackgroundRun : public QObject
{
    Q_OBJECT

public:
    explicit BackgroundRun(AppState &app, QObject *parent = nullptr);

    bool isRunning() const { return m_runner.isRunning(); }

    // LoadAcc into a model of the run's own; scanFinished or scanFailed.
    void startScan();
    // Repair of the ticked rows of a copy of model; rowReported for every
    // handled row, logsRebuilt when a log was rebuilt, journalFailed when
    // the journal could not be written, then repairFinished or repairFailed.
    void startRepair(const AbnormalDatabaseModel &model);
    // DBCC CHECKDB of each database in turn, with the progress signals;
    // checkDbFinished with the outcomes, or checkDbFailed.
    void startCheckDb(const QStringList &databases);
    // Asks the repair to stop before its next row.
    void requestStop() { m_runner.requestStop(); }
    bool stopRequested() const { return m_runner.stopRequested(); }
    // How long the run has waited on its current statement, in milliseconds;
    // -1 when it waits on none.
    qint64 statementWaitMs() const { return m_runner.statementWaitMs(); }
    // Cancels the statement the run waits on and stops the run after the
    // current row; the row or the scan then reads "已取消：…".
    bool cancelStatement() { return m_runner.cancelStatement(); }
    bool cancelPending() const { return m_runner.cancelPending(); }

    // Copies the scan's rows and report line into a model.
    static void apply(const ScanResult &result, AbnormalDatabaseModel &model);

signals:
    void scanFinished(const ScanResult &result);
    void scanFailed(const QString &description);
    void progressStarted(int maximum);
    void progressChanged(int value);
    void rowReported(int row, const QString &report);
    void repairFinished(const QString &reportText, ReportColour colour);
    void repairFailed(const QString &description);
    // The databases whose log the repair rebuilt, and where their old logs
    // now are ("database：path").
    void logsRebuilt(const QStringList &databases, const QStringList &movedFiles);
    void journalFailed(const QString &description);
    void checkDbFinished(const QList<CheckDbOutcome> &outcomes);
    void checkDbFailed(const QString &description);
    // A scan (or a repair outside its rows) ended at a cancelled statement;
    // the description begins with "已取消：".
    void cancelled(const QString &description);
    // After every run, once the thread has let go of the connections.
    void finished();

private:
    enum class Kind
    {
        Scan,
        Repair,
        CheckDb
    };

    AppState &m_app;
    Kind m_kind = Kind::Scan;
    // Last member: destroyed first, so a run still going stops and ends
    // while the rest of this object is whole.
    BackgroundRunner m_runner;
};
