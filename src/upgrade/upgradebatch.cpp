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

QString RecordBatchCheckedStatement(const QString &batch)
{
    return RecordBatchStatement(batch) +
           QStringLiteral("\r\nselect @@ROWCOUNT as nRows,db_name() as cDatabase");
}

QString NoScriptsFailure(const QString &batch)
{
    return QStringLiteral("批次%1没有可执行的升级脚本").arg(batch);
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
        // A mistyped version or batch finds no rows; recording it would
        // mark the account as upgraded and the real batch would never run.
        if (steps.empty())
            throw DbError(NoScriptsFailure(batch));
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
        // The record counts only when the update changed exactly the one
        // account information row; the count is read in the same batch.
        const RecordSet result = account->query(RecordBatchCheckedStatement(batch));
        if (result.rowCount() == 0)
            throw DbError(
                QStringLiteral("账套数据库没有报告记录批次%1改动的行数，批次的记录未能确认")
                    .arg(batch));
        const qint64 changed = NullToStr(result.value(0, QStringLiteral("nRows"))).toLongLong();
        const QString database = NullToStr(result.value(0, QStringLiteral("cDatabase")));
        if (changed == 0)
            throw DbError(QStringLiteral("账套数据库%1中没有账套信息行（accinformation："
                                         "csysid='AA'，cID='100'），批次%2未记录")
                              .arg(database, batch));
        if (changed != 1)
            throw DbError(QStringLiteral("账套数据库%1中账套信息行（accinformation："
                                         "csysid='AA'，cID='100'）有%2行，应只有一行；"
                                         "批次%3已写入其中每一行，请核对")
                              .arg(database, QString::number(changed), batch));
    } catch (const DbError &error) {
        if (!error.description().isEmpty())
            m_app.LastError = error.description();
        return false;
    }
    return true;
}
