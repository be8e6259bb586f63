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

struct ScriptFile
{
    QString group;
    QString name;
    QDateTime modified;
};

// The ordinary files of a group's folder in name order; none when the folder
// does not exist.
QList<ScriptFile> GroupScripts(const FileSystem &files, const UpgradeSettings &settings,
                               const QString &group);

// The statements that rebuild the catalogue, in order: the drop of the old
// table when there is one, the creation of the empty table, one insert per
// script file of every group, and the update that marks unknown kinds
// 'other'. Names go in as quoted literals, the time as an ISO date-time.
QStringList CatalogueStatements(const UpgradeSettings &settings, bool tableExists,
                                const QList<ScriptFile> &scripts);

// Whether the catalogue table exists in Tempdb now. Throws DbError.
bool CatalogueTableExists(const UpgradeSettings &settings, Connection &tempdb);

// Lists every group's scripts and rebuilds the catalogue over the Tempdb
// connection. Empty text when it was rebuilt; otherwise the description of
// the failure that stopped it.
QString ExtractScripts(const UpgradeSettings &settings, Connection &tempdb,
                       const FileSystem &files);
