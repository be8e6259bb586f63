// Listing of the script folders and the statements of the catalogue.
#include "scriptcatalogue.h"

#include "dbaccess/dberror.h"
#include "dbaccess/queries.h"
#include "dbaccess/sqlnames.h"
#include "platform/localfilesystem.h"

#include <QFileInfo>
#include <QList>

namespace {

QString literal(const QString &text)
{
    return QLatin1Char('\'') + SqlLiteral(text) + QLatin1Char('\'');
}

bool tempdbTableExists(const QString &name, Connection &tempdb)
{
    return !NullToStr(LookupValue(QStringLiteral("name"), QStringLiteral("sysobjects"),
                                  QStringLiteral("name=") + literal(name), tempdb))
                .isEmpty();
}

QString describe(const DbError &error)
{
    return error.description().isEmpty() ? QStringLiteral("脚本提取失败") : error.description();
}

} // namespace

QStringList ScriptGroups()
{
    return {QStringLiteral("Main"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
            QStringLiteral("D"),    QStringLiteral("E"), QStringLiteral("F"), QStringLiteral("H"),
            QStringLiteral("I"),    QStringLiteral("J"), QStringLiteral("K")};
}

QString GroupFolder(const UpgradeSettings &settings, const QString &group)
{
    QString folder = settings.ScriptFolder + u'\\' + group + u'\\' + QStringLiteral("ZADudo");
    if (!folder.endsWith(u'\\'))
        folder += u'\\';
    return folder;
}

QString ScriptKind(const QString &fileName)
{
    if (!fileName.toLower().startsWith(QLatin1String("data_")))
        return QStringLiteral("Other");
    const QString rest = fileName.mid(5);
    const qsizetype underscore = rest.indexOf(u'_');
    if (underscore < 0)
        return QStringLiteral("Other");
    return rest.left(underscore);
}

QString CatalogueKind(const UpgradeSettings &settings, const QString &fileName)
{
    const QString kind = ScriptKind(fileName);
    const QStringList known = settings.KindList.split(u',');
    return known.contains(kind, Qt::CaseInsensitive) ? kind : QStringLiteral("other");
}

QList<ScriptFile> GroupScripts(const FileSystem &files, const UpgradeSettings &settings,
                               const QString &group)
{
    const QString folder = GroupFolder(settings, group);
    QList<ScriptFile> scripts;
    for (const QString &name : files.entryNames(folder)) {
        // pathExists holds a link that leads out of a mapped drive to be
        // nothing, so its target is neither read nor catalogued.
        if (!files.pathExists(folder + name))
            continue;
        const QString local = files.resolve(folder + name);
        const QFileInfo info(local);
        if (!info.isFile() || HiddenOrSystemFile(local))
            continue;
        scripts.append({group, name, info.lastModified()});
    }
    return scripts;
}

QString StagingTableName(const UpgradeSettings &settings)
{
    return settings.TableName + QStringLiteral("_new");
}

CatalogueState ReadCatalogueState(const UpgradeSettings &settings, Connection &tempdb)
{
    return {tempdbTableExists(settings.TableName, tempdb),
            tempdbTableExists(StagingTableName(settings), tempdb)};
}

CataloguePlan PlanCatalogue(const UpgradeSettings &settings, const CatalogueState &state,
                            const QList<ScriptFile> &scripts)
{
    const QString staging = StagingTableName(settings);
    CataloguePlan plan;
    if (state.staging)
        plan.build.append(QStringLiteral("Drop Table ") + staging);
    plan.build.append(
        QStringLiteral("select cast('0' as varchar(10)) as cFlag,cast('0' as varchar(10)) as "
                       "cType,cast('0' as varchar(100)) as cFile,cast('1900-01-01' as "
                       "smalldatetime) as cDate,cast('0' as varchar(100)) as cReport into ") +
        staging + QStringLiteral(" where 1=0"));
    for (const ScriptFile &script : scripts) {
        // ISO 8601 with the "T" reads the same under every language and date
        // format of the server; the regional format does not.
        const QString modified = script.modified.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
        plan.build.append(QStringLiteral("insert into ") + staging + QStringLiteral(" select ") +
                          literal(script.group) + QStringLiteral(" as cFlag,") +
                          literal(CatalogueKind(settings, script.name)) +
                          QStringLiteral(" as cType,") + literal(script.name) +
                          QStringLiteral(" as cFile,") + literal(modified) +
                          QStringLiteral(" as cDate,'' as cReport"));
    }
    // Kinds in the list but in another letter case stay as written under a
    // case-insensitive collation of Tempdb and become 'other' under a
    // case-sensitive one.
    QString kinds = settings.KindList;
    kinds.replace(QLatin1String(","), QLatin1String("','"));
    plan.build.append(QStringLiteral("update ") + staging +
                      QStringLiteral(" set cType='other' where cType not in ('") + kinds +
                      QStringLiteral("')"));
    // One batch, so that the old table is not left dropped while the
    // client waits between two requests.
    if (state.table)
        plan.swap = QStringLiteral("Drop Table ") + settings.TableName + QStringLiteral("\r\n");
    plan.swap += QStringLiteral("exec sp_rename ") + literal(staging) + QLatin1Char(',') +
                 literal(settings.TableName);
    return plan;
}

QString ExtractScripts(const UpgradeSettings &settings, Connection &tempdb, const FileSystem &files)
{
    const QString staging = StagingTableName(settings);
    const auto dropStaging = [&] {
        try {
            tempdb.execute(QStringLiteral("Drop Table ") + staging);
        } catch (const DbError &) {
            // Left for the next extraction, which drops it first.
        }
    };

    CataloguePlan plan;
    try {
        QList<ScriptFile> scripts;
        for (const QString &group : ScriptGroups())
            scripts += GroupScripts(files, settings, group);
        plan = PlanCatalogue(settings, ReadCatalogueState(settings, tempdb), scripts);
    } catch (const DbError &error) {
        return describe(error);
    }

    // The new list is built beside the old catalogue, which stays as it was
    // until every row is in.
    try {
        for (const QString &statement : plan.build)
            tempdb.execute(statement);
    } catch (const DbError &error) {
        dropStaging();
        return describe(error);
    }

    try {
        tempdb.execute(plan.swap);
    } catch (const DbError &error) {
        // What is left is read from the server, not guessed from the error:
        // with the old catalogue still there the new list goes; without it
        // the new list is the only one and stays.
        QString failure = describe(error);
        try {
            const CatalogueState state = ReadCatalogueState(settings, tempdb);
            if (state.table && state.staging)
                dropStaging();
            else if (state.staging)
                failure += QStringLiteral("\n原脚本目录已删除，新的脚本目录保留在 %1").arg(staging);
        } catch (const DbError &) {
        }
        return failure;
    }
    return {};
}
