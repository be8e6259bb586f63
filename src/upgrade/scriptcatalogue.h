#pragma once
// The catalogue of the product's upgrade scripts: every script file found in
// the group folders below the script folder becomes a row of a table in
// Tempdb, with its group, kind, name and modification time.

#include "dbaccess/connection.h"
#include "platform/filesystem.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtContainerFwd>

// Where the scripts of product version 8.520 lie and what the catalogue is
// called.
struct UpgradeSettings
{
    QString ScriptFolder = QStringLiteral("C:\\Z5OZIZ\\Admin\\sqlfile8520");
    QString TableName = QStringLiteral("UpdateTable");
    QString KindList = QStringLiteral("str,view,pro,vp,hold,data,rpt,other");
};

// The group folders, in the order they are catalogued (there is no G).
QStringList ScriptGroups();

// The folder of a group's scripts: script folder\group\ZADudo\.
QString GroupFolder(const UpgradeSettings &settings, const QString &group);

// The kind of a script from its name: for "data_<kind>_…" the part between
// the first two "_" as written (data_pro_0001.sql gives pro), otherwise
// "Other".
QString ScriptKind(const QString &fileName);

// The kind a script is catalogued with: its ScriptKind when that is in the
// kind list in any letter case, otherwise "other", as the closing update
// would make it; so a kind too long for its column cannot fail the insert.
QString CatalogueKind(const UpgradeSettings &settings, const QString &fileName);

struct ScriptFile
{
    QString group;
    QString name;
    QDateTime modified;
};

// The ordinary files of a group's folder in name order, hidden and system
// files left out, as Windows' directory search leaves them out; none when
// the folder does not exist. A link that leads out of a mapped drive is no
// file.
QList<ScriptFile> GroupScripts(const FileSystem &files, const UpgradeSettings &settings,
                               const QString &group);

// The table the new catalogue is built in before it takes the old one's
// place: the catalogue's name + "_new".
QString StagingTableName(const UpgradeSettings &settings);

// Which of the catalogue and the staging table Tempdb holds now.
struct CatalogueState
{
    bool table = false;
    bool staging = false;
};
// Throws DbError.
CatalogueState ReadCatalogueState(const UpgradeSettings &settings, Connection &tempdb);

// The statements that rebuild the catalogue, whole or not at all. build
// drops a staging table an earlier failed run left, creates it empty, puts
// in one row per script file of every group and marks unknown kinds 'other';
// swap, one batch sent only when all of build ran, drops the old catalogue
// and renames the staging table to it. Names go in as quoted literals, the
// time as an ISO date-time.
struct CataloguePlan
{
    QStringList build;
    QString swap;

    QStringList statements() const { return build + QStringList{swap}; }
};
CataloguePlan PlanCatalogue(const UpgradeSettings &settings, const CatalogueState &state,
                            const QList<ScriptFile> &scripts);

// Lists every group's scripts and rebuilds the catalogue over the Tempdb
// connection. Empty text when it was rebuilt; otherwise the description of
// the failure that stopped it, and the earlier catalogue is still there as
// it was (only a failure of the swap itself, after the old table was
// dropped, leaves the new list in the staging table instead, and says so).
QString ExtractScripts(const UpgradeSettings &settings, Connection &tempdb,
                       const FileSystem &files);
