// Writes Jet 4 files byte by byte: header page with the masked password,
// usage maps, the MSysObjects catalogue and the user tables.

#include "jetgen.h"

#include <QFile>
#include <QtEndian>
#include <array>
#include <cmath>

namespace jetgen {
namespace {

// Each page below is built at exactly this size and buildDatabase joins them in order, so page n
// starts at byte n * 4096 of the file.
constexpr int PageSize = 4096;
constexpr int MSysObjectsPage = 2; // both readers look for the catalogue here
constexpr int UsageMapPage = 1;
// One bit per page in a 64-byte bitmap, so only pages 0 to 511 can be marked; usageMapRow and
// buildDatabase throw past that.
constexpr int UsageMapBits = 64 * 8;

// Only Int and Long count as fixed(); Text and Ole go to the variable area of a row.
constexpr quint8 TypeInt = 0x03;
constexpr quint8 TypeLong = 0x04;
constexpr quint8 TypeText = 0x0A;
constexpr quint8 TypeOle = 0x0B;

constexpr quint8 FlagFixed = 0x01;
constexpr quint8 FlagNullable = 0x02;

// Writes into data() without growing, so the buffer must already reach offset + 2; put32 likewise
// needs offset + 4.
void put16(QByteArray &buffer, int offset, quint16 value)
{
    qToLittleEndian(value, buffer.data() + offset);
}

void put32(QByteArray &buffer, int offset, quint32 value)
{
    qToLittleEndian(value, buffer.data() + offset);
}

// Grows the buffer by two bytes first, then writes into them, so the value always lands at the
// end.
void append16(QByteArray &buffer, quint16 value)
{
    buffer.append(2, '\0');
    put16(buffer, int(buffer.size()) - 2, value);
}

// Each QChar becomes two little-endian bytes, so "Ab" gives 41 00 62 00; a character outside the
// BMP stays as its two UTF-16 units.
QByteArray ucs2(const QString &text)
{
    QByteArray bytes;
    for (QChar c : text)
        append16(bytes, c.unicode());
    return bytes;
}

// The RC4 keystream; the header page is masked with the one of key C7 DA 39 6B.
QByteArray rc4Keystream(const QByteArray &key, int length)
{
    // Key schedule of RC4: key.at(i % key.size()) repeats the key over all 256 steps and needs a
    // non-empty key; quint8 arithmetic gives the wrap mod 256.
    std::array<quint8, 256> s{};
    for (int i = 0; i < 256; ++i)
        s[size_t(i)] = quint8(i);
    quint8 j = 0;
    for (int i = 0; i < 256; ++i) {
        j = quint8(j + s[size_t(i)] + quint8(key.at(i % key.size())));
        std::swap(s[size_t(i)], s[j]);
    }
    // Output loop: each byte is s[s[a] + s[b]] after the swap, indices wrapping at 256.
    QByteArray out(length, '\0');
    quint8 a = 0;
    quint8 b = 0;
    for (int n = 0; n < length; ++n) {
        a = quint8(a + 1);
        b = quint8(b + s[a]);
        std::swap(s[a], s[b]);
        out[n] = char(s[quint8(s[a] + s[b])]);
    }
    return out;
}

// Text as Access stores it: "compressed" (FF FE, then one byte per
// character) when every character is in U+0001..U+00FF and that is
// shorter, otherwise UCS-2LE.
QByteArray encodeText(const QString &text)
{
    // More than two characters are needed because compression only pays then: "abc" is FF FE 61 62
    // 63, 5 bytes against 6, while "ab" would be 4 bytes either way and stays UCS-2. A NUL or any
    // character above 0xFF also keeps UCS-2.
    bool narrow = text.size() > 2;
    for (QChar c : text) {
        if (c.unicode() == 0 || c.unicode() > 0xFF)
            narrow = false;
    }
    if (!narrow)
        return ucs2(text);
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar c : text)
        bytes.append(char(c.unicode()));
    return bytes;
}

struct ColumnDef
{
    QString name;
    quint8 type = TypeText;
    int number = 0;
    int varIndex = 0;    // position among the variable columns
    int fixedOffset = 0; // position in the fixed area
    int length = 0;      // bytes: 4 LONG, 2 INT, 510 TEXT, 0 OLE

    bool fixed() const { return type == TypeInt || type == TypeLong; }
};

struct TableDef
{
    QString name;
    bool system = false;
    std::vector<ColumnDef> columns;
    int fixedSize = 0;
    int varCount = 0;

