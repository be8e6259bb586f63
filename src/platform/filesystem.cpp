#include "filesystem.h"

#include <QDateTime>
#include <QSet>

QString CaseNamesakesRefusal(const FileSystem &files, const QString &path)
{
    const QStringList namesakes = files.caseNamesakes(path);
    if (namesakes.size() < 2)
        return {};
    return FileErrors::CaseNamesakes.toString() + QStringLiteral("：") +
           namesakes.join(QStringLiteral("、"));
}

bool PathExists(const QString &path)
{
    return defaultFileSystem()->pathExists(path);
}

QString AsideFileName(const QString &fileName, const QDateTime &when, const QStringList &taken)
{
    QSet<QString> upperTaken;
    for (const QString &name : taken)
        upperTaken.insert(name.toUpper());
    const QString stem = fileName + u'.' + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString candidate = stem + QStringLiteral(".old");
    for (int number = 2; upperTaken.contains(candidate.toUpper()); ++number)
        candidate = stem + QStringLiteral("-%1.old").arg(number);
    return candidate;
}
