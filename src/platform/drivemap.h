#pragma once
// Drive letters of Windows paths mapped to folders of this machine, from the
// section [Drives] of "Config.INI" ("C=/srv/winc"), so that the paths a
// Windows server records and the product's script folders can be reached
// where an administrator mounted that server's shares.

#include <QChar>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

using DriveMap = QHash<QChar, QString>; // upper-case letter -> folder

// The [Drives] section of the configuration file (empty name: "Config.INI"
// as ReadIniValue finds it, the program's folder first). A key is one letter, in either case; an
// empty value maps nothing. A relative folder is taken from the program's folder; trailing
// separators are dropped.
DriveMap ReadDriveMap(const QString &fileName = {});

// A path that begins with a drive letter ("C:\x", "c:/x", "C:"): the letter
// in upper case and the components after it, separated by either slash,
// with "." and ".." applied and never rising above the drive's root.
struct DrivePath
{
    QChar letter;
    QStringList parts;
};
std::optional<DrivePath> SplitDrivePath(const QString &path);
