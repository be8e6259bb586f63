// Case-insensitive path resolution and file creation for database files.
#include "diskfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace sqlsim {

namespace {

QString normalised(const QString &path)
{
    QString result = path;
    result.replace(u'\\', u'/');
    return result;
}

} // namespace

QString resolveCaseInsensitive(const QString &path)
{
    const QString wanted = normalised(path);
    if (wanted.isEmpty() || !wanted.startsWith(u'/'))
        return {};
    if (QFileInfo::exists(wanted))
        return wanted;
    const QStringList parts = wanted.split(u'/', Qt::SkipEmptyParts);
    QString current = QStringLiteral("/");
    for (const QString &part : parts) {
        const QString direct =
            current + (current.endsWith(u'/') ? QString() : QStringLiteral("/")) + part;
        if (QFileInfo::exists(direct)) {
            current = direct;
            continue;
        }
        const QStringList entries = QDir(current).entryList(QDir::AllEntries | QDir::Hidden |
                                                            QDir::System | QDir::NoDotAndDotDot);
        QString match;
        for (const QString &entry : entries) {
            if (entry.compare(part, Qt::CaseInsensitive) == 0) {
                match = entry;
                break;
            }
        }
        if (match.isEmpty())
            return {};
        current = current + (current.endsWith(u'/') ? QString() : QStringLiteral("/")) + match;
    }
    return current;
}

QString parentOf(const QString &path)
{
    const QString normal = normalised(path);
    const qsizetype slash = normal.lastIndexOf(u'/');
    if (slash < 0)
        return {};
    return slash == 0 ? QStringLiteral("/") : normal.left(slash);
}

QString fileNameOf(const QString &path)
{
    const QString normal = normalised(path);
    return normal.mid(normal.lastIndexOf(u'/') + 1);
}

bool createEmptyFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    file.close();
    return true;
}

} // namespace sqlsim
