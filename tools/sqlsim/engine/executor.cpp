// Statement execution. Queries join their sources with a hash join when the
// ON condition is an equality between the two sides, so that a scan of
// tens of thousands of databases joined to an account table stays linear.
#include "executor.h"

#include "catalog.h"
#include "diskfiles.h"
#include "evaluator.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <unordered_map>

namespace sqlsim {

namespace {

struct ResolvedTable
{
    std::shared_ptr<Table> table;
    Database *database = nullptr;
    bool catalogue = false;
    QString catalogueName; // lower-case catalogue table name
};

QString trimmedRight(const QString &text)
{
    int end = int(text.size());
    while (end > 0 && text[end - 1] == u' ')
        --end;
    return text.left(end);
}

bool isSystemDatabase(const Database &database)
{
    return database.system;
}

} // namespace

struct Executor::Impl
{
    Executor &self;
    ServerModel &model;
    SessionRegistry &sessions;
    Session &session;

    [[noreturn]] void raise(int number, const QStringList &args = {}) const
    {
        throw SqlError{{self.message(number, args)}};
    }

    const Login *login() const { return model.findLogin(session.user); }
    bool sysadmin() const
    {
        const Login *found = login();
        return found && found->sysadmin;
    }

    // --- name resolution -------------------------------------------------

    ResolvedTable resolve(const ObjectName &name)
    {
        ResolvedTable resolved;
        const QString databaseName = name.database.isEmpty() ? session.database : name.database;
        Database *database = model.find(databaseName);
        if (!database)
            raise(208, {name.spelling});
        resolved.database = database;
        const QString schema = name.schema.toLower();
        const QString object = trimmedRight(name.object).toLower();
        const bool modern = model.major >= 9;
        if (schema == u"sys") {
            if (!modern || !isCatalogueView(object, true))
                raise(208, {name.spelling});
            resolved.catalogue = true;
            resolved.catalogueName = object;
        } else if (schema.isEmpty() || schema == u"dbo") {
            const bool masterOnly = isMasterCatalogue(object);
            if (isCatalogueView(object, false) &&
                (!masterOnly || modern || sameName(database->name, QStringLiteral("master")))) {
                resolved.catalogue = true;
                resolved.catalogueName = object;
            }
        }
        if (resolved.catalogue) {
            if (resolved.catalogueName == u"sysobjects" || resolved.catalogueName == u"objects" ||
                resolved.catalogueName == u"tables") {
                checkOpen(*database);
            }
            resolved.table = buildCatalogue(model, *database, resolved.catalogueName);
            return resolved;
        }
        if (!schema.isEmpty() && schema != u"dbo")
            raise(208, {name.spelling});
        const auto it = database->tables.find(nameKey(name.object));
        if (it == database->tables.end())
            raise(208, {name.spelling});
        checkOpen(*database);
        resolved.table = it->second;
        return resolved;
    }

    void checkOpen(const Database &database)
    {
        if (auto error = self.openError(session, database))
            throw SqlError{{*error}};
    }

    void checkWritable(const Database &database)
    {
        const DatabaseState state = model.stateOf(database);
        const bool readOnly =
            state == DatabaseState::Emergency || (model.statusOf(database) & StatusBit::ReadOnly);
        if (readOnly)
            raise(3906, {database.name});
    }

    // --- queries ---------------------------------------------------------

    struct Source
    {
        QString alias;
        QString object;
        std::shared_ptr<Table> table;
    };

    static bool qualifierMatches(const Source &source, const QString &qualifier)
    {
        if (!source.alias.isEmpty())
            return sameName(source.alias, qualifier);
        return sameName(source.object, qualifier);
    }

