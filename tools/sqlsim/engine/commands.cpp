// Administrative commands: sp_configure, RECONFIGURE, sp_dboption,
// DBCC REBUILD_LOG and ALTER DATABASE, with the states they need and the
// files they create.
#include "executorimpl.h"

#include "diskfiles.h"

#include <QFileInfo>

namespace sqlsim {

namespace {

struct ConfigOption
{
    QString name;
    int number;
    int minimum;
    int maximum;
};

} // namespace

QString Executor::Impl::textArgument(Statement &statement, size_t index)
{
    if (index >= statement.args.size())
        return {};
    Evaluator evaluator(model, session, self);
    bind(*statement.args[index], {});
    const Value value = evaluator.evaluate(*statement.args[index], {});
    return value.isNull() ? QString() : toText(value);
}

StatementResult Executor::Impl::procedure(Statement &statement)
{
    const QString name = statement.name.toLower();
    if (name == u"sp_configure")
        return spConfigure(statement);
    // sp_dboption is gone from SQL Server 2012 on.
    if (name == u"sp_dboption" && model.major < 11)
        return spDboption(statement);
    if (name == u"sp_renamedb") {
        // sp_renamedb 'old', 'new': another administrator renaming a
        // database behind the tool's back.
        const QString from = withoutTrailingBlanks(textArgument(statement, 0));
        const QString to = withoutTrailingBlanks(textArgument(statement, 1));
        Database *database = model.find(from);
        if (!database || database->system || to.isEmpty())
            raise(15010, {from});
        if (model.find(to))
            raise(15010, {to});
        model.byName.remove(nameKey(database->name));
        database->name = to;
        model.byName.insert(nameKey(to), database);
        return {};
    }
    if (name == u"sp_rename")
        return spRename(statement);
    if (name == u"sp_executesql") {
        // Handled by the engine, which parses and runs the inner batch.
        raise(2812, {statement.name});
    }
    if (name.startsWith(u"sp_datatype_info")) {
        ResultSet types;
        types.columns = {{QStringLiteral("TYPE_NAME"), Column::Type::NVarChar, 128},
                         {QStringLiteral("DATA_TYPE"), Column::Type::Int, 0}};
        types.rows.push_back({Value::fromText(QStringLiteral("nvarchar")), Value::fromInt(-9)});
        StatementResult out;
        out.resultSet = std::move(types);
        out.rowCount = 1;
        return out;
    }
    raise(2812, {statement.name});
}

StatementResult Executor::Impl::spRename(Statement &statement)
{
    // sp_rename 'table', 'new name': user tables of the current database
    // only; the old name may carry its owner ("dbo.x").
    QString from = withoutTrailingBlanks(textArgument(statement, 0));
    const QString to = withoutTrailingBlanks(textArgument(statement, 1));
    const qsizetype dot = from.lastIndexOf(u'.');
    if (dot >= 0)
        from = from.mid(dot + 1);
    Database *database = model.find(session.database);
    if (!database)
        raise(911, {session.database});
    checkOpen(*database);
    const auto it = database->tables.find(nameKey(from));
    if (from.isEmpty() || it == database->tables.end())
        raise(15248, {QStringLiteral("(null)")});
    if (to.isEmpty() || database->tables.count(nameKey(to)) || isCatalogueView(to.toLower(), false))
        raise(15335, {to, QStringLiteral("object")});
    checkWritable(*database);
    std::shared_ptr<Table> table = it->second;
    database->tables.erase(it);
    table->name = to;
    database->tables.emplace(nameKey(to), table);
    StatementResult out;
    out.messages.push_back(self.message(15477));
    return out;
}

StatementResult Executor::Impl::spConfigure(Statement &statement)
{
    static const ConfigOption allowUpdates{QStringLiteral("allow updates"), 102, 0, 1};
    StatementResult out;
    auto listing = [&](const std::vector<const ConfigOption *> &options) {
        ResultSet rows;
        rows.columns = {{QStringLiteral("name"), Column::Type::NVarChar, 35},
                        {QStringLiteral("minimum"), Column::Type::Int, 0},
                        {QStringLiteral("maximum"), Column::Type::Int, 0},
                        {QStringLiteral("config_value"), Column::Type::Int, 0},
                        {QStringLiteral("run_value"), Column::Type::Int, 0}};
        for (const ConfigOption *option : options) {
            rows.rows.push_back({Value::fromText(option->name), Value::fromInt(option->minimum),
                                 Value::fromInt(option->maximum),
                                 Value::fromInt(model.allowUpdatesConfigured),
                                 Value::fromInt(model.allowUpdatesRunning)});
        }
        out.rowCount = qint64(rows.rows.size());
        out.resultSet = std::move(rows);
    };
    if (statement.args.empty()) {
        listing({&allowUpdates});
        return out;
    }
    const QString option = textArgument(statement, 0);
    // sp_configure accepts any unique part of an option name.
    if (option.isEmpty() ||
        !allowUpdates.name.contains(withoutTrailingBlanks(option), Qt::CaseInsensitive))
        raise(15123, {option});
    if (statement.args.size() == 1) {
        listing({&allowUpdates});
        return out;
    }
    if (!sysadmin())
        raise(15247);
    Evaluator evaluator(model, session, self);
    bind(*statement.args[1], {});
    const Value value = toInteger(evaluator.evaluate(*statement.args[1], {}), self);
    if (value.isNull() || value.integer < allowUpdates.minimum ||
        value.integer > allowUpdates.maximum)
        raise(15129, {QString::number(value.integer), allowUpdates.name});
    const int previous = model.allowUpdatesConfigured;
    model.allowUpdatesConfigured = int(value.integer);
    out.messages.push_back(self.message(
        15457, {allowUpdates.name, QString::number(previous), QString::number(value.integer)}));
    return out;
}

StatementResult Executor::Impl::reconfigure(Statement &statement)
{
    if (!sysadmin())
        raise(15247);
    if (model.allowUpdatesConfigured != 0 && !statement.withOverride)
        raise(5808);
    model.allowUpdatesRunning = model.allowUpdatesConfigured;
    return {};
}

StatementResult Executor::Impl::spDboption(Statement &statement)
{
    StatementResult out;
    const QString databaseName = textArgument(statement, 0);
    Database *database = model.find(databaseName);
    if (!database)
        raise(15010, {databaseName});
    if (statement.args.size() < 3)
        raise(15011, {textArgument(statement, 1)});
    const QString option = textArgument(statement, 1).trimmed().toLower();
    const QString setting = textArgument(statement, 2).trimmed().toLower();
    bool on;
    if (setting == u"true" || setting == u"on")
        on = true;
    else if (setting == u"false" || setting == u"off")
        on = false;
    else
        raise(15241, {setting});
    if (!sysadmin())
        raise(15247);
    qint32 bit = 0;
    if (option == u"dbo use only")
        bit = StatusBit::DboUseOnly;
    else if (option == u"single user")
        bit = StatusBit::SingleUser;
    else if (option == u"read only")
        bit = StatusBit::ReadOnly;
    else if (option == u"offline")
        bit = StatusBit::Offline;
    else if (option == u"autoshrink")
        bit = StatusBit::AutoShrink;
    else if (option == u"torn page detection")
        bit = StatusBit::TornPage;
    else if (option == u"trunc. log on chkpt.")
        bit = StatusBit::TruncLog;
    else if (option == u"select into/bulkcopy")
        bit = StatusBit::SelectInto;
    else if (option == u"autoclose")
        bit = StatusBit::AutoClose;
    else
        raise(15011, {option});
    if (model.major < 9) {
        database->status = on ? (database->status | bit) : (database->status & ~bit);
        return out;
    }
    if (bit == StatusBit::DboUseOnly)
        database->access = on ? UserAccess::Restricted : UserAccess::Multi;
    else if (bit == StatusBit::SingleUser)
        database->access = on ? UserAccess::Single : UserAccess::Multi;
    else if (bit == StatusBit::Offline)
        database->state = on ? DatabaseState::Offline : DatabaseState::Online;
    else
        database->options = on ? (database->options | bit) : (database->options & ~bit);
    return out;
}

StatementResult Executor::Impl::dbcc(Statement &statement)
{
    const QString command = statement.name.toLower();
    if (command == u"rebuild_log" && model.major < 9)
        return rebuildLog2000(statement);
    if (command == u"checkdb")
        return checkDatabase(statement);
    if (command == u"checkalloc") {
        StatementResult out;
        out.messages.push_back(self.message(2528));
        return out;
    }
    raise(2526);
}

// DBCC CHECKDB [(db)] [WITH NO_INFOMSGS, ALL_ERRORMSGS]: the damage the
// scenario gives the database (allocationErrors, consistencyErrors). Each
// error is a message of severity 16, so the statement fails; the summary
// 8989 and, after errors, the minimum repair level 8958 follow as
// informational messages. NO_INFOMSGS leaves out the informational
// messages of a clean check; repair options are not modelled.
StatementResult Executor::Impl::checkDatabase(Statement &statement)
{
    QString databaseName = session.database;
    if (!statement.args.empty()) {
        const Expr &first = *statement.args[0];
        databaseName = first.kind == Expr::Kind::Column && first.parts.size() == 1
                           ? first.parts.first()
                           : textArgument(statement, 0);
    }
    if (statement.args.size() > 1)
        raise(2526);
    Database *database = model.find(databaseName);
    if (!database)
        raise(2520, {withoutTrailingBlanks(databaseName)});
    checkOpen(*database);
    const bool quiet = statement.dbccOptions.contains(QStringLiteral("no_infomsgs"));
    const DamageFacts &damage = database->damage;
    StatementResult out;
    auto add = [&](Message message) { out.messages.push_back(std::move(message)); };
    for (int i = 0; i < damage.allocationErrors; ++i)
        add(allocationErrorMessage(*database, i));
    for (int i = 0; i < damage.consistencyErrors; ++i)
        add(consistencyErrorMessage(i));
    const bool clean = damage.allocationErrors == 0 && damage.consistencyErrors == 0;
    if (!clean || !quiet)
        add(checkdbSummary(*database));
    if (!clean)
        add(minimumRepairLevel(*database));
    else if (!quiet)
        add(self.message(2528));
    out.failed = !clean;
    return out;
}

Message Executor::Impl::allocationErrorMessage(const Database &database, int index) const
{
    Message message;
    message.number = 8905;
    message.severity = 16;
    const QString extent = QStringLiteral("(1:%1)").arg(160 + 8 * index);
    message.text = model.chinese
                       ? QStringLiteral("数据库 ID %1 中的区 %2 在 GAM 中标记为已分配，但没有 SGAM "
                                        "或 IAM 分配它。")
                             .arg(database.dbid)
                             .arg(extent)
                       : QStringLiteral("Extent %1 in database ID %2 is marked allocated in the "
                                        "GAM, but no SGAM or IAM has allocated it.")
                             .arg(extent)
                             .arg(database.dbid);
    return message;
}

Message Executor::Impl::consistencyErrorMessage(int index) const
{
    Message message;
    message.number = 8939;
    message.severity = 16;
    const QString page = QStringLiteral("(1:%1)").arg(200 + index);
    message.text =
        model.chinese
            ? QStringLiteral("表错误: 对象 ID 2073058421，索引 ID 1，分区 ID 72057594038321152，"
                             "分配单元 ID 72057594042318848 (类型为 In-row data)，页 %1。测试 "
                             "(IS_OFF (BUF_IOERR, pBUF->bstat)) 失败。值为 12716041 和 -4。")
                  .arg(page)
            : QStringLiteral("Table error: Object ID 2073058421, index ID 1, partition ID "
                             "72057594038321152, alloc unit ID 72057594042318848 (type In-row "
                             "data), page %1. Test (IS_OFF (BUF_IOERR, pBUF->bstat)) failed. "
                             "Values are 12716041 and -4.")
                  .arg(page);
    return message;
}

Message Executor::Impl::checkdbSummary(const Database &database) const
{
    Message message;
    message.number = 8989;
    message.severity = 10;
    const QString allocation = QString::number(database.damage.allocationErrors);
    const QString consistency = QString::number(database.damage.consistencyErrors);
    message.text = model.chinese
                       ? QStringLiteral("CHECKDB 在数据库 '%1' 中发现 %2 个分配错误和 %3 "
                                        "个一致性错误。")
                             .arg(database.name, allocation, consistency)
                       : QStringLiteral("CHECKDB found %1 allocation errors and %2 consistency "
                                        "errors in database '%3'.")
                             .arg(allocation, consistency, database.name);
    return message;
}

Message Executor::Impl::minimumRepairLevel(const Database &database) const
{
    Message message;
    message.number = 8958;
    message.severity = 10;
    const QString level =
        database.damage.allocationErrors > 0 || database.damage.consistencyErrors > 0
            ? QStringLiteral("repair_allow_data_loss")
            : QStringLiteral("repair_rebuild");
    message.text = model.chinese
                       ? QStringLiteral("%1 是 DBCC CHECKDB (%2) 发现的错误的最低修复级别。")
                             .arg(level, database.name)
                       : QStringLiteral("%1 is the minimum repair level for the errors found by "
                                        "DBCC CHECKDB (%2).")
                             .arg(level, database.name);
    return message;
}

// A log rebuild the database's files do not allow (the scenario's
// rebuildRefusal). 5129 and 5131 are informational in the catalogue: on
// 2005 and later the refused ALTER DATABASE adds 5069; SQL Server 2000's
// DBCC raises them as errors of severity 16 (the simulator's choice).
std::optional<Message> Executor::Impl::rebuildRefusal(const Database &database) const
{
    if (database.damage.rebuildRefusal == 0)
        return std::nullopt;
    Message message = self.message(database.damage.rebuildRefusal);
    if (model.major < 9)
        message.severity = 16;
    return message;
}

StatementResult Executor::Impl::rebuildLog2000(Statement &statement)
{
    if (!sysadmin())
        raise(2571, {session.user, QStringLiteral("REBUILD_LOG")});
    const QString databaseName = textArgument(statement, 0);
    const QString path = textArgument(statement, 1);
    Database *database = model.find(databaseName);
    if (!database)
        raise(911, {withoutTrailingBlanks(databaseName)});
    if (!(database->status & StatusBit::Emergency))
        raise(5023);
    if (path.isEmpty())
        raise(2526);
    if (std::optional<Message> refusal = rebuildRefusal(*database))
        throw SqlError{{*refusal}};
    createLogFile(*database, path);
    // A new log starts the database afresh with its options, in
    // dbo-use-only mode.
    database->status = database->options | StatusBit::DboUseOnly;
    database->logCorrupt = false;
    StatementResult out;
    out.messages.push_back(self.message(5029, {database->name}));
    out.messages.push_back(self.message(2528));
    return out;
}

void Executor::Impl::createLogFile(Database &database, const QString &givenPath)
{
    // Windows drops trailing blanks from a file name, so a path read from
    // the blank-padded nchar columns of SQL Server 2000 names the same file.
    const QString path = withoutTrailingBlanks(givenPath);
    // A log file the server still holds open stays on disk whoever tries to
    // delete it, so the rebuild finds it there.
    if (database.logFile.held > 0) {
        --database.logFile.held;
        raise(5025, {path});
    }
    const QString existing = model.existingPath(path);
    if (!existing.isEmpty())
        raise(5025, {path});
    const QString folder = model.existingPath(parentOf(path));
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        raise(5123, {path});
    if (!createEmptyFile(folder + u'/' + fileNameOf(path)))
        raise(5123, {path});
    database.logFile.recordedPath = path;
}

StatementResult Executor::Impl::alterDatabase(Statement &statement)
{
    const AlterDatabase &alter = statement.alter;
    StatementResult out;
    Database *database = model.find(alter.database);
    auto failed = [&](Message first) -> StatementResult {
        StatementResult result;
        result.failed = true;
        result.messages.push_back(std::move(first));
        if (model.major >= 9)
            result.messages.push_back(self.message(5069));
        return result;
    };
    if (!database || !sysadmin()) {
        if (model.major < 9)
            raise(database ? 15247 : 911, {alter.database});
        return failed(self.message(5011, {alter.database}));
    }
    const DatabaseState state = model.stateOf(*database);
    auto othersUsing = [&]() {
        QList<int> others;
        const QString key = nameKey(database->name);
        for (auto it = sessions.databaseOf.cbegin(); it != sessions.databaseOf.cend(); ++it) {
            if (it.key() != session.spid && it.value() == key &&
                !sessions.killed.contains(it.key()))
                others << it.key();
        }
        return others;
    };
    auto dismissOthers = [&](StatementResult &result) {
        const QList<int> others = othersUsing();
        if (others.isEmpty())
            return true;
        if (!alter.rollbackImmediate)
            return false;
        for (int spid : others)
            sessions.killed.insert(spid);
        result.messages.push_back(self.message(5060, {QStringLiteral("100")}));
        return true;
    };
    using Action = AlterDatabase::Action;
    switch (alter.action) {
    case Action::Emergency:
        if (database->system)
            return failed(self.message(5058, {QStringLiteral("EMERGENCY"), database->name}));
        if (state == DatabaseState::Restoring)
            return failed(self.message(5052, {stateName(state)}));
        database->state = DatabaseState::Emergency;
        return out;
    case Action::SingleUser:
    case Action::MultiUser:
    case Action::RestrictedUser: {
        if (auto error = accessChangeError(*database))
            return failed(*error);
        if (database->access == UserAccess::Single && !othersUsing().isEmpty() &&
            !alter.rollbackImmediate)
            return failed(self.message(5064, {database->name}));
        if (alter.action != Action::MultiUser && !dismissOthers(out))
            return failed(self.message(5070, {database->name}));
        if (alter.action == Action::MultiUser && database->access == UserAccess::Single)
            dismissOthers(out);
        const UserAccess access = alter.action == Action::SingleUser  ? UserAccess::Single
                                  : alter.action == Action::MultiUser ? UserAccess::Multi
                                                                      : UserAccess::Restricted;
        setAccess(*database, access);
        return out;
    }
    case Action::Offline:
        if (database->system)
            return failed(self.message(5058, {QStringLiteral("OFFLINE"), database->name}));
        if (!dismissOthers(out))
            return failed(self.message(5070, {database->name}));
        setState(*database, DatabaseState::Offline);
        return out;
    case Action::Online: {
        if (state == DatabaseState::Online)
            return out;
        if (state == DatabaseState::Restoring)
            return failed(self.message(5052, {stateName(state)}));
        std::vector<Message> problems = recoveryProblems(*database);
        if (!problems.empty()) {
            StatementResult result;
            result.failed = true;
            result.messages = std::move(problems);
            if (model.major >= 9)
                result.messages.push_back(self.message(5069));
            return result;
        }
        setState(*database, DatabaseState::Online);
        return out;
    }
    case Action::RebuildLog:
        if (database->system)
            return failed(self.message(5027));
        if (state != DatabaseState::Suspect && state != DatabaseState::Emergency)
            return failed(self.message(5023));
        if (alter.logFile.isEmpty())
            return failed(self.message(5071));
        if (std::optional<Message> refusal = rebuildRefusal(*database))
            return failed(*refusal);
        try {
            createLogFile(*database, alter.logFile);
        } catch (const SqlError &error) {
            return failed(error.messages.front());
        }
        database->state = DatabaseState::Online;
        database->access = UserAccess::Restricted;
        database->logCorrupt = false;
        out.messages.push_back(self.message(5029, {database->name}));
        return out;
    }
    return out;
}

std::optional<Message> Executor::Impl::accessChangeError(const Database &database)
{
    const DatabaseState state = model.stateOf(database);
    if (state == DatabaseState::Online || state == DatabaseState::Emergency)
        return std::nullopt;
    if (state == DatabaseState::Suspect || state == DatabaseState::RecoveryPending) {
        std::vector<Message> problems = recoveryProblems(database);
        if (!problems.empty())
            return problems.front();
    }
    return self.openError(session, database);
}

std::vector<Message> Executor::Impl::recoveryProblems(const Database &database)
{
    std::vector<Message> problems;
    const int fileError = model.major >= 9 ? 5120 : 5105;
    if (model.existingPath(database.dataFile.recordedPath).isEmpty()) {
        problems.push_back(self.message(fileError, {database.dataFile.recordedPath}));
        problems.push_back(self.message(945, {database.name}));
        return problems;
    }
    if (model.existingPath(database.logFile.recordedPath).isEmpty()) {
        problems.push_back(self.message(fileError, {database.logFile.recordedPath}));
        // 2005 and later add 5111, "File activation failure", an
        // informational message naming the path.
        if (model.major >= 9)
            problems.push_back(self.message(5111, {database.logFile.recordedPath}));
        problems.push_back(self.message(945, {database.name}));
        return problems;
    }
    if (database.logCorrupt)
        problems.push_back(self.message(9004, {database.name}));
    return problems;
}

void Executor::Impl::setAccess(Database &database, UserAccess access)
{
    if (model.major >= 9) {
        database.access = access;
        return;
    }
    database.status &= ~(StatusBit::SingleUser | StatusBit::DboUseOnly);
    if (access == UserAccess::Single)
        database.status |= StatusBit::SingleUser;
    else if (access == UserAccess::Restricted)
        database.status |= StatusBit::DboUseOnly;
}

void Executor::Impl::setState(Database &database, DatabaseState state)
{
    if (model.major >= 9) {
        database.state = state;
        return;
    }
    constexpr qint32 problemBits = StatusBit::Loading | StatusBit::PreRecovery |
                                   StatusBit::Recovering | StatusBit::Suspect | StatusBit::Offline |
                                   StatusBit::Shutdown | StatusBit::Emergency |
                                   StatusBit::Detached | StatusBit::Standby;
    if (database.status & StatusBit::Emergency)
        database.status = database.options; // leaving bypass mode drops its stray bits
    database.status &= ~problemBits;
    if (state == DatabaseState::Offline)
        database.status |= StatusBit::Offline;
}

} // namespace sqlsim
