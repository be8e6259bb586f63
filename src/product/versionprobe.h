#pragma once
// The version probe: which edition of the accounting product is installed,
// read from the version records the product keeps in its system database or,
// failing those, in its newest account database, and named through the
// Product table of the configuration database; and where the product is
// installed, from the registry location that table gives for the edition.

#include "session/appstate.h"

#include <QString>

struct ProductVersionRecord
{
    QString version;
    QString batch;
};
// The version and batch the product's records give. False, with the failure
// in LastError, when they could not be read. May open AccountConn to the
// newest account database that opens.
bool ReadProductVersion(AppState &app, ProductVersionRecord &record);

// The edition display name, or empty text when none is found. LastError is
// cleared first and holds the failure that ended the probe, if any.
QString ProbeProductEdition(AppState &app);

// The installation folder of the probed edition from the registry; empty
// when the edition, its registry location or the value is not found. The
// probe's result goes into edition when asked for.
QString ProductInstallFolder(AppState &app, QString *edition = nullptr);

// The two commands of the function test window: each runs the probe, stores
// its result in ProductKind and gives the text for the result box, the
// button's caption, ":" and the value.
QString VersionCommandText(AppState &app);     // cmdVersion "青禾版本"
QString InstallPathCommandText(AppState &app); // cmdSoftInstPath "安装路径"