    // Binds every column reference of `expr` to a source and column.
    void bind(Expr &expr, const std::vector<Source> &sources)
    {
        for (auto &arg : expr.args) {
            if (arg)
                bind(*arg, sources);
        }
        if (expr.kind != Expr::Kind::Column)
            return;
        const QString column = expr.parts.last();
        if (expr.parts.size() == 1) {
            int found = -1;
            for (size_t s = 0; s < sources.size(); ++s) {
                const int index = sources[s].table->columnIndex(column);
                if (index < 0)
                    continue;
                if (found >= 0)
                    raise(209, {column});
                found = int(s);
                expr.boundColumn = index;
            }
            if (found < 0)
                raise(207, {column});
            expr.boundSource = found;
            return;
        }
        const QString qualifier = expr.parts[expr.parts.size() - 2];
        for (size_t s = 0; s < sources.size(); ++s) {
            if (!qualifierMatches(sources[s], qualifier))
                continue;
            const int index = sources[s].table->columnIndex(column);
            if (index < 0)
                raise(207, {column});
            expr.boundSource = int(s);
            expr.boundColumn = index;
            return;
        }
        raise(4104, {expr.parts.join(u'.')});
    }

    // Which sources an expression reads; -1 for more than one, -2 for none.
    static int sourceOf(const Expr &expr)
    {
        int found = -2;
        if (expr.kind == Expr::Kind::Column)
            found = expr.boundSource;
        for (const auto &arg : expr.args) {
            if (!arg)
                continue;
            const int inner = sourceOf(*arg);
            if (inner == -2)
                continue;
            if (inner == -1 || (found >= 0 && found != inner))
                return -1;
            found = inner;
        }
        return found;
    }

    using Row = std::vector<const std::vector<Value> *>;

    std::vector<Row> joinRows(const std::vector<Source> &sources, SelectStatement &select,
                              Evaluator &evaluator)
    {
        std::vector<Row> rows;
        const auto &first = sources[0].table->rows;
        rows.reserve(first.size());
        for (const auto &row : first)
            rows.push_back(Row{&row});
        for (size_t j = 0; j < select.joins.size(); ++j) {
            Join &join = select.joins[j];
            const int right = int(j + 1);
            const Table &table = *sources[size_t(right)].table;
            std::vector<Row> joined;
            joined.reserve(rows.size());
            // Hash join when ON is `left-side expression = right-side expression`.
            Expr *on = join.on.get();
            Expr *leftKey = nullptr;
            Expr *rightKey = nullptr;
            if (on->kind == Expr::Kind::Compare && on->name == u"=") {
                const int a = sourceOf(*on->args[0]);
                const int b = sourceOf(*on->args[1]);
                if (a >= 0 && a < right && b == right) {
                    leftKey = on->args[0].get();
                    rightKey = on->args[1].get();
                } else if (b >= 0 && b < right && a == right) {
                    leftKey = on->args[1].get();
                    rightKey = on->args[0].get();
                }
            }
            if (leftKey) {
                std::unordered_multimap<QString, size_t> index;
                Row probe(size_t(right) + 1, nullptr);
                for (size_t r = 0; r < table.rows.size(); ++r) {
                    probe[size_t(right)] = &table.rows[r];
                    const Value key = evaluator.evaluate(*rightKey, probe);
                    if (!key.isNull())
                        index.emplace(comparisonKey(key), r);
                }
                for (Row &row : rows) {
                    row.resize(size_t(right) + 1, nullptr);
                    const Value key = evaluator.evaluate(*leftKey, row);
                    bool matched = false;
                    if (!key.isNull()) {
                        auto [begin, end] = index.equal_range(comparisonKey(key));
                        std::vector<size_t> hits;
                        for (auto it = begin; it != end; ++it)
                            hits.push_back(it->second);
                        std::sort(hits.begin(), hits.end());
                        for (size_t hit : hits) {
                            Row copy = row;
                            copy[size_t(right)] = &table.rows[hit];
                            // Confirm with the real comparison (types, collation).
                            if (isTrue(evaluator.evaluate(*on, copy))) {
                                joined.push_back(std::move(copy));
                                matched = true;
                            }
                        }
                    }
                    if (!matched && join.left) {
                        row[size_t(right)] = nullptr;
                        joined.push_back(row);
                    }
                }
            } else {
                for (Row &row : rows) {
                    row.resize(size_t(right) + 1, nullptr);
                    bool matched = false;
                    for (const auto &candidate : table.rows) {
                        Row copy = row;
                        copy[size_t(right)] = &candidate;
                        if (isTrue(evaluator.evaluate(*on, copy))) {
                            joined.push_back(std::move(copy));
                            matched = true;
                        }
                    }
                    if (!matched && join.left) {
                        row[size_t(right)] = nullptr;
                        joined.push_back(row);
                    }
                }
            }
            rows = std::move(joined);
        }
        return rows;
    }

