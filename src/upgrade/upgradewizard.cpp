// The commands of the upgrade wizard.
#include "upgradewizard.h"

#include "session/operatormessages.h"

UpgradeWizard::UpgradeWizard(AppState &app, UpgradeSettings settings, QObject *parent)
    : QObject(parent), m_app(app), m_settings(settings), m_runner(app, std::move(settings))
{
}

bool UpgradeWizard::Extract()
{
    QString failure;
    if (!m_app.TempdbConn)
        failure = QStringLiteral("没有打开的 Tempdb 连接");
    else
        failure = ExtractScripts(m_settings, *m_app.TempdbConn, *m_app.Files);
    if (!failure.isEmpty()) {
        m_app.Messages->ShowMsg(MessageKind::Error, failure);
        return false;
    }
    m_app.Messages->ShowMsg(MessageKind::Warning, QStringLiteral("脚本提取完毕"));
    return true;
}

bool UpgradeWizard::RunBatchJ()
{
    return RunBatch(QStringLiteral("8.520"), QStringLiteral("J"), 1, false);
}

bool UpgradeWizard::RunBatchK()
{
    return RunBatch(QStringLiteral("8.520"), QStringLiteral("K"), 1, true);
}

bool UpgradeWizard::RunBatch(const QString &version, const QString &batch, int userData,
                             bool announceSuccess)
{
    m_app.LastError.clear();
    if (!m_runner.UpdateBatch(version, batch, m_app.AccountConn.get(), userData)) {
        const QString text = m_app.LastError.isEmpty() ? QStringLiteral("批次%1升级失败").arg(batch)
                                                       : m_app.LastError;
        m_app.Messages->ShowMsg(MessageKind::Error, text);
        return false;
    }
    if (announceSuccess)
        m_app.Messages->ShowMsg(MessageKind::Warning, QStringLiteral("升级完毕"));
    return true;
}
