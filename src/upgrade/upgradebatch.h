#pragma once
// Running one batch of the product's upgrade list against an account
// database: every script the list names for the version, batch and
// user-data flag, in its running order, and the batch recorded in the
// account only when all of them ran.

#include "scriptcatalogue.h"
#include "session/appstate.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <vector>

// One row of the upgrade list.
struct UpgradeStep
{
    QString show;     // cFileShow: what the operator sees while it runs
    QString fileName; // cFileName + "." + cType
};

// The statement that reads the batch's steps from UA_Upgrade; the version
// and batch letter go in as quoted literals.
QString UpgradeListStatement(const QString &version, const QString &batch, int userData);
// The statement that records the batch in the account database.
QString RecordBatchStatement(const QString &batch);
// That statement with the read of how many rows it changed (nRows) and in
// which database (cDatabase), as one batch.
QString RecordBatchCheckedStatement(const QString &batch);
// The failure of a batch the upgrade list has no rows for.
QString NoScriptsFailure(const QString &batch);
// The folder of a batch's scripts: script folder\batch\ZADudo\.
QString BatchFolder(const UpgradeSettings &settings, const QString &batch);

// Reads the steps over the product system database connection, ordered by
// iNo. Throws DbError.
std::vector<UpgradeStep> ReadUpgradeList(Connection &system, const QString &version,
                                         const QString &batch, int userData);

class UpgradeBatchRunner : public QObject
{
    Q_OBJECT

public:
    explicit UpgradeBatchRunner(AppState &app, UpgradeSettings settings = {},
                                QObject *parent = nullptr);

    // Runs every step of the batch over account (the account database) in
    // order, a failing script not stopping the others. When all ran, writes
    // the batch letter into accinformation and returns true once the update
    // changed exactly one row. Otherwise returns false with LastError holding
    // the failed scripts and their errors (then nothing is recorded), or the
    // failure that stopped it: the list unreadable, no rows in it for the
    // batch (NoScriptsFailure, nothing run or recorded), the record not
    // written or not written to exactly one row.
    bool UpdateBatch(const QString &version, const QString &batch, Connection *account,
                     int userData);

    // The scripts that failed in the last run: file name and description.
    const QList<std::pair<QString, QString>> &failures() const { return m_failures; }

signals:
    // The run has count steps; the window sets its progress bar's range.
    void batchStarted(int count);
    // Step index (from 0) begins; its cFileShow is the step in progress.
    void stepStarted(int index, const QString &show);
    // Step index ended; failure is empty when its script ran whole. The
    // progress bar advances by one here. The run holds the thread, so a
    // window that wants to repaint lets events through in a slot of this.
    void stepFinished(int index, const QString &failure);

private:
    AppState &m_app;
    UpgradeSettings m_settings;
    QList<std::pair<QString, QString>> m_failures;
};