    // A column read outside COUNT(*) in an aggregate query (no GROUP BY here).
    static const Expr *columnOutsideCount(const Expr &expr)
    {
        if (expr.kind == Expr::Kind::Column)
            return &expr;
        for (const auto &arg : expr.args) {
            if (!arg)
                continue;
            if (const Expr *found = columnOutsideCount(*arg))
                return found;
        }
        return nullptr;
    }

    static bool containsCount(const Expr &expr)
    {
        if (expr.kind == Expr::Kind::CountStar)
            return true;
        for (const auto &arg : expr.args) {
            if (arg && containsCount(*arg))
                return true;
        }
        return false;
    }

    ResultSet runSelect(SelectStatement &select, Evaluator &evaluator)
    {
        std::vector<Source> sources;
        if (select.from) {
            std::vector<TableRef *> refs{&*select.from};
            for (Join &join : select.joins)
                refs.push_back(&join.table);
            for (TableRef *ref : refs) {
                ResolvedTable resolved = resolve(ref->name);
                sources.push_back({ref->alias, ref->name.object, resolved.table});
            }
        }
        // Output columns.
        struct Output
        {
            Expr *expr = nullptr;
            int source = -1;
            int column = -1;
        };
        std::vector<const Table *> tables;
        for (const Source &source : sources)
            tables.push_back(source.table.get());
        std::vector<Output> outputs;
        ResultSet result;
        bool aggregate = false;
        for (SelectItem &item : select.items) {
            if (item.star) {
                bool any = false;
                for (size_t s = 0; s < sources.size(); ++s) {
                    if (!item.starQualifier.isEmpty() &&
                        !qualifierMatches(sources[s], item.starQualifier))
                        continue;
                    any = true;
                    const Table &table = *sources[s].table;
                    for (size_t c = 0; c < table.columns.size(); ++c) {
                        const TableColumn &column = table.columns[c];
                        result.columns.push_back({column.name, column.type, column.maxChars});
                        outputs.push_back({nullptr, int(s), int(c)});
                    }
                }
                if (!any) {
                    if (sources.empty())
                        raise(263); // Must specify table to select from.
                    raise(4104, {item.starQualifier});
                }
                continue;
            }
            bind(*item.expr, sources);
            if (containsCount(*item.expr))
                aggregate = true;
            Column column = evaluator.describe(*item.expr, tables);
            if (item.hasAlias)
                column.name = item.alias;
            result.columns.push_back(column);
            outputs.push_back({item.expr.get(), -1, -1});
        }
        if (select.where)
            bind(*select.where, sources);
        for (Join &join : select.joins)
            bind(*join.on, sources);

        std::vector<Row> rows;
        if (sources.empty()) {
            rows.push_back(Row{});
        } else {
            rows = joinRows(sources, select, evaluator);
        }
        if (select.where) {
            std::vector<Row> kept;
            kept.reserve(rows.size());
            for (Row &row : rows) {
                if (isTrue(evaluator.evaluate(*select.where, row)))
                    kept.push_back(std::move(row));
            }
            rows = std::move(kept);
        }

        if (aggregate) {
            evaluator.setRowCount(qint64(rows.size()));
            std::vector<Value> out;
            const Row none(sources.size(), nullptr);
            const Row &row = rows.empty() ? none : rows.front();
            for (const Output &output : outputs) {
                if (!output.expr)
                    raise(8120, {result.columns[size_t(&output - outputs.data())].name});
                if (const Expr *column = columnOutsideCount(*output.expr))
                    raise(8120, {column->parts.join(u'.')});
                out.push_back(evaluator.evaluate(*output.expr, row));
            }
            result.rows.push_back(std::move(out));
            return result;
        }

        // ORDER BY: an output alias, a column position or an expression.
        if (!select.orderBy.empty()) {
            struct Key
            {
                int output = -1;
                Expr *expr = nullptr;
                bool descending = false;
            };
            std::vector<Key> keys;
            for (OrderItem &item : select.orderBy) {
                Key key;
                key.descending = item.descending;
                Expr &expr = *item.expr;
                if (expr.kind == Expr::Kind::Literal && expr.literal.kind == Value::Kind::Int) {
                    const qint64 position = expr.literal.integer;
                    if (position < 1 || position > qint64(outputs.size()))
                        raise(108, {QString::number(position)});
                    key.output = int(position - 1);
                } else if (expr.kind == Expr::Kind::Column && expr.parts.size() == 1) {
                    for (size_t i = 0; i < select.items.size() && i < outputs.size(); ++i) {
                        if (select.items[i].hasAlias &&
                            sameName(select.items[i].alias, expr.parts[0])) {
                            key.output = int(i);
                            break;
                        }
                    }
                }
                if (key.output < 0) {
                    bind(expr, sources);
                    key.expr = &expr;
                }
                keys.push_back(key);
            }
            struct Sortable
            {
                std::vector<Value> keys;
                size_t index;
            };
            std::vector<Sortable> sortable;
            sortable.reserve(rows.size());
            for (size_t r = 0; r < rows.size(); ++r) {
                Sortable entry{{}, r};
                for (const Key &key : keys) {
                    if (key.expr) {
                        entry.keys.push_back(evaluator.evaluate(*key.expr, rows[r]));
                    } else {
                        const Output &output = outputs[size_t(key.output)];
                        entry.keys.push_back(output.expr
                                                 ? evaluator.evaluate(*output.expr, rows[r])
                                                 : cell(rows[r], output.source, output.column));
                    }
                }
                sortable.push_back(std::move(entry));
            }
            std::stable_sort(sortable.begin(), sortable.end(),
                             [&](const Sortable &a, const Sortable &b) {
                                 for (size_t k = 0; k < keys.size(); ++k) {
                                     const int order = sortOrder(a.keys[k], b.keys[k]);
                                     if (order != 0)
                                         return keys[k].descending ? order > 0 : order < 0;
                                 }
                                 return false;
                             });
            std::vector<Row> sorted;
            sorted.reserve(rows.size());
            for (const Sortable &entry : sortable)
                sorted.push_back(std::move(rows[entry.index]));
            rows = std::move(sorted);
        }

        QSet<QString> seen; // DISTINCT
        qint64 limit = select.top ? *select.top : -1;
        result.rows.reserve(rows.size());
        for (const Row &row : rows) {
            if (limit == 0)
                break;
            std::vector<Value> out;
            out.reserve(outputs.size());
            for (const Output &output : outputs) {
                out.push_back(output.expr ? evaluator.evaluate(*output.expr, row)
                                          : cell(row, output.source, output.column));
            }
            if (select.distinct) {
                // Equal under the collation means equal keys; NULLs are alike.
                QString key;
                for (const Value &value : out) {
                    key += value.isNull() ? QStringLiteral("\x01") : comparisonKey(value);
                    key += u'\x02';
                }
                if (seen.contains(key))
                    continue;
                seen.insert(key);
            }
            result.rows.push_back(std::move(out));
            if (limit > 0)
                --limit;
        }
        return result;
    }

