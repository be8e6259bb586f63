// Names and texts put into the repair statements: SqlLiteral must double
// every quote so the literal cannot end early, SqlIdentifier must give the
// name back exactly once the brackets are taken off, and the derived log
// path changes nothing but a final ".MDF".
#include "dbaccess/sqlnames.h"
#include "fuzztarget.h"
#include "repair/recovery.h"
#include "repair/repairactions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    const QString literal = SqlLiteral(text);
    if (QString(literal).replace(QStringLiteral("''"), QStringLiteral("'")) != text)
        fuzz::fail("SqlLiteral does not give the text back", text);
    for (qsizetype i = 0; i < literal.size(); ++i) {
        if (literal.at(i) == u'\'') {
            if (i + 1 >= literal.size() || literal.at(i + 1) != u'\'')
                fuzz::fail("SqlLiteral leaves a lone quote", text);
            ++i;
        }
    }

    const QString identifier = SqlIdentifier(text);
    if (identifier.startsWith(u'[')) {
        if (!identifier.endsWith(u']') || identifier.size() < 2)
            fuzz::fail("SqlIdentifier: bracket not closed", text);
        const QString inside = identifier.sliced(1, identifier.size() - 2);
        for (qsizetype i = 0; i < inside.size(); ++i) {
            if (inside.at(i) == u']') {
                if (i + 1 >= inside.size() || inside.at(i + 1) != u']')
                    fuzz::fail("SqlIdentifier leaves a lone ]", text);
                ++i;
            }
        }
        if (QString(inside).replace(QStringLiteral("]]"), QStringLiteral("]")) != text)
            fuzz::fail("SqlIdentifier does not give the name back", text);
    } else if (identifier != text || !IsRegularIdentifier(text)) {
        fuzz::fail("SqlIdentifier left an irregular name bare", text);
    }

    const QString upper = UpperCasePath(text);
    if (upper.size() != text.size())
        fuzz::fail("UpperCasePath changed the length", text);
    const QString derived = DerivedLogPath(text);
    if (!derived.isEmpty() &&
        (derived.size() != text.size() || !derived.endsWith(QLatin1String(".LDF")) ||
         derived.first(text.size() - 4) != text.first(text.size() - 4) ||
         !text.endsWith(QLatin1String(".MDF"), Qt::CaseInsensitive)))
        fuzz::fail("DerivedLogPath changed more than the extension", text);
    if (derived.isEmpty() && text.endsWith(QLatin1String(".MDF"), Qt::CaseInsensitive))
        fuzz::fail("DerivedLogPath found no log path for a .MDF path", text);
    return 0;
}
