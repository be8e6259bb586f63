#include "computername.h"

#include <QSysInfo>

QString ComputerName()
{
    // The name must fit a 256-character buffer with its terminating NUL.
    return QSysInfo::machineHostName().left(255);
}