    static Value cell(const Row &row, int source, int column)
    {
        const auto *values = row[size_t(source)];
        return values ? (*values)[size_t(column)] : Value::null();
    }

    StatementResult selectStatement(Statement &statement)
    {
        Evaluator evaluator(model, session, self);
        SelectStatement &select = *statement.select;
        ResultSet result = runSelect(select, evaluator);
        StatementResult out;
        out.rowCount = qint64(result.rows.size());
        if (select.into) {
            ObjectName target = *select.into;
            Database *database =
                model.find(target.database.isEmpty() ? session.database : target.database);
            if (!database)
                raise(208, {target.spelling});
            checkOpen(*database);
            checkWritable(*database);
            const QString key = nameKey(target.object);
            if (database->tables.count(key))
                raise(2714, {target.object});
            auto table = std::make_shared<Table>();
            table->name = target.object;
            table->objectId = model.nextObjectId++;
            for (const Column &column : result.columns) {
                if (column.name.isEmpty())
                    raise(1038, {});
                table->columns.push_back(
                    {column.name,
                     column.type == Column::Type::Variant ? Column::Type::NVarChar : column.type,
                     column.maxChars});
            }
            table->rows = std::move(result.rows);
            database->tables[key] = std::move(table);
            return out;
        }
        out.resultSet = std::move(result);
        return out;
    }

