// Expression evaluation: comparisons under a case-insensitive collation
// that ignores trailing blanks, LIKE, CASE, CAST, the string functions and
// the server and database property functions.
#include "evaluator.h"

#include "executor.h"
#include "releases.h"

#include <QDateTime>

namespace sqlsim {

namespace {

Value boolean(bool value)
{
    return Value::fromInt(value ? 1 : 0);
}

QString folded(const QString &text)
{
    return nameKey(text);
}

// Whether pattern[p] (a literal, _ or [set]) matches c; *next is the index
// after it.
bool matchOne(QChar c, const QString &pattern, int p, int *next)
{
    const QChar head = pattern[p];
    *next = p + 1;
    if (head == u'_')
        return true;
    if (head == u'[') {
        const int close = int(pattern.indexOf(u']', p + 1));
        if (close > p) {
            *next = close + 1;
            QStringView set = QStringView(pattern).mid(p + 1, close - p - 1);
            bool negate = false;
            if (set.startsWith(u'^')) {
                negate = true;
                set = set.mid(1);
            }
            bool found = false;
            for (qsizetype i = 0; i < set.size(); ++i) {
                if (i + 2 < set.size() && set[i + 1] == u'-') {
                    found = found || (c >= set[i] && c <= set[i + 2]);
                    i += 2;
                } else if (set[i] == c) {
                    found = true;
                }
            }
            return found != negate;
        }
    }
    return head == c;
}

// LIKE with %, _ and [set] wildcards on case-folded text. Backtracks only to
// the last %, so the work stays proportional to text times pattern length.
bool likeMatch(const QString &text, const QString &pattern)
{
    const int n = int(text.size());
    const int m = int(pattern.size());
    int t = 0;
    int p = 0;
    int starP = -1;
    int starT = -1;
    while (t < n) {
        if (p < m && pattern[p] == u'%') {
            while (p < m && pattern[p] == u'%')
                ++p;
            starP = p;
            starT = t;
            continue;
        }
        int next = 0;
        if (p < m && matchOne(text[t], pattern, p, &next)) {
            ++t;
            p = next;
            continue;
        }
        if (starP < 0)
            return false;
        p = starP;
        t = ++starT;
    }
    while (p < m && pattern[p] == u'%')
        ++p;
    return p == m;
}

} // namespace

bool isTrue(const Value &value)
{
    return value.kind == Value::Kind::Int && value.integer != 0;
}

QString toText(const Value &value)
{
    switch (value.kind) {
    case Value::Kind::Null:
        return {};
    case Value::Kind::Int:
        return QString::number(value.integer);
    case Value::Kind::Text:
        return value.text;
    }
    return {};
}

Value toInteger(const Value &value, const Executor &executor)
{
    if (value.kind != Value::Kind::Text)
        return value;
    bool ok = false;
    const qint64 number = value.text.trimmed().toLongLong(&ok);
    if (!ok) {
        if (value.text.trimmed().isEmpty())
            return Value::fromInt(0); // '' converts to 0
        throw SqlError{{executor.message(245, {value.text})}};
    }
    return Value::fromInt(number);
}

QString comparisonKey(const Value &value)
{
    if (value.kind == Value::Kind::Int)
        return QString::number(value.integer);
    bool ok = false;
    const qint64 number = value.text.trimmed().toLongLong(&ok);
    if (ok)
        return QString::number(number);
    return folded(value.text);
}

int sortOrder(const Value &a, const Value &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    if (a.kind == Value::Kind::Int && b.kind == Value::Kind::Int)
        return a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
    if (a.kind != b.kind)
        return a.kind == Value::Kind::Int ? -1 : 1;
    return folded(a.text).compare(folded(b.text));
}

Value castToDateTime(const Value &value, DateTimeKind kind, const Executor &executor)
{
    bool outOfRange = false;
    if (const std::optional<QString> text = convertDateTime(toText(value), kind, &outOfRange))
        return Value::fromText(*text);
    const bool small = kind == DateTimeKind::SmallDateTime;
    const int number = outOfRange ? (small ? 296 : 242) : (small ? 295 : 241);
    throw SqlError{{executor.message(number, {})}};
}

Column::Type columnType(const TypeName &type)
{
    switch (type.base) {
    case TypeName::Base::Int:
        return Column::Type::Int;
    case TypeName::Base::BigInt:
        return Column::Type::BigInt;
    case TypeName::Base::Variant:
        return Column::Type::Variant;
    case TypeName::Base::Text:
        return Column::Type::NVarChar;
    }
    return Column::Type::NVarChar;
}

Evaluator::Evaluator(const ServerModel &model, const Session &session, const Executor &executor)
    : m_model(model), m_session(session), m_executor(executor)
{
}

void Evaluator::raise(int number, const QStringList &args) const
{
    throw SqlError{{m_executor.message(number, args)}};
}

std::optional<int> Evaluator::compare(const Value &a, const Value &b) const
{
    if (a.isNull() || b.isNull())
        return std::nullopt;
    if (a.kind == Value::Kind::Text && b.kind == Value::Kind::Text)
        return folded(a.text).compare(folded(b.text));
    const qint64 x = toInteger(a, m_executor).integer;
    const qint64 y = toInteger(b, m_executor).integer;
    return x < y ? -1 : (x > y ? 1 : 0);
}

Value Evaluator::evaluate(const Expr &expr, const Row &row) const
{
    switch (expr.kind) {
    case Expr::Kind::Literal:
        return expr.literal;
    case Expr::Kind::Column: {
        const auto *values =
            size_t(expr.boundSource) < row.size() ? row[size_t(expr.boundSource)] : nullptr;
        return values ? (*values)[size_t(expr.boundColumn)] : Value::null();
    }
    case Expr::Kind::Variable: {
        const QString &name = expr.name;
        if (name == u"spid")
            return Value::fromInt(m_session.spid);
        if (name == u"version")
            return Value::fromText(versionBanner(m_model));
        if (name == u"servername")
            return Value::fromText(m_model.serverName);
        if (name == u"language")
            return Value::fromText(m_model.chinese ? QStringLiteral("简体中文")
                                                   : QStringLiteral("us_english"));
        if (name == u"rowcount")
            return Value::fromInt(m_session.rowCount);
        if (name == u"trancount" || name == u"error")
            return Value::fromInt(0);
        if (name == u"microsoftversion") {
            const QStringList parts = m_model.productVersion.split(u'.');
            const qint64 build = parts.size() > 2 ? parts[2].toLongLong() : 0;
            return Value::fromInt((qint64(m_model.major) << 24) + build);
        }
        raise(137, {QStringLiteral("@@") + expr.name});
    }
    case Expr::Kind::Function:
        return function(expr, row);
    case Expr::Kind::Negate: {
        const Value value = toInteger(evaluate(*expr.args[0], row), m_executor);
        return value.isNull() ? value : Value::fromInt(-value.integer);
    }
    case Expr::Kind::Arithmetic: {
        const Value a = evaluate(*expr.args[0], row);
        const Value b = evaluate(*expr.args[1], row);
        if (a.isNull() || b.isNull())
            return Value::null();
        if (expr.name == u"+" && a.kind == Value::Kind::Text && b.kind == Value::Kind::Text)
            return Value::fromText(a.text + b.text);
        const qint64 x = toInteger(a, m_executor).integer;
        const qint64 y = toInteger(b, m_executor).integer;
        if (expr.name == u"+")
            return Value::fromInt(x + y);
        if (expr.name == u"-")
            return Value::fromInt(x - y);
        if (expr.name == u"*")
            return Value::fromInt(x * y);
        if (expr.name == u"&")
            return Value::fromInt(x & y);
        if (expr.name == u"|")
            return Value::fromInt(x | y);
        if (expr.name == u"^")
            return Value::fromInt(x ^ y);
        if (y == 0)
            raise(8134);
        return Value::fromInt(expr.name == u"/" ? x / y : x % y);
    }
    case Expr::Kind::Compare: {
        const auto order = compare(evaluate(*expr.args[0], row), evaluate(*expr.args[1], row));
        if (!order)
            return Value::null();
        const QString &op = expr.name;
        const int o = *order;
        if (op == u"=")
            return boolean(o == 0);
        if (op == u"<>")
            return boolean(o != 0);
        if (op == u"<")
            return boolean(o < 0);
        if (op == u">")
            return boolean(o > 0);
        if (op == u"<=")
            return boolean(o <= 0);
        return boolean(o >= 0);
    }
    case Expr::Kind::And: {
        const Value a = evaluate(*expr.args[0], row);
        if (a.kind == Value::Kind::Int && !a.integer)
            return boolean(false);
        const Value b = evaluate(*expr.args[1], row);
        if (b.kind == Value::Kind::Int && !b.integer)
            return boolean(false);
        if (a.isNull() || b.isNull())
            return Value::null();
        return boolean(true);
    }
    case Expr::Kind::Or: {
        const Value a = evaluate(*expr.args[0], row);
        if (isTrue(a))
            return boolean(true);
        const Value b = evaluate(*expr.args[1], row);
        if (isTrue(b))
            return boolean(true);
        if (a.isNull() || b.isNull())
            return Value::null();
        return boolean(false);
    }
    case Expr::Kind::Not: {
        const Value a = evaluate(*expr.args[0], row);
        return a.isNull() ? a : boolean(!isTrue(a));
    }
    case Expr::Kind::In: {
        const Value needle = evaluate(*expr.args[0], row);
        bool unknown = needle.isNull();
        bool found = false;
        for (size_t i = 1; i < expr.args.size() && !found && !needle.isNull(); ++i) {
            const auto order = compare(needle, evaluate(*expr.args[i], row));
            if (!order)
                unknown = true;
            else if (*order == 0)
                found = true;
        }
        if (found)
            return boolean(!expr.negated);
        if (unknown)
            return Value::null();
        return boolean(expr.negated);
    }
    case Expr::Kind::Like: {
        const Value text = evaluate(*expr.args[0], row);
        const Value pattern = evaluate(*expr.args[1], row);
        if (text.isNull() || pattern.isNull())
            return Value::null();
        const bool matched = likeMatch(toText(text).toCaseFolded(), toText(pattern).toCaseFolded());
        return boolean(matched != expr.negated);
    }
    case Expr::Kind::IsNull:
        return boolean(evaluate(*expr.args[0], row).isNull() != expr.negated);
    case Expr::Kind::Between: {
        const Value value = evaluate(*expr.args[0], row);
        const auto low = compare(value, evaluate(*expr.args[1], row));
        const auto high = compare(value, evaluate(*expr.args[2], row));
        if (!low || !high)
            return Value::null();
        return boolean((*low >= 0 && *high <= 0) != expr.negated);
    }
    case Expr::Kind::Case: {
        size_t i = 0;
        Value operand;
        if (expr.hasOperand)
            operand = evaluate(*expr.args[i++], row);
        const size_t pairsEnd = expr.args.size() - (expr.hasElse ? 1 : 0);
        for (; i + 1 < pairsEnd; i += 2) {
            const Value when = evaluate(*expr.args[i], row);
            const bool hit =
                expr.hasOperand ? compare(operand, when).value_or(1) == 0 : isTrue(when);
            if (hit)
                return evaluate(*expr.args[i + 1], row);
        }
        return expr.hasElse ? evaluate(*expr.args.back(), row) : Value::null();
    }
    case Expr::Kind::Cast: {
        const Value value = evaluate(*expr.args[0], row);
        if (value.isNull())
            return value;
        switch (expr.type.base) {
        case TypeName::Base::Int:
        case TypeName::Base::BigInt:
            return toInteger(value, m_executor);
        case TypeName::Base::Variant:
            return value;
        case TypeName::Base::Text: {
            const DateTimeKind dateTime = dateTimeKind(expr.type.spelling);
            if (dateTime != DateTimeKind::None)
                return castToDateTime(value, dateTime, m_executor);
            QString text = toText(value);
            if (expr.type.length > 0 && text.size() > expr.type.length)
                text.truncate(expr.type.length);
            return Value::fromText(text);
        }
        }
        return value;
    }
    case Expr::Kind::CountStar:
        return Value::fromInt(m_rowCount);
    case Expr::Kind::Collate:
        // Every collation played here compares ignoring case and trailing
        // blanks, so the value compares as it is.
        return evaluate(*expr.args[0], row);
    }
    return Value::null();
}

Value Evaluator::function(const Expr &expr, const Row &row) const
{
    const QString &name = expr.name;
    std::vector<Value> args;
    args.reserve(expr.args.size());
    for (const auto &arg : expr.args)
        args.push_back(evaluate(*arg, row));
    auto requireArgs = [&](size_t low, size_t high) {
        if (args.size() < low || args.size() > high)
            raise(174, {name, QString::number(low)});
    };
    auto anyNull = [&]() {
        for (const Value &value : args) {
            if (value.isNull())
                return true;
        }
        return false;
    };
    if (name == u"serverproperty") {
        requireArgs(1, 1);
        return args[0].isNull() ? Value::null() : serverProperty(toText(args[0]));
    }
    if (name == u"databaseproperty") {
        requireArgs(2, 2);
        return anyNull() ? Value::null() : databaseProperty(toText(args[0]), toText(args[1]));
    }
    if (name == u"databasepropertyex") {
        requireArgs(2, 2);
        return anyNull() ? Value::null() : databasePropertyEx(toText(args[0]), toText(args[1]));
    }
    if (name == u"db_id") {
        requireArgs(0, 1);
        const QString database = args.empty() ? m_session.database : toText(args[0]);
        if (!args.empty() && args[0].isNull())
            return Value::null();
        const Database *found = m_model.find(database);
        return found ? Value::fromInt(found->dbid) : Value::null();
    }
    if (name == u"db_name") {
        requireArgs(0, 1);
        if (args.empty())
            return Value::fromText(m_session.database);
        if (args[0].isNull())
            return Value::null();
        const Database *found = m_model.findById(toInteger(args[0], m_executor).integer);
        return found ? Value::fromText(found->name) : Value::null();
    }
    if (name == u"isnull") {
        requireArgs(2, 2);
        return args[0].isNull() ? args[1] : args[0];
    }
    if (name == u"coalesce") {
        for (const Value &value : args) {
            if (!value.isNull())
                return value;
        }
        return Value::null();
    }
    if (name == u"getdate") {
        requireArgs(0, 0);
        return Value::fromText(
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
    }
    if (name == u"substring") {
        requireArgs(3, 3);
        if (anyNull())
            return Value::null();
        const QString text = toText(args[0]);
        const qint64 start = toInteger(args[1], m_executor).integer;
        const qint64 length = toInteger(args[2], m_executor).integer;
        if (length < 0)
            raise(537, {QStringLiteral("substring")});
        const qint64 first = std::max<qint64>(start, 1);
        const qint64 last = start + length; // exclusive, 1-based
        if (last <= first || first > text.size())
            return Value::fromText(QString());
        return Value::fromText(text.mid(first - 1, last - first));
    }
    if (name == u"left" || name == u"right") {
        requireArgs(2, 2);
        if (anyNull())
            return Value::null();
        const QString text = toText(args[0]);
        const qint64 count = toInteger(args[1], m_executor).integer;
        if (count < 0)
            raise(536, {name});
        return Value::fromText(name == u"left" ? text.left(count) : text.right(count));
    }
    if (name == u"upper" || name == u"lower" || name == u"ltrim" || name == u"rtrim") {
        requireArgs(1, 1);
        if (anyNull())
            return Value::null();
        QString text = toText(args[0]);
        if (name == u"upper")
            return Value::fromText(text.toUpper());
        if (name == u"lower")
            return Value::fromText(text.toLower());
        if (name == u"ltrim") {
            int i = 0;
            while (i < text.size() && text[i] == u' ')
                ++i;
            return Value::fromText(text.mid(i));
        }
        int end = int(text.size());
        while (end > 0 && text[end - 1] == u' ')
            --end;
        return Value::fromText(text.left(end));
    }
    if (name == u"len") {
        requireArgs(1, 1);
        if (anyNull())
            return Value::null();
        QString text = toText(args[0]);
        int end = int(text.size());
        while (end > 0 && text[end - 1] == u' ')
            --end;
        return Value::fromInt(end);
    }
    if (name == u"replace") {
        requireArgs(3, 3);
        if (anyNull())
            return Value::null();
        QString text = toText(args[0]);
        const QString find = toText(args[1]);
        if (find.isEmpty())
            return Value::fromText(text);
        // The collation is case-insensitive, so REPLACE matches ignoring case.
        return Value::fromText(text.replace(find, toText(args[2]), Qt::CaseInsensitive));
    }
    if (name == u"charindex") {
        requireArgs(2, 3);
        if (anyNull())
            return Value::null();
        const qint64 start = args.size() > 2 ? toInteger(args[2], m_executor).integer : 1;
        const qsizetype found = toText(args[1]).indexOf(
            toText(args[0]), std::max<qint64>(start, 1) - 1, Qt::CaseInsensitive);
        return Value::fromInt(found < 0 ? 0 : found + 1);
    }
    if (name == u"abs") {
        requireArgs(1, 1);
        const Value value = toInteger(args[0], m_executor);
        return value.isNull() ? value : Value::fromInt(std::abs(value.integer));
    }
    raise(195, {name});
}

Value Evaluator::serverProperty(const QString &property) const
{
    const QString p = property.trimmed().toLower();
    if (p == u"productversion")
        return Value::fromText(m_model.productVersion);
    // The simulator's own: how many injected faults have fired, so a test
    // can tell that its fault was hit.
    if (p == u"sqlsimfaultsfired")
        return Value::fromInt(m_model.faultsFired);
    if (p == u"productlevel") {
        if (!m_model.productLevel.isEmpty())
            return Value::fromText(m_model.productLevel);
        return Value::fromText(productLevel(m_model.major, m_model.minor, m_model.build));
    }
    // Known from SQL Server 2012 on; NULL before, as for any unknown name.
    if (p == u"productupdatelevel") {
        if (m_model.major < 11 || m_model.productUpdateLevel.isEmpty())
            return Value::null();
        return Value::fromText(m_model.productUpdateLevel);
    }
    if (p == u"productmajorversion" && m_model.major >= 11)
        return Value::fromText(QString::number(m_model.major));
    if (p == u"edition")
        return Value::fromText(m_model.edition);
    if (p == u"engineedition") {
        const QString edition = m_model.edition;
        if (edition.startsWith(u"Express"))
            return Value::fromInt(4);
        if (edition.startsWith(u"Enterprise") || edition.startsWith(u"Developer"))
            return Value::fromInt(3);
        if (edition.startsWith(u"Personal") || edition.startsWith(u"Desktop"))
            return Value::fromInt(1);
        return Value::fromInt(2);
    }
    if (p == u"servername" || p == u"machinename")
        return Value::fromText(m_model.serverName);
    if (p == u"collation")
        return Value::fromText(m_model.collation);
    if (p == u"isclustered" || p == u"isintegratedsecurityonly" || p == u"isfulltextinstalled")
        return Value::fromInt(0);
    if (p == u"issingleuser")
        return Value::fromInt(0);
    return Value::null();
}

Value Evaluator::databaseProperty(const QString &databaseName, const QString &property) const
{
    const Database *database = m_model.find(databaseName);
    if (!database)
        return Value::null();
    const qint32 status = m_model.statusOf(*database);
    const QString p = property.trimmed().toLower();
    auto bit = [&](qint32 mask) { return Value::fromInt((status & mask) ? 1 : 0); };
    if (p == u"isshutdown")
        return bit(StatusBit::Shutdown);
    if (p == u"isinstandby")
        return bit(StatusBit::Standby);
    if (p == u"isdetached")
        return bit(StatusBit::Detached);
    if (p == u"isinload")
        return bit(StatusBit::Loading);
    if (p == u"isinrecovery")
        return bit(StatusBit::PreRecovery | StatusBit::Recovering);
    if (p == u"issuspect" || p == u"isnotrecovered")
        return bit(StatusBit::Suspect);
    if (p == u"isoffline")
        return bit(StatusBit::Offline);
    if (p == u"isreadonly")
        return bit(StatusBit::ReadOnly);
    if (p == u"isdboonly")
        return bit(StatusBit::DboUseOnly);
    if (p == u"issingleuser")
        return bit(StatusBit::SingleUser);
    if (p == u"isemergencymode")
        return bit(StatusBit::Emergency);
    if (p == u"isautoshrink")
        return bit(StatusBit::AutoShrink);
    if (p == u"isautoclose")
        return bit(StatusBit::AutoClose);
    if (p == u"istornpagedetectionenabled")
        return bit(StatusBit::TornPage);
    if (p == u"istrunclog")
        return bit(StatusBit::TruncLog);
    if (p == u"isbulkcopy")
        return bit(StatusBit::SelectInto);
    if (p == u"version")
        return Value::fromInt(m_model.major < 9 ? 539 : m_model.major == 9 ? 611 : 655);
    return Value::null();
}

Value Evaluator::databasePropertyEx(const QString &databaseName, const QString &property) const
{
    const Database *database = m_model.find(databaseName);
    if (!database)
        return Value::null();
    const QString p = property.trimmed().toLower();
    const DatabaseState state = m_model.stateOf(*database);
    const qint32 status = m_model.statusOf(*database);
    if (p == u"status") {
        // RECOVERY_PENDING has no word of its own in this property.
        return Value::fromText(state == DatabaseState::RecoveryPending ? QStringLiteral("SUSPECT")
                                                                       : stateName(state));
    }
    if (p == u"useraccess") {
        if (status & StatusBit::SingleUser)
            return Value::fromText(userAccessName(UserAccess::Single));
        if (status & StatusBit::DboUseOnly)
            return Value::fromText(userAccessName(UserAccess::Restricted));
        return Value::fromText(userAccessName(UserAccess::Multi));
    }
    if (p == u"updateability") {
        const bool readOnly = state == DatabaseState::Emergency || (status & StatusBit::ReadOnly);
        return Value::fromText(readOnly ? QStringLiteral("READ_ONLY")
                                        : QStringLiteral("READ_WRITE"));
    }
    if (p == u"recovery")
        return Value::fromText((status & StatusBit::TruncLog) ? QStringLiteral("SIMPLE")
                                                              : QStringLiteral("FULL"));
    if (p == u"collation")
        return Value::fromText(m_model.collationOf(*database));
    if (p == u"version")
        return databaseProperty(databaseName, property);
    if (p == u"isautoshrink")
        return Value::fromInt((status & StatusBit::AutoShrink) ? 1 : 0);
    if (p == u"isinstandby")
        return Value::fromInt((status & StatusBit::Standby) ? 1 : 0);
    return Value::null();
}

Column Evaluator::describe(const Expr &expr, const std::vector<const Table *> &tables) const
{
    Column column;
    column.maxChars = 4000;
    switch (expr.kind) {
    case Expr::Kind::Literal:
        if (expr.literal.kind == Value::Kind::Text) {
            column.type = Column::Type::NVarChar;
            column.maxChars = std::max<int>(1, int(expr.literal.text.size()));
        } else {
            column.type = Column::Type::Int;
            if (expr.literal.kind == Value::Kind::Int &&
                (expr.literal.integer > 2147483647LL || expr.literal.integer < -2147483648LL))
                column.type = Column::Type::BigInt;
        }
        return column;
    case Expr::Kind::Column: {
        const Table *table = tables[size_t(expr.boundSource)];
        const TableColumn &source = table->columns[size_t(expr.boundColumn)];
        column.name = source.name;
        column.type = source.type;
        column.maxChars = source.maxChars;
        return column;
    }
    case Expr::Kind::Variable:
        if (expr.name == u"spid" || expr.name == u"rowcount" || expr.name == u"trancount" ||
            expr.name == u"error" || expr.name == u"microsoftversion")
            column.type = Column::Type::Int;
        return column;
    case Expr::Kind::Function: {
        const QString &name = expr.name;
        if (name == u"serverproperty" || name == u"databasepropertyex")
            column.type = Column::Type::Variant;
        else if (name == u"databaseproperty" || name == u"db_id" || name == u"len" ||
                 name == u"charindex" || name == u"abs")
            column.type = Column::Type::Int;
        else if ((name == u"isnull" || name == u"coalesce") && !expr.args.empty())
            column = describe(*expr.args[0], tables);
        else if (name == u"db_name")
            column.maxChars = 128;
        column.name.clear();
        return column;
    }
    case Expr::Kind::Arithmetic: {
        const Column a = describe(*expr.args[0], tables);
        const Column b = describe(*expr.args[1], tables);
        if (a.type == Column::Type::NVarChar && b.type == Column::Type::NVarChar)
            column.type = Column::Type::NVarChar;
        else if (a.type == Column::Type::BigInt || b.type == Column::Type::BigInt)
            column.type = Column::Type::BigInt;
        else
            column.type = Column::Type::Int;
        return column;
    }
    case Expr::Kind::Case: {
        const size_t first = expr.hasOperand ? 2 : 1;
        for (size_t i = first; i < expr.args.size(); i += 2) {
            const Expr &result = *expr.args[i];
            if (result.kind == Expr::Kind::Literal && result.literal.isNull())
                continue;
            column = describe(result, tables);
            column.name.clear();
            if (column.type == Column::Type::NVarChar)
                column.maxChars = 4000;
            return column;
        }
        if (expr.hasElse) {
            column = describe(*expr.args.back(), tables);
            column.name.clear();
        }
        return column;
    }
    case Expr::Kind::Collate:
        column = describe(*expr.args[0], tables);
        column.name.clear();
        return column;
    case Expr::Kind::Cast:
        column.type = columnType(expr.type);
        column.maxChars = expr.type.length > 0 ? expr.type.length : 30;
        column.dateTime = dateTimeKind(expr.type.spelling);
        return column;
    default:
        column.type = Column::Type::Int;
        return column;
    }
}

} // namespace sqlsim
