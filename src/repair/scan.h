#pragma once
// The abnormal-database scan: picks the listing statement for the server
// generation and product family, runs it on MasterConn and fills the grid
// model, its count and the report line.

#include "abnormaldatabasemodel.h"
#include "session/appstate.h"

#include <QString>

// The listing statement for this server: by the server generation, the
// system databases present and whether ProductKind is empty. When
// ProductKind names a family but neither system database exists, the generic
// statement of the generation. Empty text when the generation is unknown.
// Throws DbError when a lookup fails.
QString ChooseScanStatement(const AppState &app);

// Runs the scan into the model. A family listing whose join fails on a
// collation conflict (468: the product's databases and master differ in
// collation) runs once more with COLLATE DATABASE_DEFAULT on both sides of
// the join. Throws DbError when a lookup or the listing
// fails, or when the server generation is unknown; the model is then left
// empty.
void LoadAcc(AppState &app, AbnormalDatabaseModel &model);