    // --- data changes ----------------------------------------------------

    Value convertForColumn(const Value &value, const TableColumn &column)
    {
        if (value.isNull())
            return value;
        if (column.type == Column::Type::Int || column.type == Column::Type::BigInt)
            return toInteger(value, self);
        const QString text = toText(value);
        if (column.type == Column::Type::NVarChar && column.maxChars > 0 &&
            trimmedRight(text).size() > column.maxChars)
            raise(8152);
        return Value::fromText(text);
    }

    StatementResult insertStatement(Statement &statement)
    {
        ResolvedTable resolved = resolve(statement.table);
        if (resolved.catalogue)
            raise(259);
        checkWritable(*resolved.database);
        Table &table = *resolved.table;
        std::vector<int> targets;
        if (statement.insertColumns.isEmpty()) {
            for (size_t c = 0; c < table.columns.size(); ++c)
                targets.push_back(int(c));
        } else {
            for (const QString &name : statement.insertColumns) {
                const int index = table.columnIndex(name);
                if (index < 0)
                    raise(207, {name});
                targets.push_back(index);
            }
        }
        std::vector<std::vector<Value>> incoming;
        Evaluator evaluator(model, session, self);
        if (statement.select) {
            ResultSet rows = runSelect(*statement.select, evaluator);
            if (rows.columns.size() != targets.size())
                raise(213);
            incoming = std::move(rows.rows);
        } else {
            for (auto &row : statement.insertRows) {
                if (row.size() != targets.size())
                    raise(213);
                std::vector<Value> values;
                for (auto &expr : row) {
                    bind(*expr, {});
                    values.push_back(evaluator.evaluate(*expr, {}));
                }
                incoming.push_back(std::move(values));
            }
        }
        std::vector<std::vector<Value>> converted;
        converted.reserve(incoming.size());
        for (auto &values : incoming) {
            std::vector<Value> row(table.columns.size());
            for (size_t i = 0; i < targets.size(); ++i)
                row[size_t(targets[i])] =
                    convertForColumn(values[i], table.columns[size_t(targets[i])]);
            converted.push_back(std::move(row));
        }
        for (auto &row : converted)
            table.rows.push_back(std::move(row));
        StatementResult out;
        out.rowCount = qint64(converted.size());
        return out;
    }

    StatementResult updateStatement(Statement &statement)
    {
        ResolvedTable resolved = resolve(statement.table);
        if (resolved.catalogue)
            return updateCatalogue(statement, resolved);
        checkWritable(*resolved.database);
        Table &table = *resolved.table;
        std::vector<Source> sources{{QString(), table.name, resolved.table}};
        std::vector<int> targets;
        for (Assignment &assignment : statement.assignments) {
            const int index = table.columnIndex(assignment.column);
            if (index < 0)
                raise(207, {assignment.column});
            targets.push_back(index);
            bind(*assignment.value, sources);
        }
        if (statement.where)
            bind(*statement.where, sources);
        Evaluator evaluator(model, session, self);
        // Evaluate everything first so that a failing row changes nothing.
        std::vector<std::pair<size_t, std::vector<Value>>> changes;
        for (size_t r = 0; r < table.rows.size(); ++r) {
            const Row row{&table.rows[r]};
            if (statement.where && !isTrue(evaluator.evaluate(*statement.where, row)))
                continue;
            std::vector<Value> values;
            for (size_t a = 0; a < targets.size(); ++a)
                values.push_back(
                    convertForColumn(evaluator.evaluate(*statement.assignments[a].value, row),
                                     table.columns[size_t(targets[a])]));
            changes.emplace_back(r, std::move(values));
        }
        for (auto &[r, values] : changes) {
            for (size_t a = 0; a < targets.size(); ++a)
                table.rows[r][size_t(targets[a])] = std::move(values[a]);
        }
        StatementResult out;
        out.rowCount = qint64(changes.size());
        return out;
    }

