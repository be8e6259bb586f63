#pragma once
// The process-wide values that start-up fills once and every later step is
// handed: credentials, the last failure text, the server and product facts,
// and the shared connections.

#include "dbaccess/connection.h"
#include "dbaccess/serverversion.h"
#include "dbaccess/sqlconn.h"
#include "platform/filesystem.h"
#include "platform/registry.h"
#include "session/operatormessages.h"

#include <QString>
#include <memory>

struct AppState : SqlSession
{
    QString ServerVersion;
    // Which statements the scan and the repairs send, decided with
    // ServerVersion from the server's major version.
    ServerGeneration Generation = ServerGeneration::Unknown;
    QString ProductKind;
    QString SystemDB;

    std::shared_ptr<Connection> TempdbConn;
    std::shared_ptr<Connection> MasterConn;
    std::shared_ptr<Connection> ConfigConn;
    std::shared_ptr<Connection> SystemConn;
    std::shared_ptr<Connection> AccountConn; // created unopened at start-up

    // The local file system the log rebuild works on; tests put in one that
    // refuses deletions.
    std::shared_ptr<FileSystem> Files = defaultFileSystem();
    // The read-only registry the product integration consults; empty in the
    // program on this platform.
    std::shared_ptr<const Registry> LocalRegistry = defaultRegistry();
    // Where core procedures show their messages to the operator; the desktop
    // program puts its message box here.
    std::shared_ptr<OperatorMessages> Messages = std::make_shared<StandardErrorMessages>();
};
