// The batch runner of the upgrade wizard.
#include "upgradebatch.h"

#include "dbaccess/dberror.h"
#include "dbaccess/queries.h"
#include "dbaccess/sqlnames.h"
#include "dbaccess/sqlscript.h"

QString UpgradeListStatement(const QString &version, const QString &batch, int userData)
{
    return QStringLiteral("select * from UA_Upgrade where cVer='") + SqlLiteral(version) +
           QStringLiteral("' and iIsUserData=") + QString::number(userData) +
           QStringLiteral("  and cbatch='") + SqlLiteral(batch) + QStringLiteral("'  ORDER BY iNo");
}

QString RecordBatchStatement(const QString &batch)
{
    // A national literal: a batch name with Chinese characters reaches a
    // server of a non-Chinese collation whole.
    return QStringLiteral("update accinformation set ccaption=N'") + SqlLiteral(batch) +
           QStringLiteral("' where csysid='AA' and cID='100'");
}

QString BatchFolder(const UpgradeSettings &settings, const QString &batch)
{
    return settings.ScriptFolder + u'\\' + batch + QStringLiteral("\\ZADudo\\");
}

std::vector<UpgradeStep> ReadUpgradeList(Connection &system, const QString &version,
                                         const QString &batch, int userData)
{
    const RecordSet rows = system.query(UpgradeListStatement(version, batch, userData));
    std::vector<UpgradeStep> steps;
    for (int row = 0; row < rows.rowCount(); ++row) {
        steps.push_back({NullToStr(rows.value(row, QStringLiteral("cFileShow"))),
                         NullToStr(rows.value(row, QStringLiteral("cFileName"))) +
                             QLatin1Char('.') +
                             NullToStr(rows.value(row, QStringLiteral("cType")))});
    }
    return steps;
}

UpgradeBatchRunner::UpgradeBatchRunner(AppState &app, UpgradeSettings settings, QObject *parent)
    : QObject(parent), m_app(app), m_settings(std::move(settings))
{
}

bool UpgradeBatchRunner::UpdateBatch(const QString &version, const QString &batch,
                                     Connection *account, int userData)
{
    m_failures.clear();
    try {
        if (!m_app.SystemConn)
            throw DbError(QStringLiteral("没有打开的系统数据库连接"));
        const std::vector<UpgradeStep> steps =
            ReadUpgradeList(*m_app.SystemConn, version, batch, userData);
        const QString folder = BatchFolder(m_settings, batch);
        emit batchStarted(int(steps.size()));
        for (size_t index = 0; index < steps.size(); ++index) {
            const UpgradeStep &step = steps[index];
            emit stepStarted(int(index), step.show);
            const QString failure =
                account ? RunSQLScript(step.fileName, folder, *account, *m_app.Files)
                        : QStringLiteral("账套数据库未连接");
            if (!failure.isEmpty())
                m_failures.append({step.fileName, failure});
            emit stepFinished(int(index), failure);
        }
        if (!m_failures.isEmpty()) {
            // An upgrade that did not happen whole is not recorded as done.
            QStringList lines{QStringLiteral("以下升级脚本执行失败，批次%1未记录：").arg(batch)};
            for (const auto &[file, failure] : m_failures)
                lines.append(file + QStringLiteral("：") + failure);
            m_app.LastError = lines.join(QLatin1Char('\n'));
            return false;
        }
        if (!account)
            throw DbError(QStringLiteral("账套数据库未连接"));
        account->execute(RecordBatchStatement(batch));
    } catch (const DbError &error) {
        if (!error.description().isEmpty())
            m_app.LastError = error.description();
        return false;
    }
    return true;
}
