// Listing of the script folders and the statements of the catalogue.
#include "scriptcatalogue.h"

#include "dbaccess/dberror.h"
#include "dbaccess/queries.h"
#include "dbaccess/sqlnames.h"

#include <QFileInfo>
#include <QList>

namespace {

QString literal(const QString &text)
{
    return QLatin1Char('\'') + SqlLiteral(text) + QLatin1Char('\'');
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

QList<ScriptFile> GroupScripts(const FileSystem &files, const UpgradeSettings &settings,
                               const QString &group)
{
    const QString folder = GroupFolder(settings, group);
    QList<ScriptFile> scripts;
    for (const QString &name : files.entryNames(folder)) {
        const QFileInfo info(files.resolve(folder + name));
        if (!info.isFile())
            continue;
        scripts.append({group, name, info.lastModified()});
    }
    return scripts;
}

QStringList CatalogueStatements(const UpgradeSettings &settings, bool tableExists,
                                const QList<ScriptFile> &scripts)
{
    const QString &table = settings.TableName;
    QStringList statements;
    if (tableExists)
        statements.append(QStringLiteral("Drop Table ") + table);
    statements.append(
        QStringLiteral("select cast('0' as varchar(10)) as cFlag,cast('0' as varchar(10)) as "
                       "cType,cast('0' as varchar(100)) as cFile,cast('1900-01-01' as "
                       "smalldatetime) as cDate,cast('0' as varchar(100)) as cReport into ") +
        table + QStringLiteral(" where 1=0"));
    for (const ScriptFile &script : scripts) {
        // ISO 8601 with the "T" reads the same under every language and date
        // format of the server; the regional format does not.
        const QString modified = script.modified.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
        statements.append(QStringLiteral("insert into ") + table + QStringLiteral(" select ") +
                          literal(script.group) + QStringLiteral(" as cFlag,") +
                          literal(ScriptKind(script.name)) + QStringLiteral(" as cType,") +
                          literal(script.name) + QStringLiteral(" as cFile,") + literal(modified) +
                          QStringLiteral(" as cDate,'' as cReport"));
    }
    QString kinds = settings.KindList;
    kinds.replace(QLatin1String(","), QLatin1String("','"));
    statements.append(QStringLiteral("update ") + table +
                      QStringLiteral(" set cType='other' where cType not in ('") + kinds +
                      QStringLiteral("')"));
    return statements;
}

bool CatalogueTableExists(const UpgradeSettings &settings, Connection &tempdb)
{
    return !NullToStr(LookupValue(QStringLiteral("name"), QStringLiteral("sysobjects"),
                                  QStringLiteral("name=") + literal(settings.TableName), tempdb))
                .isEmpty();
}

QString ExtractScripts(const UpgradeSettings &settings, Connection &tempdb, const FileSystem &files)
{
    try {
        const bool exists = CatalogueTableExists(settings, tempdb);
        QList<ScriptFile> scripts;
        for (const QString &group : ScriptGroups())
            scripts += GroupScripts(files, settings, group);
        for (const QString &statement : CatalogueStatements(settings, exists, scripts))
            tempdb.execute(statement);
    } catch (const DbError &error) {
        return error.description().isEmpty() ? QStringLiteral("脚本提取失败") : error.description();
    }
    return {};
}
