#pragma once
// Runs the scan and the repair on a thread of their own, so that a window
// stays alive while a log rebuild takes minutes. The shared connections are
// used by that thread alone while a run lasts; the caller starts no second
// run and changes no process-wide value meanwhile. Results come back as
// signals, delivered on the thread that owns this object.

#include "abnormaldatabasemodel.h"
#include "session/appstate.h"

#include <QObject>
#include <QStringList>
#include <atomic>
#include <functional>
#include <vector>

class QThread;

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
    // Waits for a run that is still going.
    ~BackgroundRun() override;

    bool isRunning() const { return m_thread != nullptr; }

    // LoadAcc into a model of the run's own; scanFinished or scanFailed.
    void startScan();
    // Repair of the ticked rows of a copy of model; rowReported for every
    // handled row, then repairFinished or repairFailed.
    void startRepair(const AbnormalDatabaseModel &model);
    // Asks the repair to stop before its next row.
    void requestStop() { m_stopRequested = true; }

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
    // After every run, once the thread has let go of the connections.
    void finished();

private:
    void start(std::function<void()> work);

    AppState &m_app;
    QThread *m_thread = nullptr;
    std::atomic_bool m_stopRequested = false;
};
