#pragma once
// Runs parsed statements against the server model: queries over user tables
// and the catalogue, data changes, and the administrative commands
// (sp_configure, RECONFIGURE, sp_dboption, DBCC REBUILD_LOG, ALTER DATABASE).

#include "ast.h"
#include "engine.h"
#include "messages.h"
#include "servermodel.h"

#include <QHash>
#include <QSet>

namespace sqlsim {

// Connections known to the engine, for single-user checks and for
// ROLLBACK IMMEDIATE, which ends the other connections of a database.
struct SessionRegistry
{
    QHash<int, QString> databaseOf; // spid -> nameKey of its current database
    QSet<int> killed;
};

class Executor
{
public:
    Executor(ServerModel &model, SessionRegistry &sessions);

    StatementResult run(Session &session, Statement &statement);

    // The error that opening `database` for `session` raises, or none.
    std::optional<Message> openError(const Session &session, const Database &database) const;

    MessageContext messageContext() const { return {m_model.major, m_model.chinese}; }
    Message message(int number, const QStringList &args = {}) const;

private:
    struct Impl;
    ServerModel &m_model;
    SessionRegistry &m_sessions;
};

} // namespace sqlsim
