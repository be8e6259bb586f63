// Reading of the drive mapping and recognition of drive-letter paths.
#include "drivemap.h"

#include "platform/inifile.h"
#include "platform/programdir.h"

#include <QDir>

DriveMap ReadDriveMap(const QString &fileName)
{
    DriveMap drives;
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
        QString folder =
            ReadIniValue(QStringLiteral("Drives"), QString(QChar(letter)), QString(), fileName);
        if (folder.isEmpty())
            continue;
        folder.replace(u'\\', u'/');
        if (QDir::isRelativePath(folder))
            folder = QDir(ProgramDir()).filePath(folder);
        while (folder.size() > 1 && folder.endsWith(u'/'))
            folder.chop(1);
        drives.insert(QChar(letter), folder);
    }
    return drives;
}

std::optional<DrivePath> SplitDrivePath(const QString &path)
{
    if (path.size() < 2 || path[1] != u':' || path[0].unicode() > 0x7F || !path[0].isLetter())
        return std::nullopt;
    QString rest = path.mid(2);
    rest.replace(u'\\', u'/');
    // "." and ".." are taken as Windows takes them: ".." at the drive's root
    // stays there, so no path leaves the folder the drive is mapped to.
    QStringList parts;
    for (const QString &part : rest.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".")
            continue;
        if (part == u"..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return DrivePath{path[0].toUpper(), parts};
}
