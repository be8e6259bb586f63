// POSIX implementation of the previous-instance test; a Windows port replaces
// this file (a named mutex in the session's namespace).
#include "singleinstance.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

#include <unistd.h>

namespace {

QString lockFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime;
    return QDir::tempPath();
}

} // namespace

SingleInstance::SingleInstance(const QString &lockName)
    : m_path(
          QDir(lockFolder()).filePath(QStringLiteral("%1-%2.lock").arg(lockName).arg(::getuid())))
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::anotherInstanceRunning()
{
    if (m_held)
        return false;
    m_lock = std::make_unique<QLockFile>(m_path);
    // A lock whose holder has died is stale at once; a live holder's lock
    // never goes stale.
    m_lock->setStaleLockTime(0);
    m_held = m_lock->tryLock(0);
    return !m_held;
}
