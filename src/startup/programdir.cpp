#include "programdir.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

QString &overridden()
{
    static QString folder;
    return folder;
}

} // namespace

QString ProgramDir()
{
    if (!overridden().isEmpty())
        return overridden();
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before the application object exists Qt cannot tell; the kernel can.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).path();
}

void SetProgramDir(const QString &folder)
{
    overridden() = folder;
}
