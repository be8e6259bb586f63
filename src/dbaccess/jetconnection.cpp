// Jet tables loaded into an in-memory SQLite database and queried there.

#include "jetconnection.h"

#include "dberror.h"
#include "jetheader.h"
#include "jetreader.h"

#include <sqlite3.h>

namespace {

const char *const TextCollation = "JETTEXT";

// Jet compares text without regard to letter case.
int compareText(void *, int leftLength, const void *left, int rightLength, const void *right)
{
    const QString a = QString::fromUtf8(static_cast<const char *>(left), leftLength);
    const QString b = QString::fromUtf8(static_cast<const char *>(right), rightLength);
    const int order = a.compare(b, Qt::CaseInsensitive);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

QString quoteName(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

QString declaredType(jet::ColumnKind kind)
{
    switch (kind) {
    case jet::ColumnKind::Integer:
        return QStringLiteral("INTEGER");
    case jet::ColumnKind::Real:
        return QStringLiteral("REAL");
    case jet::ColumnKind::Binary:
        return QStringLiteral("BLOB");
    case jet::ColumnKind::Text:
        break;
    }
    return QStringLiteral("TEXT COLLATE ") + QLatin1String(TextCollation);
}

[[noreturn]] void fail(sqlite3 *db, const QString &sql)
{
    throw DbError(QString::fromUtf8(sqlite3_errmsg(db)) + QStringLiteral("（语句：%1）").arg(sql));
}

class Statement
{
public:
    Statement(sqlite3 *db, const QString &sql) : m_db(db)
    {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_stmt, nullptr) !=
                SQLITE_OK ||
            !m_stmt)
            fail(db, sql);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    sqlite3_stmt *get() const { return m_stmt; }
    // True for a row, false when done; throws on failure.
    bool step(const QString &sql)
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        fail(m_db, sql);
    }

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

void run(sqlite3 *db, const QString &sql)
{
    Statement statement(db, sql);
    while (statement.step(sql)) {
    }
}

void loadTable(sqlite3 *db, const jet::Table &table)
{
    QStringList definitions;
    QStringList placeholders;
    for (const jet::Column &column : table.columns) {
        definitions << quoteName(column.name) + QLatin1Char(' ') + declaredType(column.kind);
        placeholders << QStringLiteral("?");
    }
    run(db, QStringLiteral("CREATE TABLE %1 (%2)")
                .arg(quoteName(table.name), definitions.join(QLatin1String(", "))));
    if (table.columns.empty())
        return;
    const QString insert = QStringLiteral("INSERT INTO %1 VALUES (%2)")
                               .arg(quoteName(table.name), placeholders.join(QLatin1String(",")));
    Statement statement(db, insert);
    for (const std::vector<DbValue> &row : table.rows) {
        sqlite3_reset(statement.get());
        for (size_t i = 0; i < row.size(); ++i) {
            if (row[i]) {
                const QByteArray text = row[i]->toUtf8();
                sqlite3_bind_text(statement.get(), int(i) + 1, text.constData(), int(text.size()),
                                  SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_null(statement.get(), int(i) + 1);
            }
        }
        statement.step(insert);
    }
}

} // namespace

JetConnection::JetConnection() = default;

JetConnection::~JetConnection()
{
    sqlite3_close(m_db);
}

void JetConnection::open(const QString &path, const QString &password)
{
    jet::verifyDatabaseFile(path, password);
    const std::vector<jet::Table> tables = jet::readUserTables(path);

    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        throw DbError(message);
    }
    try {
        if (sqlite3_create_collation(db, TextCollation, SQLITE_UTF8, nullptr, compareText) !=
            SQLITE_OK)
            fail(db, QString());
        run(db, QStringLiteral("BEGIN"));
        QStringList names;
        for (const jet::Table &table : tables) {
            loadTable(db, table);
            names << table.name;
        }
        run(db, QStringLiteral("COMMIT"));
        sqlite3_close(m_db);
        m_db = db;
        m_tables = names;
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
}

bool JetConnection::isOpen() const
{
    return m_db != nullptr;
}

void JetConnection::execute(const QString &sql)
{
    query(sql);
}

RecordSet JetConnection::query(const QString &sql)
{
    if (!m_db)
        throw DbError(QStringLiteral("对象关闭时，不允许操作。"));
    const QString translated = translate(sql);
    Statement statement(m_db, translated);
    if (!sqlite3_stmt_readonly(statement.get()))
        throw DbError(QStringLiteral("配置数据库是只读的，不能执行修改数据的语句：%1").arg(sql));

    QStringList fields;
    const int columns = sqlite3_column_count(statement.get());
    for (int i = 0; i < columns; ++i)
        fields << QString::fromUtf8(sqlite3_column_name(statement.get(), i));
    std::vector<std::vector<DbValue>> rows;
    while (statement.step(sql)) {
        std::vector<DbValue> row;
        row.reserve(size_t(columns));
        for (int i = 0; i < columns; ++i) {
            if (sqlite3_column_type(statement.get(), i) == SQLITE_NULL) {
                row.emplace_back(std::nullopt);
            } else {
                const auto *text =
                    reinterpret_cast<const char *>(sqlite3_column_text(statement.get(), i));
                row.emplace_back(QString::fromUtf8(text, sqlite3_column_bytes(statement.get(), i)));
            }
        }
        rows.push_back(std::move(row));
    }
    return RecordSet(fields, std::move(rows));
}

QString JetConnection::translate(const QString &jetSql)
{
    const QString collate = QStringLiteral(" COLLATE ") + QLatin1String(TextCollation);
    QString out;
    out.reserve(jetSql.size() + 32);
    qsizetype i = 0;
    while (i < jetSql.size()) {
        const QChar c = jetSql.at(i);
        if (c == QLatin1Char('[') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
            // A quoted name: copied unchanged up to its closing quote.
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            qsizetype end = jetSql.indexOf(close, i + 1);
            end = end < 0 ? jetSql.size() : end + 1;
            out += jetSql.mid(i, end - i);
            i = end;
        } else if (c == QLatin1Char('\'')) {
            // A text literal; '' inside it stands for one quote.
            qsizetype end = i + 1;
            while (end < jetSql.size()) {
                if (jetSql.at(end) == QLatin1Char('\'')) {
                    if (end + 1 < jetSql.size() && jetSql.at(end + 1) == QLatin1Char('\'')) {
                        end += 2;
                        continue;
                    }
                    break;
                }
                ++end;
            }
            if (end >= jetSql.size()) { // unterminated: left for SQLite to report
                out += jetSql.mid(i);
                break;
            }
            out += jetSql.mid(i, end + 1 - i) + collate;
            i = end + 1;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}
