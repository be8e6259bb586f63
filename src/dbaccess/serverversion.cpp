#include "serverversion.h"

#include "dberror.h"
#include "queries.h"

#include <QStringList>
#include <array>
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

// The first build of each service pack of a release, in order; a build
// below the first is the release itself. SQL Server 2008 R2 (10.50) has
// builds of its own, which differ from those of 2008 (10.0).
struct ServicePacks
{
    int major;
    bool release2008R2;
    const char *productName;
    const char *withoutServicePack; // "" before 2012, "RTM" from 2012 on
    std::array<int, 4> firstBuilds; // 0 after the last service pack
};

const ServicePacks releases[] = {
    {8, false, "SQL Server 2000", "", {384, 534, 760, 2039}},
    {9, false, "SQL Server 2005", "", {2047, 3042, 4035, 5000}},
    {10, false, "SQL Server 2008", "", {2531, 4000, 5500, 6000}},
    {10, true, "SQL Server 2008 R2", "", {2500, 4000, 6000}},
    {11, false, "SQL Server 2012", "RTM", {3000, 5058, 6020, 7001}},
    {12, false, "SQL Server 2014", "RTM", {4100, 5000, 6024}},
    {13, false, "SQL Server 2016", "RTM", {4001, 5026, 6300}},
    // Cumulative updates only: the level is whatever the server reports.
    {14, false, "SQL Server 2017", "", {}},
    {15, false, "SQL Server 2019", "", {}},
    {16, false, "SQL Server 2022", "", {}},
    {17, false, "SQL Server 2025", "", {}},
};

const ServicePacks *releaseOf(int major, int minor)
{
    const bool release2008R2 = major == 10 && minor >= 50;
    for (const ServicePacks &release : releases) {
        if (release.major == major && release.release2008R2 == release2008R2)
            return &release;
    }
    return nullptr;
}

QString servicePackOfBuild(const ServicePacks &release, int build)
{
    int servicePack = 0;
    for (const int first : release.firstBuilds) {
        if (first == 0 || build < first)
            break;
        ++servicePack;
    }
    if (servicePack == 0)
        return QString::fromLatin1(release.withoutServicePack);
    return QStringLiteral("SP%1").arg(servicePack);
}

constexpr int FirstMajorWithLevels = 11;      // SQL Server 2012
constexpr int FirstMajorWithUpdatesOnly = 14; // SQL Server 2017
constexpr int LastKnownMajor = 17;            // SQL Server 2025

} // namespace

ServerGeneration GenerationOfMajor(int major)
{
    if (major == 8)
        return ServerGeneration::Sql2000;
    if (major >= 9 && major <= LastKnownMajor)
        return ServerGeneration::Sql2005AndLater;
    return ServerGeneration::Unknown;
}

int MajorVersion(const QString &versionNumber)
{
    return numericPrefix(versionNumber.section(QLatin1Char('.'), 0, 0));
}

QString VersionName(const QString &versionNumber, const QString &productLevel,
                    const QString &updateLevel)
{
    QString copy = versionNumber;
    if (!copy.endsWith(QLatin1Char('.')))
        copy += QLatin1Char('.');

    const QStringList parts = copy.split(QLatin1Char('.'));
    const int major = numericPrefix(parts.at(0));
    const int minor = parts.size() >= 3 ? numericPrefix(parts.at(1)) : 0;
    // The build is the text between the second and the third "."; without a
    // third "." there is no build.
    const int build = parts.size() >= 4 ? numericPrefix(parts.at(2)) : 0;

    const ServicePacks *release = releaseOf(major, minor);
    if (!release)
        return copy;
    QString level;
    if (major >= FirstMajorWithUpdatesOnly)
        level = !updateLevel.trimmed().isEmpty() ? updateLevel.trimmed() : productLevel.trimmed();
    else if (major >= FirstMajorWithLevels && !productLevel.trimmed().isEmpty())
        level = productLevel.trimmed();
    else
        level = servicePackOfBuild(*release, build);
    return QString::fromLatin1(release->productName) + QLatin1Char(' ') + level;
}

QString EditionName(const QString &edition)
{
    static const std::pair<const char16_t *, const char16_t *> names[] = {
        {u"Desktop Engine", u"MSDE"},
        {u"Developer Edition", u"开发版"},
        {u"Enterprise Edition", u"企业版"},
        {u"Enterprise Edition: Core-based Licensing", u"企业版（基于内核的许可）"},
        {u"Enterprise Evaluation Edition", u"企业评估版"},
        {u"Enterprise Developer Edition", u"企业开发版"},
        {u"Personal Edition", u"个人版"},
        {u"Standard Edition", u"标准版"},
        {u"Standard Developer Edition", u"标准开发版"},
        {u"Workgroup Edition", u"工作组版"},
        {u"Web Edition", u"Web 版"},
        {u"Business Intelligence Edition", u"商业智能版"},
        {u"Datacenter Edition", u"数据中心版"},
        {u"Express Edition", u"精简版"},
        {u"Express Edition with Advanced Services", u"精简版（高级服务）"},
    };
    static const QLatin1String suffix64(" (64-bit)");
    QString name = edition.trimmed();
    const bool bits64 = name.endsWith(suffix64);
    if (bits64)
        name.chop(suffix64.size());
    for (const auto &[english, chinese] : names) {
        if (name == QString::fromUtf16(english))
            return QString::fromUtf16(chinese) + (bits64 ? QStringLiteral(" (64 位)") : QString());
    }
    return edition;
}

ServerVersionFacts ReadServerVersion(QString &errorText, Connection &conn)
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
        const int major = MajorVersion(version);

        // Older servers are asked exactly what they were always asked; the
        // levels exist there too, but their text comes from the build.
        QString productLevel;
        QString updateLevel;
        if (major >= FirstMajorWithLevels && major <= LastKnownMajor) {
            const RecordSet levels = conn.query(
                QStringLiteral("SELECT SERVERPROPERTY('ProductLevel') as productlevel,"
                               "SERVERPROPERTY('ProductUpdateLevel') as productupdatelevel"));
            if (!levels.isEmpty()) {
                productLevel = NullToStr(levels.value(0, QStringLiteral("productlevel")));
                updateLevel = NullToStr(levels.value(0, QStringLiteral("productupdatelevel")));
            }
        }
        return {VersionName(version, productLevel, updateLevel) + QLatin1Char(' ') +
                    EditionName(edition),
                GenerationOfMajor(major)};
    } catch (const std::exception &error) {
        errorText = describe(error);
    }
    return {};
}

QString GetServerVersion(QString &errorText, Connection &conn)
{
    return ReadServerVersion(errorText, conn).text;
}
