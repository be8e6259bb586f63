#include "casenamesakes.h"

QString CaseNamesakesReport(const RepairActions &actions, const QStringList &paths)
{
    for (const QString &path : paths) {
        if (path.isEmpty())
            continue;
        const QStringList namesakes = actions.caseNamesakes(path);
        if (namesakes.size() > 1)
            return QStringLiteral("未修复：%1 指的文件不止一个，它们的名称仅大小写不同（%2），"
                                  "无法确定是哪一个；未改动任何文件和数据库")
                .arg(path, namesakes.join(QStringLiteral("、")));
    }
    return {};
}
