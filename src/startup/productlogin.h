#pragma once
// The product login step of start-up: log in through the accounting
// product's own login as system administrator and take the SQL Server
// credentials it hands out.

#include "session/appstate.h"

#include <QString>

// Creates the unopened AccountConn, then runs Regedit of the process-wide
// clsRXLogin in administrator mode. True when the product delivered a
// server: ServerName, LoginName and LoginPassword then hold its credentials.
// A login that succeeded without a server shows its error message through
// app.Messages and counts as failed; any other failure is silent. An error
// raised on the way leaves its description in error. The login shows its
// own messages through app.Messages unless it was given a box of its own.
bool ProductLogin(AppState &app, QString &error);
