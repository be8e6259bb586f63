// jetgen: writes a Jet 4 test database described by a JSON document.
//
//   jetgen OUTPUT.mdb [LAYOUT.json]     (the document is read from stdin without LAYOUT)
//
// {"password": "74", "date": 45000.25,
//  "tables": [{"name": "Product", "rows": [["标准版", "8.52", null, "", ""]]},
//             {"name": "Other", "columns": ["A"], "rows": [["x"]]}]}
//
// A table without "columns" named Product gets the five Product columns.

#include "jetgen.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace {

// Turns one JSON table object into a jetgen::Table. A JSON null cell becomes std::nullopt, which
// is stored as NULL. Any other cell goes through toString(), so a number or boolean cell becomes
// empty text rather than NULL.
jetgen::Table readTable(const QJsonObject &object)
{
    std::vector<std::vector<jetgen::Value>> rows;
    for (const QJsonValue &row : object.value(QLatin1String("rows")).toArray()) {
        std::vector<jetgen::Value> values;
        for (const QJsonValue &cell : row.toArray()) {
            if (cell.isNull())
                values.emplace_back(std::nullopt);
            else
                values.emplace_back(cell.toString());
        }
        rows.push_back(std::move(values));
    }
    const QString name = object.value(QLatin1String("name")).toString();
    // The Product columns are filled in only when "columns" is absent and the name is exactly
    // Product. A Product entry that lists its own columns keeps them.
    if (!object.contains(QLatin1String("columns")) && name == QLatin1String("Product"))
        return jetgen::productTable(std::move(rows));
    // If "columns" is missing on any other table, it reads as an empty array and the table has no
    // columns. Rows are not checked against the column count here.
    jetgen::Table table{name, {}, std::move(rows)};
    for (const QJsonValue &column : object.value(QLatin1String("columns")).toArray())
        table.columns << column.toString();
    return table;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    // arguments() includes the program name, so two entries mean output only and three mean output
    // plus layout file.
    if (args.size() < 2 || args.size() > 3) {
        err << "usage: jetgen OUTPUT.mdb [LAYOUT.json]\n";
        return 2;
    }
    QFile input;
    if (args.size() == 3) {
        input.setFileName(args.at(2));
        if (!input.open(QIODevice::ReadOnly)) {
            err << "jetgen: cannot read " << args.at(2) << "\n";
            return 2;
        }
    } else if (!input.open(stdin, QIODevice::ReadOnly)) {
        err << "jetgen: cannot read stdin\n";
        return 2;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(input.readAll(), &parseError);
    // A document that parses but is not an object, such as an array, is also rejected.
    if (!document.isObject()) {
        err << "jetgen: invalid JSON: " << parseError.errorString() << "\n";
        return 2;
    }
    const QJsonObject layout = document.object();
    jetgen::Options options;
    // A missing "password" reads as an empty string, which means no database password.
    options.password = layout.value(QLatin1String("password")).toString();
    options.creationDate = layout.value(QLatin1String("date")).toDouble(options.creationDate);
    std::vector<jetgen::Table> tables;
    for (const QJsonValue &table : layout.value(QLatin1String("tables")).toArray())
        tables.push_back(readTable(table.toObject()));
    // Exit code 2 means bad usage or unreadable input, 1 means the format was refused, and 0 means
    // the file was written.
    try {
        jetgen::writeDatabase(args.at(1), tables, options);
    } catch (const jetgen::GenerateError &e) {
        err << "jetgen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
