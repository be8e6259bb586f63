#include "serverversion.h"

#include "dberror.h"
#include "queries.h"

#include <QStringList>
#include <limits>

namespace {

// Reads a leading run of digits the way a numeric prefix is read: anything
// after the digits is ignored, no digits give 0. Values beyond the 16-bit
// range saturate, which keeps them above every build bound of the tables.
int numericPrefix(const QString &text)
{
    const QString trimmed = text.trimmed();
    long value = 0;
    for (const QChar c : trimmed) {
        if (!c.isDigit() || c.unicode() > 0x7f)
            break;
        value = value * 10 + (c.unicode() - '0');
        if (value > std::numeric_limits<qint16>::max())
            return std::numeric_limits<qint16>::max();
    }
    return int(value);
}

QString servicePack(int major, int build)
{
    switch (major) {
    case 8:
        if (build < 384)
            return {};
        if (build < 534)
            return QStringLiteral("SP1");
        if (build < 760)
            return QStringLiteral("SP2");
        if (build < 2039)
            return QStringLiteral("SP3");
        return QStringLiteral("SP4");
    case 9:
        if (build < 2047)
            return {};
        if (build < 3042)
            return QStringLiteral("SP1");
        if (build < 4035)
            return QStringLiteral("SP2");
        return QStringLiteral("SP3");
    case 10:
        if (build < 2531)
            return {};
        return QStringLiteral("SP1");
    default:
        return {};
    }
}

QString productName(int major)
{
    switch (major) {
    case 8:
        return QStringLiteral("SQL Server 2000");
    case 9:
        return QStringLiteral("SQL Server 2005");
    case 10:
        return QStringLiteral("SQL Server 2008");
    default:
        return {};
    }
}

} // namespace

QString VersionName(const QString &versionNumber)
{
    QString copy = versionNumber;
    if (!copy.endsWith(QLatin1Char('.')))
        copy += QLatin1Char('.');

    const QStringList parts = copy.split(QLatin1Char('.'));
    const int major = numericPrefix(parts.at(0));
    // The build is the text between the second and the third "."; without a
    // third "." there is no build.
    const int build = parts.size() >= 4 ? numericPrefix(parts.at(2)) : 0;

    const QString name = productName(major) + QLatin1Char(' ') + servicePack(major, build);
    if (name.trimmed().isEmpty())
        return copy;
    return name;
}

QString EditionName(const QString &edition)
{
    static const std::pair<const char16_t *, const char16_t *> names[] = {
        {u"Desktop Engine", u"MSDE"},       {u"Developer Edition", u"开发版"},
        {u"Enterprise Edition", u"企业版"}, {u"Enterprise Evaluation Edition", u"企业评估版"},
        {u"Personal Edition", u"个人版"},   {u"Standard Edition", u"标准版"},
    };
    const QString trimmed = edition.trimmed();
    for (const auto &[english, chinese] : names) {
        if (trimmed == QString::fromUtf16(english))
            return QString::fromUtf16(chinese);
    }
    return edition;
}

QString GetServerVersion(QString &errorText, Connection &conn)
{
    errorText.clear();
    try {
        const RecordSet rs =
            conn.query(QStringLiteral("SELECT  SERVERPROPERTY('productversion') as productversion,"
                                      "SERVERPROPERTY ('edition') as version"));
        if (rs.isEmpty())
            throw DbError(QStringLiteral("BOF 或 EOF 中有一个是“真”，或者当前的记录已被删除，"
                                         "所需的操作要求一个当前的记录。"));
        const QString version = NullToStr(rs.value(0, QStringLiteral("productversion")));
        const QString edition = NullToStr(rs.value(0, QStringLiteral("version")));
        return VersionName(version) + QLatin1Char(' ') + EditionName(edition);
    } catch (const std::exception &error) {
        errorText = describe(error);
    }
    return {};
}