    // Direct updates of system tables: only sysdatabases.status, and only on
    // SQL Server 2000 with 'allow updates' running.
    StatementResult updateCatalogue(Statement &statement, ResolvedTable &resolved)
    {
        if (model.major >= 9 || !model.allowUpdatesRunning || !sysadmin())
            raise(259);
        if (resolved.catalogueName != u"sysdatabases")
            raise(259);
        const Table &table = *resolved.table;
        std::vector<Source> sources{{QString(), table.name, resolved.table}};
        const int dbidColumn = table.columnIndex(QStringLiteral("dbid"));
        for (Assignment &assignment : statement.assignments) {
            const int index = table.columnIndex(assignment.column);
            if (index < 0)
                raise(207, {assignment.column});
            if (!sameName(assignment.column, QStringLiteral("status")))
                raise(259);
            bind(*assignment.value, sources);
        }
        if (statement.where)
            bind(*statement.where, sources);
        Evaluator evaluator(model, session, self);
        std::vector<std::pair<Database *, qint32>> changes;
        for (const auto &values : table.rows) {
            const Row row{&values};
            if (statement.where && !isTrue(evaluator.evaluate(*statement.where, row)))
                continue;
            Database *database = model.findById(values[size_t(dbidColumn)].integer);
            for (Assignment &assignment : statement.assignments) {
                const Value value = toInteger(evaluator.evaluate(*assignment.value, row), self);
                if (value.isNull())
                    raise(515, {QStringLiteral("status"), QStringLiteral("sysdatabases")});
                changes.emplace_back(database, qint32(value.integer));
            }
        }
        for (auto &[database, status] : changes) {
            if (database)
                database->status = status;
        }
        StatementResult out;
        out.rowCount = qint64(changes.size());
        return out;
    }

    StatementResult deleteStatement(Statement &statement)
    {
        ResolvedTable resolved = resolve(statement.table);
        if (resolved.catalogue)
            raise(259);
        checkWritable(*resolved.database);
        Table &table = *resolved.table;
        std::vector<Source> sources{{QString(), table.name, resolved.table}};
        if (statement.where)
            bind(*statement.where, sources);
        Evaluator evaluator(model, session, self);
        std::vector<std::vector<Value>> kept;
        qint64 removed = 0;
        for (auto &values : table.rows) {
            const Row row{&values};
            if (!statement.where || isTrue(evaluator.evaluate(*statement.where, row)))
                ++removed;
            else
                kept.push_back(values);
        }
        table.rows = std::move(kept);
        StatementResult out;
        out.rowCount = removed;
        return out;
    }

    StatementResult createTable(Statement &statement)
    {
        const ObjectName &name = statement.table;
        Database *database = model.find(name.database.isEmpty() ? session.database : name.database);
        if (!database)
            raise(911, {name.database});
        checkOpen(*database);
        checkWritable(*database);
        const QString key = nameKey(name.object);
        if (database->tables.count(key) || isCatalogueView(name.object.toLower(), false))
            raise(2714, {name.object});
        auto table = std::make_shared<Table>();
        table->name = name.object;
        table->objectId = model.nextObjectId++;
        for (const ColumnDefinition &definition : statement.columns) {
            if (table->columnIndex(definition.name) >= 0)
                raise(2705, {definition.name, name.object});
            TableColumn column;
            column.name = definition.name;
            column.type = columnType(definition.type);
            column.maxChars = definition.type.length > 0 ? definition.type.length : 4000;
            table->columns.push_back(column);
        }
        database->tables[key] = std::move(table);
        return {};
    }

    StatementResult dropTable(Statement &statement)
    {
        const ObjectName &name = statement.table;
        Database *database = model.find(name.database.isEmpty() ? session.database : name.database);
        if (!database)
            raise(3701, {name.spelling});
        const auto it = database->tables.find(nameKey(name.object));
        if (it == database->tables.end())
            raise(3701, {name.spelling});
        checkOpen(*database);
        checkWritable(*database);
        database->tables.erase(it);
        return {};
    }

