#include "backgroundrun.h"

#include "dbaccess/dberror.h"
#include "repairdriver.h"
#include "scan.h"

namespace {

ScanResult resultOf(const AbnormalDatabaseModel &model)
{
    ScanResult result;
    result.header = model.header();
    result.rows.reserve(size_t(model.abnormalCount()));
    for (int row = 0; row < model.abnormalCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < AbnormalDatabaseModel::ColumnCount; ++column)
            cells.append(model.cell(row, column));
        result.rows.push_back(std::move(cells));
    }
    result.reportText = model.reportText();
    result.reportColour = model.reportColour();
    return result;
}

} // namespace

BackgroundRun::BackgroundRun(AppState &app, QObject *parent)
    : QObject(parent), m_app(app), m_runner(app)
{
    connect(&m_runner, &BackgroundRunner::failed, this, [this](const QString &description) {
        switch (m_kind) {
        case Kind::Scan:
            emit scanFailed(description);
            break;
        case Kind::Repair:
            emit repairFailed(description);
            break;
        case Kind::CheckDb:
            emit checkDbFailed(description);
            break;
        }
    });
    connect(&m_runner, &BackgroundRunner::cancelled, this, &BackgroundRun::cancelled);
    connect(&m_runner, &BackgroundRunner::finished, this, &BackgroundRun::finished);
}

void BackgroundRun::apply(const ScanResult &result, AbnormalDatabaseModel &model)
{
    model.setScanResult(result.header, result.rows);
    model.setReport(result.reportText, result.reportColour);
}

void BackgroundRun::startScan()
{
    m_kind = Kind::Scan;
    m_runner.start([this] {
        AbnormalDatabaseModel model;
        LoadAcc(m_app, model);
        ScanResult result;
        result.header = model.header();
        result.reportText = model.reportText();
        result.reportColour = model.reportColour();
        result.rows = model.takeRows();
        emit scanFinished(result);
    });
}

void BackgroundRun::startRepair(const AbnormalDatabaseModel &model)
{
    ScanResult snapshot = resultOf(model);
    m_kind = Kind::Repair;
    m_runner.start([this, snapshot = std::move(snapshot)] {
        AbnormalDatabaseModel copy;
        apply(snapshot, copy);
        RepairDriver driver(m_app);
        // The driver's signals are handled here, on the run's thread; they
        // go on to the owner of this object as queued signals.
        connect(
            &driver, &RepairDriver::progressStarted, &driver,
            [this](int maximum) { emit progressStarted(maximum); }, Qt::DirectConnection);
        connect(
            &driver, &RepairDriver::progressChanged, &driver,
            [this, &driver](int value) {
                emit progressChanged(value);
                if (m_runner.stopRequested())
                    driver.requestStop();
            },
            Qt::DirectConnection);
        connect(
            &driver, &RepairDriver::rowHandled, &driver,
            [this, &copy](int row, const QString &) {
                emit rowReported(row, copy.cell(row, AbnormalDatabaseModel::ColumnReport));
            },
            Qt::DirectConnection);
        driver.Repair(copy);
        QStringList rebuilt;
        QStringList movedFiles;
        for (const RowOutcome &outcome : driver.outcomes()) {
            if (!outcome.logRebuilt)
                continue;
            rebuilt << outcome.database;
            for (const MovedFile &file : outcome.movedFiles)
                movedFiles << outcome.database + QStringLiteral("：") + file.to;
        }
        if (!rebuilt.isEmpty())
            emit logsRebuilt(rebuilt, movedFiles);
        if (!driver.journalError().isEmpty())
            emit journalFailed(driver.journalError());
        emit repairFinished(copy.reportText(), copy.reportColour());
    });
}

void BackgroundRun::startCheckDb(const QStringList &databases)
{
    m_kind = Kind::CheckDb;
    m_runner.start([this, databases] {
        QList<CheckDbOutcome> outcomes;
        emit progressStarted(int(databases.size()));
        emit progressChanged(0);
        for (const QString &database : databases) {
            if (!m_app.MasterConn)
                throw DbError(QStringLiteral("连接未打开"));
            outcomes.append(RunCheckDb(database, *m_app.MasterConn));
            emit progressChanged(int(outcomes.size()));
            if (m_runner.stopRequested())
                break;
        }
        emit checkDbFinished(outcomes);
    });
}
