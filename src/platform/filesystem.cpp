#include "filesystem.h"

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
