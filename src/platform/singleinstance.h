#pragma once
// The platform's previous-instance test: one running instance of the program
// per user session. The first instance holds a lock file in the session's
// runtime folder for as long as it runs; the lock of an instance that died
// is taken over.

#include <QString>
#include <memory>

class QLockFile;

class SingleInstance
{
public:
    // lockName names the program; the lock lives in the user's runtime
    // folder ($XDG_RUNTIME_DIR), else in the temporary folder with the
    // user's id in its name.
    explicit SingleInstance(const QString &lockName);
    ~SingleInstance();

    // True when another instance of this user holds the lock. The first call
    // that finds none takes the lock and keeps it while this object lives.
    bool anotherInstanceRunning();

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    bool m_held = false;
};
