// The build's values, from the header CMake generates.

#include "buildinfo.h"

#include "kuanbao_buildinfo.h"

QString BuildVersion()
{
    return QStringLiteral(KUANBAO_BUILD_VERSION);
}

QString InstalledProgramDir()
{
    return QStringLiteral(KUANBAO_INSTALL_BINDIR);
}

QString InstalledSystemConfigDir()
{
    return QStringLiteral(KUANBAO_INSTALL_CONFIGDIR);
}
