// Table reading through libmdb, with the null mask consulted per row.

#include "jetreader.h"

#include "dberror.h"

#include <QDir>
#include <QFile>
#include <cstdio>
#include <mdbtools.h>
#include <memory>
#include <unistd.h>

namespace jet {
namespace {

// Large enough for any Text value and for Memo values of ordinary length;
// libmdb cuts longer values at this size.
constexpr size_t BindSize = 64 * 1024;

struct HandleCloser
{
    void operator()(MdbHandle *mdb) const { mdb_close(mdb); }
};
struct TableFreer
{
    void operator()(MdbTableDef *table) const { mdb_free_tabledef(table); }
};
using Handle = std::unique_ptr<MdbHandle, HandleCloser>;
using TableDef = std::unique_ptr<MdbTableDef, TableFreer>;

QString describe(const QString &path, const QString &what)
{
    return QStringLiteral("配置数据库“%1”%2").arg(QDir::toNativeSeparators(path), what);
}

// libmdb reports a page it cannot read (past the end of a truncated file, or
// not the page it expected) only on stderr and then carries on with what it
// has, which would make a damaged file look like one with fewer rows or
// tables. While the file is read, stderr is redirected into a temporary file
// so that those reports can be turned into an error; anything else libmdb
// prints is passed on to stderr afterwards.
class LibmdbMessages
{
public:
    LibmdbMessages()
    {
        std::fflush(stderr);
        m_capture = std::tmpfile();
        m_saved = m_capture ? dup(STDERR_FILENO) : -1;
        if (m_saved < 0 || dup2(fileno(m_capture), STDERR_FILENO) < 0) {
            // Not captured: libmdb then prints straight to stderr.
            if (m_saved >= 0)
                close(m_saved);
            m_saved = -1;
            if (m_capture)
                std::fclose(m_capture);
            m_capture = nullptr;
        }
    }
    ~LibmdbMessages() { finish(); }
    LibmdbMessages(const LibmdbMessages &) = delete;
    LibmdbMessages &operator=(const LibmdbMessages &) = delete;

    // Restores stderr and returns the lines libmdb printed meanwhile that
    // say a page could not be read; the other lines go to stderr.
    QStringList finish()
    {
        QStringList damage;
        if (m_saved < 0)
            return damage;
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
        QByteArray output;
        if (std::fseek(m_capture, 0, SEEK_SET) == 0) {
            char buffer[4096];
            size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, m_capture)) > 0)
                output.append(buffer, qsizetype(n));
        }
        std::fclose(m_capture);
        m_capture = nullptr;
        static const char *const damageMarks[] = {"beyond EOF", "failed", "Unable to",
                                                  "not a valid", "Unrecognized"};
        for (const QByteArray &line : output.split('\n')) {
            if (line.trimmed().isEmpty())
                continue;
            bool isDamage = false;
            for (const char *mark : damageMarks)
                isDamage = isDamage || line.contains(mark);
            if (isDamage)
                damage << QString::fromUtf8(line.trimmed());
            else
                std::fprintf(stderr, "%s\n", line.constData());
        }
        return damage;
    }

private:
    std::FILE *m_capture = nullptr;
    int m_saved = -1;
};

ColumnKind kindOf(int type)
{
    switch (type) {
    case MDB_BOOL:
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
        return ColumnKind::Integer;
    case MDB_FLOAT:
    case MDB_DOUBLE:
    case MDB_MONEY:
    case MDB_NUMERIC:
        return ColumnKind::Real;
    case MDB_OLE:
    case MDB_BINARY:
    case MDB_COMPLEX:
        return ColumnKind::Binary;
    default:
        return ColumnKind::Text;
    }
}

