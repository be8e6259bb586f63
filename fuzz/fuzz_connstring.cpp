// The FreeTDS connection string built from the login values: either refused
// with DbError, or read back by FreeTDS's rules with exactly the expected
// keys, and database, login and password unchanged. No value can add a key.
#include "dbaccess/dberror.h"
#include "dbaccess/sqlconn.h"
#include "fuzztarget.h"

#include <QMap>
#include <QStringList>

namespace {

// The connection string as FreeTDS reads it: "key=value;" pairs; a value
// that starts with "{" runs to the first "}" followed by ";" (or the end).
bool readBack(const QString &text, QMap<QString, QString> &values, QStringList &order)
{
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype equals = text.indexOf(u'=', i);
        if (equals < 0)
            return false;
        const QString key = text.sliced(i, equals - i).trimmed().toUpper();
        qsizetype start = equals + 1;
        QString value;
        if (start < text.size() && text.at(start) == u'{') {
            qsizetype end = text.indexOf(QStringLiteral("};"), start);
            if (end < 0) {
                if (!text.endsWith(u'}'))
                    return false;
                end = text.size() - 1;
            }
            value = text.sliced(start + 1, end - start - 1);
            i = end + 2;
        } else {
            qsizetype end = text.indexOf(u';', start);
            if (end < 0)
                end = text.size();
            value = text.sliced(start, end - start);
            i = end + 1;
        }
        if (values.contains(key))
            return false;
        values.insert(key, value);
        order.append(key);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> parts = fuzz::fields(data, size, 4);
    const QString server = QString::fromUtf8(parts[0]);
    const QString database = QString::fromUtf8(parts[1]);
    const QString login = QString::fromUtf8(parts[2]);
    const QString password = QString::fromUtf8(parts[3]);

    // The description for the operator is the plain join, never refused.
    const QString description = SqlConnectionDescription(server, database, login, password);
    if (!description.startsWith(QLatin1String("Provider=SQLOLEDB;Server=")) ||
        !description.endsWith(u';'))
        fuzz::fail("description", description);

    QString text;
    try {
        text = FreeTdsConnectionString(server, database, login, password);
    } catch (const DbError &error) {
        if (error.description().isEmpty())
            fuzz::fail("refused without a reason", server);
        return 0;
    }
    QMap<QString, QString> values;
    QStringList order;
    if (!readBack(text, values, order))
        fuzz::fail("unreadable connection string", text);
    QStringList expected{"DRIVER", "SERVER", "PORT",        "DATABASE",
                         "UID",    "PWD",    "TDS_VERSION", "CLIENTCHARSET"};
    if (!values.contains(QStringLiteral("PORT")))
        expected.removeOne(QStringLiteral("PORT"));
    if (order != expected)
        fuzz::fail("keys", text);
    if (values.value(QStringLiteral("DATABASE")) != database ||
        values.value(QStringLiteral("UID")) != login ||
        values.value(QStringLiteral("PWD")) != password)
        fuzz::fail("a value did not survive", text);
    return 0;
}
