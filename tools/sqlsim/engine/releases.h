#pragma once
// The releases the simulator plays, SQL Server 2000 to 2025: the product
// level a build stands for and the @@VERSION text of each release, on
// Windows and on Linux.

#include <QString>

namespace sqlsim {

struct ServerModel;

// "RTM", "SP1" … as SERVERPROPERTY('ProductLevel') reports it for a build;
// always "RTM" from SQL Server 2017 on, which has cumulative updates only.
QString productLevel(int major, int minor, int build);
// The release's name as @@VERSION writes it: "2000", "2008 R2", "2019" …
QString releaseName(int major, int minor);
// @@VERSION: four lines, each after the first begun by a tab.
QString versionBanner(const ServerModel &model);

} // namespace sqlsim