// The null flags of the row that mdb_fetch_row() has just read. The fetch
// leaves the row's page in the handle's page buffer and the table's row
// cursor one past the row; reading a Memo value may load another page, so
// the data page is loaded again when it is no longer there.
std::vector<bool> nullFlags(MdbHandle *mdb, MdbTableDef *table)
{
    std::vector<bool> isNull(table->num_cols, false);
    if (table->cur_row == 0)
        return isNull;
    if (mdb->cur_pg != table->cur_phys_pg && mdb_read_pg(mdb, table->cur_phys_pg) <= 0)
        return isNull;
    int start = 0;
    size_t length = 0;
    if (mdb_find_row(mdb, int(table->cur_row) - 1, &start, &length) != 0)
        return isNull;
    std::vector<MdbField> fields(table->num_cols > 256 ? table->num_cols : 256);
    // The count is that of the columns the row holds; a column added to the
    // table after the row was written is NULL in it.
    const int count = mdb_crack_row(table, start, length, fields.data());
    if (count <= 0)
        return isNull;
    for (size_t i = 0; i < isNull.size(); ++i)
        isNull[i] = i >= size_t(count) || fields[i].is_null != 0;
    return isNull;
}

Table readTable(const QString &path, MdbCatalogEntry *entry)
{
    Table result;
    result.name = QString::fromUtf8(entry->object_name);
    const TableDef table(mdb_read_table(entry));
    if (!table || !mdb_read_columns(table.get()))
        throw DbError(
            describe(path, QStringLiteral("已损坏：无法读取表 %1 的定义。").arg(result.name)));
    MdbHandle *mdb = entry->mdb;
    const unsigned columnCount = table->num_cols;

    std::vector<std::vector<char>> buffers(columnCount, std::vector<char>(BindSize + 1, '\0'));
    std::vector<int> lengths(columnCount, 0);
    std::vector<int> types(columnCount, 0);
    for (unsigned i = 0; i < columnCount; ++i) {
        auto *column = static_cast<MdbColumn *>(g_ptr_array_index(table->columns, i));
        types[i] = column->col_type;
        result.columns.push_back({QString::fromUtf8(column->name), kindOf(column->col_type)});
        mdb_bind_column(table.get(), int(i) + 1, buffers[i].data(), &lengths[i]);
    }

    mdb_rewind_table(table.get());
    while (mdb_fetch_row(table.get())) {
        const std::vector<bool> isNull = nullFlags(mdb, table.get());
        std::vector<DbValue> row;
        row.reserve(columnCount);
        for (unsigned i = 0; i < columnCount; ++i) {
            // A Yes/No value lives in the null mask itself and is never NULL.
            const bool null = types[i] != MDB_BOOL && isNull[i];
            if (null || result.columns[i].kind == ColumnKind::Binary)
                row.emplace_back(std::nullopt);
            else
                row.emplace_back(QString::fromUtf8(buffers[i].data(), lengths[i]));
        }
        result.rows.push_back(std::move(row));
    }
    // The definition keeps the table's row count; fewer rows read means
    // data pages are missing or unreadable.
    if (result.rows.size() != table->num_rows)
        throw DbError(
            describe(path, QStringLiteral("已损坏：表 %1 记录的行数为 %2，实际读到 %3 行。")
                               .arg(result.name)
                               .arg(table->num_rows)
                               .arg(result.rows.size())));
    return result;
}

std::vector<Table> readAll(const QString &path, MdbHandle *mdb)
{
    mdb_set_bind_size(mdb, BindSize);
    mdb_set_date_fmt(mdb, "%Y-%m-%d %H:%M:%S");
    if (!mdb_read_catalog(mdb, MDB_TABLE))
        throw DbError(describe(path, QStringLiteral("已损坏：无法读取系统表 MSysObjects。")));
    std::vector<Table> tables;
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type != MDB_TABLE || !mdb_is_user_table(entry))
            continue;
        tables.push_back(readTable(path, entry));
    }
    return tables;
}

} // namespace

std::vector<Table> readUserTables(const QString &path)
{
    LibmdbMessages messages;
    std::vector<Table> tables;
    QString failure;
    {
        const Handle mdb(mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS));
        if (!mdb) {
            failure = describe(path, QStringLiteral("无法由 mdbtools 打开，文件可能已损坏。"));
        } else {
            try {
                tables = readAll(path, mdb.get());
            } catch (const DbError &e) {
                failure = e.description();
            }
        }
    }
    // A page that could not be read explains any other failure best.
    const QStringList damage = messages.finish();
    if (!damage.isEmpty())
        throw DbError(
            describe(path, QStringLiteral("已损坏或被截断，有的页无法读取（mdbtools：%1）。")
                               .arg(damage.join(QStringLiteral("；")))));
    if (!failure.isEmpty())
        throw DbError(failure);
    return tables;
}

} // namespace jet
