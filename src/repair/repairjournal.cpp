#include "repairjournal.h"

#include "dbaccess/dberror.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {

QString oneLine(QString text)
{
    text.replace(QLatin1String("\r\n"), QStringLiteral(" / "));
    text.replace(QLatin1Char('\n'), QStringLiteral(" / "));
    text.replace(QLatin1Char('\r'), QStringLiteral(" / "));
    return text;
}

QString outcome(const QString &failure)
{
    return failure.isEmpty() ? QStringLiteral(" => 成功") : QStringLiteral(" => 失败：") + failure;
}

} // namespace

RepairJournal::RepairJournal(QString path, JournalFacts facts)
    : m_path(std::move(path)), m_facts(std::move(facts))
{
}

void RepairJournal::statement(const QString &sql, const QString &failure)
{
    change(QStringLiteral("执行 ") + sql + outcome(failure));
}

void RepairJournal::fileMove(const MovedFile &move, const QString &failure)
{
    change(QStringLiteral("移动文件 ") + move.from +
           (move.to.isEmpty() ? QString() : QStringLiteral(" -> ") + move.to) + outcome(failure));
}

void RepairJournal::fileMoveBack(const MovedFile &move, const QString &failure)
{
    change(QStringLiteral("移回文件 ") + move.to + QStringLiteral(" -> ") + move.from +
           outcome(failure));
}

void RepairJournal::report(const QString &database, const QString &report)
{
    m_database = database;
    line(QStringLiteral("报告 ") + report, false);
}

void RepairJournal::change(const QString &text)
{
    line(text, true);
}

void RepairJournal::line(const QString &text, bool isChange)
{
    if (m_path.isEmpty())
        return;
    QString entry = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")) +
                    QStringLiteral(" [") + m_database + QStringLiteral("] ") + oneLine(text);
    if (m_started) {
        write({entry});
        return;
    }
    m_heldBack.append(entry);
    if (!isChange)
        return;
    // The first change: the run's entry begins, with what was held back.
    const QString header =
        QStringLiteral("==== ") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
        QLatin1Char(' ') + m_facts.program + QLatin1Char(' ') + m_facts.version +
        QStringLiteral(" 服务器：") + m_facts.server + QStringLiteral(" 登录名：") + m_facts.login;
    m_started = true;
    write(QStringList{header} + m_heldBack);
    m_heldBack.clear();
}

void RepairJournal::write(const QStringList &lines)
{
    if (!m_error.isEmpty())
        return;
    QFile &file = m_file;
    if (!file.isOpen()) {
        file.setFileName(m_path);
        if (!QDir().mkpath(QFileInfo(m_path).absolutePath()) ||
            !file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            m_error = QStringLiteral("无法写入修复日志 %1：%2").arg(m_path, file.errorString());
            return;
        }
    }
    QByteArray bytes;
    for (QString text : lines) {
        // A password of a few characters would blank out ordinary words
        // ("sa"); those can only come from the tool's own texts, which never
        // hold the password.
        if (m_facts.password.size() >= 4)
            text.replace(m_facts.password, QStringLiteral("******"));
        bytes += text.toUtf8() + '\n';
    }
    if (file.write(bytes) != bytes.size() || !file.flush())
        m_error = QStringLiteral("无法写入修复日志 %1：%2").arg(m_path, file.errorString());
}

JournaledRepairActions::JournaledRepairActions(RepairActions &inner, RepairJournal &journal)
    : m_inner(inner), m_journal(journal)
{
}

void JournaledRepairActions::execute(const QString &sql)
{
    try {
        m_inner.execute(sql);
    } catch (const std::exception &error) {
        m_journal.statement(sql, describe(error));
        throw;
    }
    m_journal.statement(sql, {});
}

DbValue JournaledRepairActions::queryValue(const QString &field, const QString &sql)
{
    return m_inner.queryValue(field, sql);
}

RecordSet JournaledRepairActions::query(const QString &sql)
{
    return m_inner.query(sql);
}

bool JournaledRepairActions::pathExists(const QString &path) const
{
    return m_inner.pathExists(path);
}

QStringList JournaledRepairActions::caseNamesakes(const QString &path) const
{
    return m_inner.caseNamesakes(path);
}

bool JournaledRepairActions::isRegularFile(const QString &path) const
{
    return m_inner.isRegularFile(path);
}

QString JournaledRepairActions::resolve(const QString &path) const
{
    return m_inner.resolve(path);
}

QString JournaledRepairActions::moveAside(const QString &path, MovedFile &moved)
{
    const QString failure = m_inner.moveAside(path, moved);
    m_journal.fileMove(failure.isEmpty() ? moved : MovedFile{m_inner.resolve(path), {}}, failure);
    return failure;
}

QString JournaledRepairActions::moveBack(const MovedFile &moved)
{
    const QString failure = m_inner.moveBack(moved);
    m_journal.fileMoveBack(moved, failure);
    return failure;
}
