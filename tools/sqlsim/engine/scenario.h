#pragma once
// Reads a scenario file (see tools/sqlsim/README.md) into the server model
// and creates the database files it names under the data folder.

#include "servermodel.h"

namespace sqlsim {

// On failure returns false with a message that names the offending field,
// e.g. "databases[2].state: unknown state 'SUSPECTED'".
bool loadScenario(const QString &path, const QString &dataDir, ServerModel &model, QString *error);

} // namespace sqlsim
