#pragma once
// The repair driver: walks the rows of the last scan, probes every ticked
// database, runs the repair its state calls for, writes each outcome into the
// row's report column and the totals into the report line.

#include "abnormaldatabasemodel.h"
#include "repairactions.h"
#include "session/appstate.h"

#include <QObject>

class RepairDriver : public QObject
{
    Q_OBJECT

public:
    explicit RepairDriver(AppState &app, QObject *parent = nullptr);

    // A run against the server and the local files.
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

signals:
    // The progress range is 0 to the abnormal-database count; the value goes
    // up by one after every row, ticked or not.
    void progressStarted(int maximum);
    void progressChanged(int value);
    // A ticked row was probed and handled; model row, probed state text.
    void rowHandled(int row, const QString &state);

private:
    void repairRow(AbnormalDatabaseModel &model, int row, RepairActions &actions);
    void recheck(const QString &database, RepairActions &actions, const QString &lastFailure);
    void summarise(AbnormalDatabaseModel &model);
    static void clearReports(AbnormalDatabaseModel &model);
    void summariseStopped(AbnormalDatabaseModel &model);
    bool resumeAfterCancel();
    void putCancelFirst();

    AppState &m_app;
    bool m_stopRequested = false;
    bool m_stopped = false;
    int m_successCount = 0;
    int m_failureCount = 0;
};