    // Columns are numbered in add order; fixed ones take the next offset in the fixed area,
    // variable ones the next varIndex. For MSysObjects: Id at 0, Name var 0, Type at 4, Flags at
    // 6, LvProp var 1, giving fixedSize 10 and varCount 2.
    void add(const QString &columnName, quint8 type)
    {
        ColumnDef c;
        c.name = columnName;
        c.type = type;
        c.number = int(columns.size());
        if (c.fixed()) {
            c.length = type == TypeLong ? 4 : 2;
            c.fixedOffset = fixedSize;
            fixedSize += c.length;
        } else {
            c.length = type == TypeText ? 510 : 0;
            c.varIndex = varCount++;
        }
        columns.push_back(c);
    }
};

// One cell: a number for fixed columns, encoded bytes for variable ones.
struct Cell
{
    // Defaults to NULL; number is read only for fixed columns and bytes only for variable ones.
    bool isNull = true;
    quint32 number = 0;
    QByteArray bytes;
};

// Row layout: column count, fixed area, variable data, end offset, variable offsets last to first,
// variable count, null mask. cells needs one entry per column, indexed by number.
QByteArray buildRow(const TableDef &table, const std::vector<Cell> &cells)
{
    const int count = int(table.columns.size());
    QByteArray row;
    append16(row, quint16(count));
    row.append(table.fixedSize, '\0');
    std::vector<quint16> varOffsets(size_t(table.varCount), 0);
    // One bit per column rounded up: five columns need one byte.
    QByteArray nullMask((count + 7) / 8, '\0');
    for (const ColumnDef &c : table.columns) {
        const Cell &cell = cells[size_t(c.number)];
        // A set bit marks a value that is present; NULL leaves it clear.
        if (!cell.isNull)
            nullMask[c.number / 8] = char(quint8(nullMask[c.number / 8]) | (1 << (c.number % 8)));
        if (c.fixed()) {
            if (cell.isNull)
                continue;
            // The 2 skips the leading column count.
            if (c.type == TypeLong)
                put32(row, 2 + c.fixedOffset, cell.number);
            else
                put16(row, 2 + c.fixedOffset, quint16(cell.number));
        }
    }
    // Variable data in column order; a NULL or empty value takes no bytes.
    for (const ColumnDef &c : table.columns) {
        if (c.fixed())
            continue;
        // The offset is taken even for NULL, so that column has zero length up to the next offset.
        // A catalogue row for "abc" puts Name at 12 (5 bytes) and LvProp at 17.
        varOffsets[size_t(c.varIndex)] = quint16(row.size());
        const Cell &cell = cells[size_t(c.number)];
        if (!cell.isNull)
            row.append(cell.bytes);
    }
    // Lets a reader size the last variable column; the row above ends 17, 17, 12, 2, mask, 26
    // bytes in all.
    append16(row, quint16(row.size())); // end of the variable data
    for (int i = table.varCount - 1; i >= 0; --i)
        append16(row, varOffsets[size_t(i)]);
    append16(row, quint16(table.varCount));
    row.append(nullMask);
    return row;
}

// One page: header fields, then a 25-byte block per column, then each name as a byte length and
// UCS-2, then FFFF; the body starts at 63 and its end is stored at offset 8.
QByteArray buildTableDefinition(const TableDef &table, quint32 rowCount, int usageMapRow)
{
    QByteArray page(PageSize, '\0');
    page[0] = 0x02;
    page[1] = 0x01;
    put32(page, 16, rowCount);
    page[40] = char(table.system ? 0x53 : 0x4E);
    put16(page, 41, quint16(table.columns.size()));
    put16(page, 43, quint16(table.varCount));
    put16(page, 45, quint16(table.columns.size()));
    // The usage map page in the upper bits and the row in the low byte: row 2 on page 1 gives
    // 0x102.
    const quint32 mapPointer = quint32(UsageMapPage << 8 | usageMapRow);
    put32(page, 55, mapPointer);
    put32(page, 59, mapPointer);

    QByteArray body;
    for (const ColumnDef &c : table.columns) {
        QByteArray block(25, '\0');
        block[0] = char(c.type);
        put16(block, 5, quint16(c.number));
        put16(block, 7, quint16(c.fixed() ? 0 : c.varIndex));
        put16(block, 9, quint16(c.number));
        if (c.type == TypeText) {
            put16(block, 11, 0x0409);
            block[16] = 0x01; // Unicode compression allowed
        }
        block[15] = char(FlagNullable | (c.fixed() ? FlagFixed : 0));
        put16(block, 21, quint16(c.fixed() ? c.fixedOffset : 0));
        put16(block, 23, quint16(c.length));
        body.append(block);
    }
    for (const ColumnDef &c : table.columns) {
        const QByteArray name = ucs2(c.name);
        append16(body, quint16(name.size()));
        body.append(name);
    }
    append16(body, 0xFFFF);
    // Columns with long names can outgrow the page; this throws instead of writing past it.
    if (63 + body.size() > PageSize)
        throw GenerateError("table definition of " + table.name.toStdString() +
                            " does not fit one page");
    page.replace(63, int(body.size()), body);
    put32(page, 8, quint32(63 + body.size()));
    return page;
}

// Packs rows into data pages owned by the table definition at tdefPage.
std::vector<QByteArray> buildDataPages(quint32 tdefPage, const std::vector<QByteArray> &rows)
{
    // Rows fill each page from its end downward while the offset table grows from byte 14 upward;
    // empty input gives no pages.
    std::vector<QByteArray> pages;
    size_t next = 0;
    while (next < rows.size()) {
        QByteArray page(PageSize, '\0');
        page[0] = 0x01;
        page[1] = 0x01;
        put32(page, 4, tdefPage);
        int end = PageSize;
        int count = 0;
        while (next < rows.size()) {
            const QByteArray &row = rows[next];
            const int start = end - int(row.size());
            // Checked before the fit test, so a row that no empty page could hold throws instead
            // of opening new pages forever.
            if (row.size() > PageSize - 16)
                throw GenerateError("row too long for one page");
            // The row must start above the table including its own new entry. A first row of 26
            // bytes starts at 4070, well above 16.
            if (start < 14 + 2 * (count + 1))
                break;
            page.replace(start, int(row.size()), row);
            put16(page, 14 + 2 * count, quint16(start));
            end = start;
            ++count;
            ++next;
        }
        put16(page, 12, quint16(count));
        // Free space between table and rows: 4070 - 16 = 4054 for that one-row page.
        put16(page, 2, quint16(end - (14 + 2 * count)));
        pages.push_back(page);
    }
    return pages;
}

QByteArray usageMapRow(const std::vector<quint32> &ownedPages)
{
    // Five leading zero bytes, then the bitmap: page 3 sets bit 3 of byte 5, giving 0x08.
    QByteArray row(5 + 64, '\0'); // type 0, first page 0, bitmap
    for (quint32 page : ownedPages) {
        if (page >= UsageMapBits)
            throw GenerateError("database too large for one usage map");
        row[int(5 + page / 8)] = char(quint8(row[int(5 + page / 8)]) | (1 << (page % 8)));
    }
    return row;
}

QByteArray buildHeader(const Options &options)
{
    if (options.password.size() > 20)
        throw GenerateError("a database password has at most 20 characters");
    QByteArray page(PageSize, '\0');
    page[1] = 0x01;
    page.replace(4, 16, QByteArray("Standard Jet DB\0", 16));
    put32(page, 0x14, 1); // Jet 4
    put16(page, 0x3C, 1252);
    put32(page, 0x6E, 0x0409);
    qToLittleEndian(options.creationDate, page.data() + 0x72);

    // The password field is masked twice: with the integer part of the
    // creation date, repeated, and then with the header keystream below.
    QByteArray password = ucs2(options.password);
    // A 20-character password fills all 40 bytes as UCS-2; shorter ones are zero-padded.
    password.append(40 - password.size(), '\0');
    QByteArray dateMask(4, '\0');
    // Only the integer part of the date is used, as a little-endian 32-bit value repeated every
    // four bytes across the 40.
    put32(dateMask, 0, quint32(qint32(std::floor(options.creationDate))));
    for (int i = 0; i < 40; ++i)
        password[i] = char(password[i] ^ dateMask[i % 4]);
    page.replace(0x42, 40, password);

    const QByteArray keystream = rc4Keystream(QByteArray("\xC7\xDA\x39\x6B", 4), 128);
    // The 128 bytes from 0x18 cover the password at 0x42 and the date at 0x72, so every field must
    // be written before this loop; the date mask above uses the unmasked date.
    for (int i = 0; i < 128; ++i)
        page[0x18 + i] = char(page[0x18 + i] ^ keystream[i]);
    return page;
}

} // namespace

