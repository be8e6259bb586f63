#pragma once
// The repair driver: walks the rows of the last scan, probes every ticked
// database, runs the repair its state calls for, reads the database's state
// afresh, writes each outcome into the row's report column and the totals
// into the report line.
//
// A row reads "成功修复" only when the fresh read shows the database in
// normal service and nothing failed on the way. Otherwise a row on which no
// procedure ran reads "未修复：数据库当前状态：…"; a failed one its failure,
// the steps already done (logs moved and where to, emergency or single-user
// mode set, 'allow updates' switched on and off again, the log rebuilt) and
// "；数据库当前状态：…" at its end.

#include "abnormaldatabasemodel.h"
#include "repairactions.h"
#include "session/appstate.h"

#include <QObject>
#include <vector>

class RepairJournal;

// What became of one ticked row.
struct RowOutcome
{
    QString database;
    QString state;  // probed before the repair
    QString report; // as written into the report column
    // A new log was made: transactional consistency may be lost and DBCC
    // CHECKDB should run.
    bool logRebuilt = false;
    // Old logs that stay moved aside: where they were and where they are.
    std::vector<MovedFile> movedFiles;
};

class RepairDriver : public QObject
{
    Q_OBJECT

public:
    explicit RepairDriver(AppState &app, QObject *parent = nullptr);

    // Where a live run writes its journal; DefaultJournalPath() until set,
    // empty text for none.
    void setJournalPath(const QString &path) { m_journalPath = path; }
    const QString &journalPath() const { return m_journalPath; }
    // Why the last run's journal could not be written; empty when it could.
    const QString &journalError() const { return m_journalError; }

    // A run against the server and the local files, journaled.
    void Repair(AbnormalDatabaseModel &model);
    // A run whose changes go through the given actions (a dry run records them).
    void Repair(AbnormalDatabaseModel &model, RepairActions &actions);

    // Asks a running repair to stop before its next row; a new run clears it.
    // The run holds the thread it was started on, so a window that offers a
    // stop button lets events through in a slot of progressChanged.
    void requestStop() { m_stopRequested = true; }
    bool stopRequested() const { return m_stopRequested; }

    // The report line's totals of the last run.
    int successCount() const { return m_successCount; }
    int failureCount() const { return m_failureCount; }
    // The last run ended at a stop request before its last row.
    bool stopped() const { return m_stopped; }

    // The outcome of a row the last run handled; an empty one for others.
    RowOutcome outcome(int row) const;
    // The outcomes of the last run, in row order.
    std::vector<RowOutcome> outcomes() const;

signals:
    // The progress range is 0 to the abnormal-database count; the value goes
    // up by one after every row, ticked or not.
    void progressStarted(int maximum);
    void progressChanged(int value);
    // A ticked row was probed and handled; model row, probed state text.
    void rowHandled(int row, const QString &state);

private:
    void repairRow(AbnormalDatabaseModel &model, int row, RepairActions &actions);
    void summarise(AbnormalDatabaseModel &model);
    static void clearReports(AbnormalDatabaseModel &model);
    void summariseStopped(AbnormalDatabaseModel &model);
    bool resumeAfterCancel();
    static void putCancelFirst(QString &report);

    AppState &m_app;
    QString m_journalPath;
    QString m_journalError;
    RepairJournal *m_journal = nullptr;
    bool m_stopRequested = false;
    bool m_stopped = false;
    int m_successCount = 0;
    int m_failureCount = 0;
    std::vector<std::pair<int, RowOutcome>> m_outcomes;
};