    StatementResult useStatement(Statement &statement)
    {
        Database *database = model.find(statement.name);
        if (!database)
            raise(911, {statement.name});
        checkOpen(*database);
        session.database = database->name;
        sessions.databaseOf.insert(session.spid, nameKey(database->name));
        StatementResult out;
        out.messages.push_back(self.message(5701, {database->name}));
        return out;
    }

    // --- procedures ------------------------------------------------------

    QString textArgument(Statement &statement, size_t index)
    {
        if (index >= statement.args.size())
            return {};
        Evaluator evaluator(model, session, self);
        bind(*statement.args[index], {});
        const Value value = evaluator.evaluate(*statement.args[index], {});
        return value.isNull() ? QString() : toText(value);
    }

    StatementResult procedure(Statement &statement)
    {
        const QString name = statement.name.toLower();
        if (name == u"sp_configure")
            return spConfigure(statement);
        if (name == u"sp_dboption")
            return spDboption(statement);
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

    struct ConfigOption
    {
        QString name;
        int number;
        int minimum;
        int maximum;
    };

    StatementResult spConfigure(Statement &statement)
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
            !allowUpdates.name.contains(trimmedRight(option), Qt::CaseInsensitive))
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

    StatementResult reconfigure(Statement &statement)
    {
        if (!sysadmin())
            raise(15247);
        if (model.allowUpdatesConfigured != 0 && !statement.withOverride)
            raise(5808);
        model.allowUpdatesRunning = model.allowUpdatesConfigured;
        return {};
    }

    StatementResult spDboption(Statement &statement)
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

    // --- DBCC ------------------------------------------------------------

    StatementResult dbcc(Statement &statement)
    {
        const QString command = statement.name.toLower();
        if (command == u"rebuild_log" && model.major < 9)
            return rebuildLog2000(statement);
        if (command == u"checkdb" || command == u"checkalloc") {
            StatementResult out;
            out.messages.push_back(self.message(2528));
            return out;
        }
        raise(2526);
    }