QByteArray buildDatabase(const std::vector<Table> &tables, const Options &options)
{
    TableDef catalogue;
    catalogue.name = QStringLiteral("MSysObjects");
    catalogue.system = true;
    catalogue.add(QStringLiteral("Id"), TypeLong);
    catalogue.add(QStringLiteral("Name"), TypeText);
    catalogue.add(QStringLiteral("Type"), TypeInt);
    catalogue.add(QStringLiteral("Flags"), TypeLong);
    catalogue.add(QStringLiteral("LvProp"), TypeOle); // mdbtools needs it, always NULL

    // Pages 0 to 3 are fixed; each user table follows with its definition
    // and data pages.
    std::vector<QByteArray> pages(4);
    std::vector<QByteArray> mapRows;
    std::vector<QByteArray> catalogueRows;
    // Map row 0 owns page 3, which matches the row 0 passed when the catalogue definition is
    // built.
    mapRows.push_back(usageMapRow({3}));

    for (const Table &table : tables) {
        if (table.name.isEmpty() || table.name.size() > 64)
            throw GenerateError("table names have 1 to 64 characters");
        TableDef def;
        def.name = table.name;
        // Every user column is Text.
        for (const QString &column : table.columns)
            def.add(column, TypeText);

        std::vector<QByteArray> rows;
        for (const std::vector<Value> &values : table.rows) {
            if (values.size() != def.columns.size())
                throw GenerateError("row of " + table.name.toStdString() +
                                    " has the wrong number of values");
            std::vector<Cell> cells(values.size());
            for (size_t i = 0; i < values.size(); ++i) {
                // An empty optional stays NULL.
                if (!values[i])
                    continue;
                if (values[i]->size() > 255)
                    throw GenerateError("a Text(255) value has at most 255 characters");
                cells[i].isNull = false;
                cells[i].bytes = encodeText(*values[i]);
            }
            rows.push_back(buildRow(def, cells));
        }

        // The definition takes the next free page and its data pages follow at once;
        // mapRows.size() before the push is the row the definition points to.
        const quint32 tdefPage = quint32(pages.size());
        const std::vector<QByteArray> data = buildDataPages(tdefPage, rows);
        std::vector<quint32> owned;
        for (size_t i = 0; i < data.size(); ++i)
            owned.push_back(tdefPage + 1 + quint32(i));
        pages.push_back(buildTableDefinition(def, quint32(rows.size()), int(mapRows.size())));
        pages.insert(pages.end(), data.begin(), data.end());
        mapRows.push_back(usageMapRow(owned));

        // LvProp, entry 4, keeps its default NULL; Id holds the definition's page number.
        std::vector<Cell> entry(5);
        entry[0] = {false, tdefPage, {}};
        entry[1] = {false, 0, encodeText(table.name)};
        entry[2] = {false, 1, {}}; // a local table
        entry[3] = {false, 0, {}};
        catalogueRows.push_back(buildRow(catalogue, entry));
    }
    if (pages.size() > UsageMapBits)
        throw GenerateError("database too large for one usage map");

    pages[0] = buildHeader(options);
    const std::vector<QByteArray> usagePages = buildDataPages(0, mapRows);
    const std::vector<QByteArray> cataloguePages = buildDataPages(MSysObjectsPage, catalogueRows);
    // All map rows, and all catalogue rows, must each fit one page.
    if (usagePages.size() > 1 || cataloguePages.size() > 1)
        throw GenerateError("too many tables");
    pages[UsageMapPage] = usagePages.front();
    pages[MSysObjectsPage] = buildTableDefinition(catalogue, quint32(catalogueRows.size()), 0);
    // With no tables there is no catalogue data page, so page 3 is built by hand empty: owner page
    // 2, free space 4082.
    if (cataloguePages.empty()) {
        QByteArray empty(PageSize, '\0');
        empty[0] = 0x01;
        empty[1] = 0x01;
        put16(empty, 2, PageSize - 14);
        put32(empty, 4, MSysObjectsPage);
        pages[3] = empty;
    } else {
        pages[3] = cataloguePages.front();
    }

    QByteArray file;
    for (const QByteArray &page : pages)
        file.append(page);
    return file;
}

void writeDatabase(const QString &path, const std::vector<Table> &tables, const Options &options)
{
    // Building fully before opening means a GenerateError leaves the existing file untouched.
    const QByteArray bytes = buildDatabase(tables, options);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush())
        throw GenerateError("cannot write " + path.toStdString() + ": " +
                            file.errorString().toStdString());
}

Table productTable(std::vector<std::vector<Value>> rows)
{
    // Five Text columns; each row must carry five values or buildDatabase throws.
    return {QStringLiteral("Product"),
            {QStringLiteral("Version"), QStringLiteral("VersionFlag"),
             QStringLiteral("VersionBatchFlag"), QStringLiteral("RegInstPath"),
             QStringLiteral("RegInstName")},
            std::move(rows)};
}

} // namespace jetgen
