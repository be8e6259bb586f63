#include "releases.h"

#include "servermodel.h"

#include <array>
#include <iterator>

namespace sqlsim {

namespace {

struct Release
{
    int major;
    bool r2;
    const char *name;
    std::array<int, 4> servicePacks; // first build of SP1, SP2 …; 0 after the last
    const char *buildDate;           // of the RTM build, as @@VERSION shows it
    const char *copyright;
    const char *windows; // the operating system line's Windows part
};

// Dates and Windows versions are typical of each release, not of any one
// build.
const Release releases[] = {
    {8,
     false,
     "2000",
     {384, 534, 760, 2039},
     "Aug  6 2000 00:57:48",
     "Copyright (c) 1988-2003 Microsoft Corporation",
     "Windows NT 5.2 (Build 3790: Service Pack 2)"},
    {9,
     false,
     "2005",
     {2047, 3042, 4035, 5000},
     "Oct 14 2005 00:33:37",
     "Copyright (c) 1988-2005 Microsoft Corporation",
     "Windows NT 5.2 (Build 3790: Service Pack 2)"},
    {10,
     false,
     "2008",
     {2531, 4000, 5500, 6000},
     "Jul  9 2008 14:43:34",
     "Copyright (c) 1988-2008 Microsoft Corporation",
     "Windows NT 6.1 <%1> (Build 7601: Service Pack 1)"},
    {10,
     true,
     "2008 R2",
     {2500, 4000, 6000},
     "Apr  2 2010 15:48:46",
     "Copyright (c) Microsoft Corporation",
     "Windows NT 6.1 <%1> (Build 7601: Service Pack 1)"},
    {11,
     false,
     "2012",
     {3000, 5058, 6020, 7001},
     "Feb 10 2012 19:39:15",
     "Copyright (c) Microsoft Corporation",
     "Windows NT 6.3 <X64> (Build 9600: )"},
    {12,
     false,
     "2014",
     {4100, 5000, 6024},
     "Feb 20 2014 20:04:26",
     "Copyright (c) Microsoft Corporation",
     "Windows NT 6.3 <X64> (Build 9600: )"},
    {13,
     false,
     "2016",
     {4001, 5026, 6300},
     "Apr 29 2016 23:23:58",
     "Copyright (c) Microsoft Corporation",
     "Windows Server 2016 Standard 10.0 <X64> (Build 14393: )"},
    {14,
     false,
     "2017",
     {},
     "Aug 22 2017 17:04:49",
     "Copyright (C) 2017 Microsoft Corporation",
     "Windows Server 2016 Standard 10.0 <X64> (Build 14393: )"},
    {15,
     false,
     "2019",
     {},
     "Sep 24 2019 13:48:23",
     "Copyright (C) 2019 Microsoft Corporation",
     "Windows Server 2019 Standard 10.0 <X64> (Build 17763: )"},
    {16,
     false,
     "2022",
     {},
     "Oct  8 2022 05:58:25",
     "Copyright (C) 2022 Microsoft Corporation",
     "Windows Server 2022 Standard 10.0 <X64> (Build 20348: )"},
    {17,
     false,
     "2025",
     {},
     "Nov  5 2025 12:00:00",
     "Copyright (C) 2025 Microsoft Corporation",
     "Windows Server 2025 Standard 10.0 <X64> (Build 26100: )"},
};

// A major above 17 plays the newest release known.
const Release &releaseOf(int major, int minor)
{
    const bool r2 = major == 10 && minor >= 50;
    for (const Release &release : releases) {
        if (release.major == major && release.r2 == r2)
            return release;
    }
    return major < 8 ? releases[0] : releases[std::size(releases) - 1];
}

} // namespace

QString productLevel(int major, int minor, int build)
{
    int servicePack = 0;
    for (const int first : releaseOf(major, minor).servicePacks) {
        if (first != 0 && build >= first)
            ++servicePack;
    }
    return servicePack == 0 ? QStringLiteral("RTM") : QStringLiteral("SP%1").arg(servicePack);
}

QString releaseName(int major, int minor)
{
    return QString::fromLatin1(releaseOf(major, minor).name);
}

QString versionBanner(const ServerModel &model)
{
    const Release &release = releaseOf(model.major, model.minor);
    const QString level = model.productLevel.isEmpty()
                              ? productLevel(model.major, model.minor, model.build)
                              : model.productLevel;
    // 2000 writes two blanks before the year and, like 2005, no level.
    QString first = model.major < 9 ? QStringLiteral("Microsoft SQL Server  ")
                                    : QStringLiteral("Microsoft SQL Server ");
    first += QString::fromLatin1(release.name);
    if (model.major >= 10) {
        first += QStringLiteral(" (") + level;
        if (!model.productUpdateLevel.isEmpty())
            first += u'-' + model.productUpdateLevel;
        first += u')';
    }
    // From 2016 on the engine is 64-bit only.
    const bool x64 = model.major >= 13 || model.edition.endsWith(QLatin1String("(64-bit)"));
    const QString architecture = x64 ? QStringLiteral("X64") : QStringLiteral("Intel X86");
    first += QStringLiteral(" - ") + model.productVersion + QStringLiteral(" (") + architecture +
             QStringLiteral(") ");

    QString system = model.linuxHost
                         ? QStringLiteral("Linux (%1) <X64>").arg(model.hostDistribution)
                         : QString::fromLatin1(release.windows);
    system.replace(QStringLiteral("%1"), x64 ? QStringLiteral("X64") : QStringLiteral("X86"));
    return first + QStringLiteral("\n\t") + QString::fromLatin1(release.buildDate) +
           QStringLiteral(" \n\t") + QString::fromLatin1(release.copyright) +
           QStringLiteral("\n\t") + model.edition + QStringLiteral(" on ") + system +
           QLatin1Char('\n');
}

} // namespace sqlsim
