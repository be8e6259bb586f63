// Statement execution. Queries join their sources with a hash join when the
// ON condition is an equality between the two sides, so that a scan of
// tens of thousands of databases joined to an account table stays linear.
#include "executorimpl.h"

#include "collation.h"

#include <QSet>
#include <algorithm>
#include <unordered_map>

namespace sqlsim {

namespace {

// How an expression's text is collated, as SQL Server labels it to decide
// which collation a comparison uses: a COLLATE clause is explicit, a column
// implicit, a literal or a function's result coercible. Two different
// implicit collations leave no collation at all (a conflict).
struct CollationLabel
{
    enum class Kind
    {
        None, // not text
        Coercible,
        Implicit,
        Explicit,
        Conflict
    };
    Kind kind = Kind::None;
    QString name;  // Implicit, Explicit; Conflict: the first of the two
    QString other; // Conflict: the second
};

bool sameCollation(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString operationName(const Expr &expr)
{
    if (expr.kind == Expr::Kind::Like)
        return QStringLiteral("like");
    if (expr.kind == Expr::Kind::Between)
        return QStringLiteral("between");
    if (expr.kind == Expr::Kind::Compare) {
        if (expr.name == u"<>")
            return QStringLiteral("not equal to");
        if (expr.name == u"<")
            return QStringLiteral("less than");
        if (expr.name == u">")
            return QStringLiteral("greater than");
        if (expr.name == u"<=")
            return QStringLiteral("less than or equal to");
        if (expr.name == u">=")
            return QStringLiteral("greater than or equal to");
    }
    return QStringLiteral("equal to");
}

// A bound source as the collation check sees it.
struct CollatedSource
{
    const Table *table = nullptr;
    QString collation;
};

class CollationCheck
{
public:
    CollationCheck(const ServerModel &model, const Session &session, const Executor &executor,
                   std::vector<CollatedSource> sources)
        : m_model(model), m_session(session), m_executor(executor), m_sources(std::move(sources))
    {
    }

    // The name a COLLATE clause gives, DATABASE_DEFAULT being the current
    // database's; 448 for a collation the server does not have.
    QString collateName(const Expr &expr) const
    {
        if (sameName(expr.name, QStringLiteral("database_default"))) {
            const Database *current = m_model.find(m_session.database);
            return current ? m_model.collationOf(*current) : m_model.collation;
        }
        if (collationCodePage(expr.name).isEmpty())
            throw SqlError{{m_executor.message(448, {expr.name})}};
        return expr.name;
    }

    CollationLabel label(const Expr &expr) const
    {
        using Kind = CollationLabel::Kind;
        switch (expr.kind) {
        case Expr::Kind::Literal:
            return {expr.literal.kind == Value::Kind::Text ? Kind::Coercible : Kind::None, {}, {}};
        case Expr::Kind::Column: {
            if (expr.boundSource < 0 || size_t(expr.boundSource) >= m_sources.size())
                return {};
            const auto &source = m_sources[size_t(expr.boundSource)];
            const TableColumn &column = source.table->columns[size_t(expr.boundColumn)];
            if (column.type != Column::Type::NVarChar || column.dateTime != DateTimeKind::None)
                return {};
            return {Kind::Implicit, source.collation, {}};
        }
        case Expr::Kind::Collate:
            return {Kind::Explicit, collateName(expr), {}};
        case Expr::Kind::Variable:
            return {Kind::Coercible, {}, {}};
        case Expr::Kind::Function: {
            const QString &name = expr.name;
            if (name == u"substring" || name == u"left" || name == u"right" || name == u"upper" ||
                name == u"lower" || name == u"ltrim" || name == u"rtrim")
                return expr.args.empty() ? CollationLabel{} : label(*expr.args[0]);
            if (name == u"replace" || name == u"isnull" || name == u"coalesce")
                return combined(expr.args.begin(), expr.args.end());
            if (name == u"db_name")
                return {Kind::Coercible, {}, {}};
            return {};
        }
        case Expr::Kind::Cast: {
            if (expr.type.base != TypeName::Base::Text ||
                dateTimeKind(expr.type.spelling) != DateTimeKind::None)
                return {};
            const CollationLabel inner = label(*expr.args[0]);
            return inner.kind == Kind::None ? CollationLabel{Kind::Coercible, {}, {}} : inner;
        }
        case Expr::Kind::Arithmetic:
            if (expr.name == u"+")
                return combine(label(*expr.args[0]), label(*expr.args[1]), nullptr);
            return {};
        case Expr::Kind::Case: {
            CollationLabel result;
            const size_t first = expr.hasOperand ? 2 : 1;
            for (size_t i = first; i < expr.args.size(); i += 2)
                result = combine(result, label(*expr.args[i]), nullptr);
            if (expr.hasElse)
                result = combine(result, label(*expr.args.back()), nullptr);
            return result;
        }
        default:
            return {};
        }
    }

    // The comparisons of an expression node: its operands must agree on one
    // collation.
    void check(const Expr &expr) const
    {
        switch (expr.kind) {
        case Expr::Kind::Compare:
        case Expr::Kind::Like:
            combine(label(*expr.args[0]), label(*expr.args[1]), &expr);
            break;
        case Expr::Kind::In:
        case Expr::Kind::Between: {
            const CollationLabel operand = label(*expr.args[0]);
            for (size_t i = 1; i < expr.args.size(); ++i)
                combine(operand, label(*expr.args[i]), &expr);
            break;
        }
        case Expr::Kind::Collate:
            collateName(expr);
            break;
        default:
            break;
        }
    }

private:
    template <typename Iterator> CollationLabel combined(Iterator begin, Iterator end) const
    {
        CollationLabel result;
        for (auto it = begin; it != end; ++it)
            result = combine(result, label(**it), nullptr);
        return result;
    }

    // The label of an operation on two texts; within a comparison (`compare`
    // given) a conflict is error 468.
    CollationLabel combine(const CollationLabel &a, const CollationLabel &b,
                           const Expr *compare) const
    {
        using Kind = CollationLabel::Kind;
        auto conflict = [&](const QString &first, const QString &second) {
            if (compare)
                throw SqlError{{m_executor.message(468, {first, second, operationName(*compare)})}};
            return CollationLabel{Kind::Conflict, first, second};
        };
        if (a.kind == Kind::None)
            return b;
        if (b.kind == Kind::None)
            return a;
        if (a.kind == Kind::Explicit && b.kind == Kind::Explicit) {
            if (!sameCollation(a.name, b.name))
                return conflict(a.name, b.name);
            return a;
        }
        if (a.kind == Kind::Explicit)
            return a;
        if (b.kind == Kind::Explicit)
            return b;
        if (a.kind == Kind::Conflict)
            return conflict(a.name, a.other);
        if (b.kind == Kind::Conflict)
            return conflict(b.name, b.other);
        if (a.kind == Kind::Implicit && b.kind == Kind::Implicit) {
            if (!sameCollation(a.name, b.name))
                return conflict(a.name, b.name);
            return a;
        }
        return a.kind == Kind::Implicit ? a : b;
    }

    const ServerModel &m_model;
    const Session &m_session;
    const Executor &m_executor;
    std::vector<CollatedSource> m_sources;
};

} // namespace

void Executor::Impl::raise(int number, const QStringList &args) const
{
    throw SqlError{{self.message(number, args)}};
}

bool Executor::Impl::sysadmin() const
{
    const Login *found = login();
    return found && found->sysadmin;
}

ResolvedTable Executor::Impl::resolve(const ObjectName &name, bool catalogueRows)
{
    ResolvedTable resolved;
    const QString databaseName = name.database.isEmpty() ? session.database : name.database;
    Database *database = model.find(databaseName);
    if (!database)
        raise(208, {name.spelling});
    resolved.database = database;
    const QString schema = name.schema.toLower();
    const QString object = withoutTrailingBlanks(name.object).toLower();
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
        resolved.table = catalogueRows ? buildCatalogue(model, *database, resolved.catalogueName)
                                       : catalogueColumns(resolved.catalogueName);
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

void Executor::Impl::checkOpen(const Database &database)
{
    if (auto error = self.openError(session, database))
        throw SqlError{{*error}};
}

void Executor::Impl::checkWritable(const Database &database)
{
    const DatabaseState state = model.stateOf(database);
    const bool readOnly =
        state == DatabaseState::Emergency || (model.statusOf(database) & StatusBit::ReadOnly);
    if (readOnly)
        raise(3906, {database.name});
}

bool Executor::Impl::qualifierMatches(const Source &source, const QString &qualifier)
{
    if (!source.alias.isEmpty())
        return sameName(source.alias, qualifier);
    return sameName(source.object, qualifier);
}

QString Executor::Impl::collationOf(const ResolvedTable &resolved) const
{
    const bool serverWide = resolved.catalogue && resolved.catalogueName != u"sysobjects" &&
                            resolved.catalogueName != u"objects" &&
                            resolved.catalogueName != u"tables";
    if (serverWide || !resolved.database)
        return model.collation;
    return model.collationOf(*resolved.database);
}

void Executor::Impl::bind(Expr &expr, const std::vector<Source> &sources)
{
    for (auto &arg : expr.args) {
        if (arg)
            bind(*arg, sources);
    }
    if (expr.kind != Expr::Kind::Column) {
        switch (expr.kind) {
        case Expr::Kind::Compare:
        case Expr::Kind::Like:
        case Expr::Kind::In:
        case Expr::Kind::Between:
        case Expr::Kind::Collate: {
            std::vector<CollatedSource> collated;
            collated.reserve(sources.size());
            for (const Source &source : sources)
                collated.push_back({source.table.get(), source.collation});
            CollationCheck(model, session, self, std::move(collated)).check(expr);
            break;
        }
        default:
            break;
        }
        return;
    }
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

int Executor::Impl::sourceOf(const Expr &expr)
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

std::vector<Executor::Impl::Row> Executor::Impl::joinRows(const std::vector<Source> &sources,
                                                          SelectStatement &select,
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

const Expr *Executor::Impl::columnOutsideCount(const Expr &expr)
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

bool Executor::Impl::containsCount(const Expr &expr)
{
    if (expr.kind == Expr::Kind::CountStar)
        return true;
    for (const auto &arg : expr.args) {
        if (arg && containsCount(*arg))
            return true;
    }
    return false;
}

CatalogueRows Executor::Impl::catalogueRowsFor(const Expr *where,
                                               const QString &catalogueName) const
{
    const int nameColumn = catalogueNameColumn(catalogueName);
    const int idColumn = catalogueIdColumn(catalogueName);
    // Finding a database by name goes through the model's name index; it
    // answers for every database only when it holds one entry per database.
    const bool indexed = model.byName.size() == qsizetype(model.databases.size());
    std::vector<const Expr *> pending;
    if (where)
        pending.push_back(where);
    while (!pending.empty()) {
        const Expr &expr = *pending.back();
        pending.pop_back();
        if (expr.kind == Expr::Kind::And) {
            pending.push_back(expr.args[0].get());
            pending.push_back(expr.args[1].get());
            continue;
        }
        if (expr.kind != Expr::Kind::Compare || expr.name != u"=")
            continue;
        const Expr *column = expr.args[0].get();
        const Expr *literal = expr.args[1].get();
        if (column->kind != Expr::Kind::Column)
            std::swap(column, literal);
        if (column->kind != Expr::Kind::Column || column->boundSource != 0 ||
            literal->kind != Expr::Kind::Literal)
            continue;
        // A row is kept only when this conjunct is true, so the rows of other
        // databases are left out. Text against the text name compares by
        // the collation, as the index's keys do; a number against the name
        // would convert every name and is left to the WHERE clause.
        const Value &value = literal->literal;
        CatalogueRows rows;
        rows.all = false;
        if (column->boundColumn == nameColumn && value.kind == Value::Kind::Text && indexed) {
            if (const Database *found = model.find(value.text);
                found && sameName(found->name, value.text))
                rows.only.push_back(found);
            return rows;
        }
        if (column->boundColumn == idColumn && value.kind == Value::Kind::Int) {
            if (const Database *found = model.findById(value.integer))
                rows.only.push_back(found);
            return rows;
        }
    }
    return {};
}

ResultSet Executor::Impl::runSelect(SelectStatement &select, Evaluator &evaluator)
{
    std::vector<Source> sources;
    // Catalogues are resolved with their columns only; their rows come once
    // the WHERE clause is bound (see catalogueRowsFor).
    std::vector<ResolvedTable> resolvedSources;
    if (select.from) {
        std::vector<TableRef *> refs{&*select.from};
        for (Join &join : select.joins)
            refs.push_back(&join.table);
        for (TableRef *ref : refs) {
            ResolvedTable resolved = resolve(ref->name, false);
            sources.push_back(
                {ref->alias, ref->name.object, resolved.table, collationOf(resolved)});
            resolvedSources.push_back(std::move(resolved));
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
                    result.columns.push_back(
                        {column.name, column.type, column.maxChars, column.dateTime});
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
    // Result columns are NVARCHAR(n) without the MAX form, so at most 4000
    // characters are declared whatever the expression.
    for (Column &column : result.columns) {
        if (column.type == Column::Type::NVarChar)
            column.maxChars = std::clamp(column.maxChars, 1, 4000);
    }
    if (select.where)
        bind(*select.where, sources);
    for (Join &join : select.joins)
        bind(*join.on, sources);
    for (size_t s = 0; s < resolvedSources.size(); ++s) {
        const ResolvedTable &resolved = resolvedSources[s];
        if (!resolved.catalogue)
            continue;
        // Only the FROM table may be narrowed: a WHERE condition on a table
        // of a LEFT JOIN decides about rows the join would complete with NULLs.
        const CatalogueRows wanted =
            s == 0 ? catalogueRowsFor(select.where.get(), resolved.catalogueName) : CatalogueRows{};
        fillCatalogue(*resolved.table, model, *resolved.database, resolved.catalogueName, wanted);
    }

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
                    entry.keys.push_back(output.expr ? evaluator.evaluate(*output.expr, rows[r])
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

Value Executor::Impl::cell(const Row &row, int source, int column)
{
    const auto *values = row[size_t(source)];
    return values ? (*values)[size_t(column)] : Value::null();
}

StatementResult Executor::Impl::selectStatement(Statement &statement)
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
                 column.maxChars, column.dateTime});
        }
        table->rows = std::move(result.rows);
        database->tables[key] = std::move(table);
        return out;
    }
    out.resultSet = std::move(result);
    return out;
}

Value Executor::Impl::convertForColumn(const Value &value, const TableColumn &column)
{
    if (value.isNull())
        return value;
    if (column.type == Column::Type::Int || column.type == Column::Type::BigInt)
        return toInteger(value, self);
    if (column.dateTime != DateTimeKind::None)
        return castToDateTime(value, column.dateTime, self);
    const QString text = toText(value);
    if (column.type == Column::Type::NVarChar && column.maxChars > 0 &&
        withoutTrailingBlanks(text).size() > column.maxChars)
        raise(8152);
    return Value::fromText(text);
}

StatementResult Executor::Impl::insertStatement(Statement &statement)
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

StatementResult Executor::Impl::updateStatement(Statement &statement)
{
    ResolvedTable resolved = resolve(statement.table);
    if (resolved.catalogue)
        return updateCatalogue(statement, resolved);
    checkWritable(*resolved.database);
    Table &table = *resolved.table;
    std::vector<Source> sources{{QString(), table.name, resolved.table, collationOf(resolved)}};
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

StatementResult Executor::Impl::updateCatalogue(Statement &statement, ResolvedTable &resolved)
{
    if (model.major >= 9 || !model.allowUpdatesRunning || !sysadmin())
        raise(259);
    if (resolved.catalogueName != u"sysdatabases")
        raise(259);
    const Table &table = *resolved.table;
    std::vector<Source> sources{{QString(), table.name, resolved.table, collationOf(resolved)}};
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

StatementResult Executor::Impl::deleteStatement(Statement &statement)
{
    ResolvedTable resolved = resolve(statement.table);
    if (resolved.catalogue)
        raise(259);
    checkWritable(*resolved.database);
    Table &table = *resolved.table;
    std::vector<Source> sources{{QString(), table.name, resolved.table, collationOf(resolved)}};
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

StatementResult Executor::Impl::createTable(Statement &statement)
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
        column.dateTime = dateTimeKind(definition.type.spelling);
        column.maxChars = definition.type.length > 0 ? definition.type.length : 4000;
        table->columns.push_back(column);
    }
    database->tables[key] = std::move(table);
    return {};
}

StatementResult Executor::Impl::dropTable(Statement &statement)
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

StatementResult Executor::Impl::useStatement(Statement &statement)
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