    StatementResult rebuildLog2000(Statement &statement)
    {
        if (!sysadmin())
            raise(2571, {session.user, QStringLiteral("REBUILD_LOG")});
        const QString databaseName = textArgument(statement, 0);
        const QString path = textArgument(statement, 1);
        Database *database = model.find(databaseName);
        if (!database)
            raise(911, {trimmedRight(databaseName)});
        if (!(database->status & StatusBit::Emergency))
            raise(5023);
        if (path.isEmpty())
            raise(2526);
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

    void createLogFile(Database &database, const QString &path)
    {
        const QString existing = resolveCaseInsensitive(path);
        if (!existing.isEmpty())
            raise(5025, {path});
        const QString folder = resolveCaseInsensitive(parentOf(path));
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            raise(5123, {path});
        if (!createEmptyFile(folder + u'/' + fileNameOf(path)))
            raise(5123, {path});
        database.logFile.recordedPath = path;
    }

    // --- ALTER DATABASE (2000 knows only the user access and online options)

    StatementResult alterDatabase(Statement &statement)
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
            if (isSystemDatabase(*database))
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
            if (isSystemDatabase(*database))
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
            if (isSystemDatabase(*database))
                return failed(self.message(5027));
            if (state != DatabaseState::Suspect && state != DatabaseState::Emergency)
                return failed(self.message(5023));
            if (alter.logFile.isEmpty())
                return failed(self.message(5071));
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

    // Changing user access needs a database that can be opened (ONLINE or
    // EMERGENCY); otherwise the server reports why it cannot open it.
    std::optional<Message> accessChangeError(const Database &database)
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

    // What recovery finds when bringing the database online: missing files
    // (named in the message, as the server does), or a damaged log.
    std::vector<Message> recoveryProblems(const Database &database)
    {
        std::vector<Message> problems;
        const int fileError = model.major >= 9 ? 5120 : 5105;
        if (resolveCaseInsensitive(database.dataFile.recordedPath).isEmpty()) {
            problems.push_back(self.message(fileError, {database.dataFile.recordedPath}));
            problems.push_back(self.message(945, {database.name}));
            return problems;
        }
        if (resolveCaseInsensitive(database.logFile.recordedPath).isEmpty()) {
            problems.push_back(self.message(fileError, {database.logFile.recordedPath}));
            if (model.major >= 9)
                problems.push_back(self.message(5105, {database.logFile.recordedPath}));
            problems.push_back(self.message(945, {database.name}));
            return problems;
        }
        if (database.logCorrupt)
            problems.push_back(self.message(9004, {database.name}));
        return problems;
    }

    void setAccess(Database &database, UserAccess access)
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

    void setState(Database &database, DatabaseState state)
    {
        if (model.major >= 9) {
            database.state = state;
            return;
        }
        constexpr qint32 problemBits =
            StatusBit::Loading | StatusBit::PreRecovery | StatusBit::Recovering |
            StatusBit::Suspect | StatusBit::Offline | StatusBit::Shutdown | StatusBit::Emergency |
            StatusBit::Detached | StatusBit::Standby;
        if (database.status & StatusBit::Emergency)
            database.status = database.options; // leaving bypass mode drops its stray bits
        database.status &= ~problemBits;
        if (state == DatabaseState::Offline)
            database.status |= StatusBit::Offline;
    }
};

Executor::Executor(ServerModel &model, SessionRegistry &sessions)
    : m_model(model), m_sessions(sessions)
{
}

Message Executor::message(int number, const QStringList &args) const
{
    return serverMessage(messageContext(), number, args);
}

std::optional<Message> Executor::openError(const Session &session, const Database &database) const
{
    const DatabaseState state = m_model.stateOf(database);
    const Login *login = m_model.findLogin(session.user);
    const bool admin = login && login->sysadmin;
    switch (state) {
    case DatabaseState::Online:
        break;
    case DatabaseState::Emergency:
        if (!admin)
            return message(926, {database.name});
        break;
    case DatabaseState::Suspect:
        return message(926, {database.name});
    case DatabaseState::RecoveryPending:
        return message(945, {database.name});
    case DatabaseState::Offline:
        return message(942, {database.name});
    case DatabaseState::Restoring:
        return message(927, {database.name});
    case DatabaseState::Recovering:
        return message(922, {database.name});
    }
    const qint32 status = m_model.statusOf(database);
    if (status & StatusBit::SingleUser) {
        const QString key = nameKey(database.name);
        for (auto it = m_sessions.databaseOf.cbegin(); it != m_sessions.databaseOf.cend(); ++it) {
            if (it.key() != session.spid && it.value() == key &&
                !m_sessions.killed.contains(it.key()))
                return message(924, {database.name});
        }
    }
    if ((status & StatusBit::DboUseOnly) && !admin)
        return message(4060, {database.name});
    return std::nullopt;
}

StatementResult Executor::run(Session &session, Statement &statement)
{
    Impl impl{*this, m_model, m_sessions, session};
    try {
        switch (statement.kind) {
        case Statement::Kind::Select:
            return impl.selectStatement(statement);
        case Statement::Kind::Insert:
            return impl.insertStatement(statement);
        case Statement::Kind::Update:
            return impl.updateStatement(statement);
        case Statement::Kind::Delete:
            return impl.deleteStatement(statement);
        case Statement::Kind::CreateTable:
            return impl.createTable(statement);
        case Statement::Kind::DropTable:
            return impl.dropTable(statement);
        case Statement::Kind::Use:
            return impl.useStatement(statement);
        case Statement::Kind::Set:
            return {};
        case Statement::Kind::Execute:
            return impl.procedure(statement);
        case Statement::Kind::Reconfigure:
            return impl.reconfigure(statement);
        case Statement::Kind::Dbcc:
            return impl.dbcc(statement);
        case Statement::Kind::AlterDatabase:
            return impl.alterDatabase(statement);
        }
    } catch (const SqlError &error) {
        StatementResult failed;
        failed.failed = true;
        failed.messages = error.messages;
        return failed;
    }
    return {};
}

} // namespace sqlsim
