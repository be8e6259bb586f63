#include "backgroundrun.h"

#include "dbaccess/dberror.h"
#include "repairdriver.h"
#include "scan.h"

#include <QThread>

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

QString describe(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const DbError &error) {
        return error.description();
    } catch (const std::exception &error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}

} // namespace

BackgroundRun::BackgroundRun(AppState &app, QObject *parent) : QObject(parent), m_app(app) {}

BackgroundRun::~BackgroundRun()
{
    if (m_thread) {
        m_stopRequested = true;
        m_thread->wait();
        delete m_thread;
    }
}

void BackgroundRun::apply(const ScanResult &result, AbnormalDatabaseModel &model)
{
    model.setScanResult(result.header, result.rows);
    model.setReport(result.reportText, result.reportColour);
}

void BackgroundRun::start(std::function<void()> work)
{
    Q_ASSERT(!m_thread);
    m_stopRequested = false;
    m_thread = QThread::create(std::move(work));
    connect(m_thread, &QThread::finished, this, [this] {
        m_thread->deleteLater();
        m_thread = nullptr;
        emit finished();
    });
    m_thread->start();
}

void BackgroundRun::startScan()
{
    start([this] {
        AbnormalDatabaseModel model;
        try {
            LoadAcc(m_app, model);
        } catch (...) {
            emit scanFailed(describe(std::current_exception()));
            return;
        }
        emit scanFinished(resultOf(model));
    });
}

void BackgroundRun::startRepair(const AbnormalDatabaseModel &model)
{
    ScanResult snapshot = resultOf(model);
    start([this, snapshot = std::move(snapshot)] {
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
                if (m_stopRequested)
                    driver.requestStop();
            },
            Qt::DirectConnection);
        connect(
            &driver, &RepairDriver::rowHandled, &driver,
            [this, &copy](int row, const QString &) {
                emit rowReported(row, copy.cell(row, AbnormalDatabaseModel::ColumnReport));
            },
            Qt::DirectConnection);
        try {
            driver.Repair(copy);
        } catch (...) {
            emit repairFailed(describe(std::current_exception()));
            return;
        }
        emit repairFinished(copy.reportText(), copy.reportColour());
    });
}
