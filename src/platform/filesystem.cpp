#include "filesystem.h"

bool PathExists(const QString &path)
{
    return defaultFileSystem()->pathExists(path);
}
