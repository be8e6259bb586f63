#pragma once
// Shared set-up of the upgrade tests: a server whose product system database
// holds an upgrade list and whose account database holds the account
// information rows, and script folders below a folder mapped to drive C.

#include "repairfixture.h"
#include "scriptedmessages.h"

#include <QDateTime>
#include <QTemporaryDir>

namespace upgradetest {

using repairtest::database;

QJsonObject column(const QString &name, const QString &type = QStringLiteral("nvarchar(60)"));
QJsonObject table(const QString &name, const QJsonArray &columns, const QJsonArray &rows);

// The upgrade list: (cVer, iIsUserData, cbatch, iNo, cFileShow, cFileName,
// cType). Batch K of 8.520 with user data runs k1 then k2 (listed out of
// order); J runs j1, j2 (fails), j3; D names a file that is not there; E has
// no rows.
QJsonArray upgradeRows();
// A 2005 server with the upgrade list in ZOZoriru and the account database
// ZADUDO_001_2009 at version 8.52.
QByteArray upgradeScenario();

// The upgrade server as the upgrade wizard finds it: started on
// upgradeScenario(), the product system database and the account database
// open, drive C mapped to a folder of its own, and the messages going to a
// scripted box.
class UpgradeServer : public repairtest::SimulatedServer
{
public:
    // False (see error()) when the server did not start or a database did
    // not open.
    bool start(const QByteArray &scenario = upgradeScenario());
    // The folder drive C maps to, or a path below it.
    QString driveC(const QString &relative = {}) const;
    // The batch the account database records as the last one run.
    QString recordedBatch();

    std::shared_ptr<ScriptedMessages> messages = std::make_shared<ScriptedMessages>();

private:
    QTemporaryDir m_driveC;
};

// Writes the file, making its folders, with the given modification time.
bool writeFile(const QString &path, const QByteArray &bytes, const QDateTime &modified = {});

// The scripts of batches J and K below root/Z5OZIZ/Admin/sqlfile8520, the
// folder names in other letter case than the program writes them.
bool writeBatchScripts(const QString &root);

} // namespace upgradetest
