#pragma once
// The read-only registry the product integration consults, below
// HKEY_LOCAL_MACHINE (the only root the system reads). Here it is a store
// that tests fill and that is empty in the program (no product installed);
// a Windows port adds one file that reads the real registry.

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

class Registry
{
public:
    virtual ~Registry() = default;
    // keyPath below HKEY_LOCAL_MACHINE ("SOFTWARE\Vendor\Product"), matched
    // without regard to letter case; true when the key can be opened for
    // reading. The empty path is the root itself.
    virtual bool keyExists(const QString &keyPath) const = 0;
    // The data of a value as RegQueryValueExA places it into a large enough
    // buffer: a string value is its text in the system's multi-byte code page
    // followed by the terminating NUL. nullopt when the key or value is
    // missing. The empty name is the key's default value.
    virtual std::optional<QByteArray> value(const QString &keyPath,
                                            const QString &valueName) const = 0;
};

// The registry of this machine, shared by the whole process: here empty.
std::shared_ptr<const Registry> defaultRegistry();

// A string value read into a 128-byte buffer: the key path is upper-cased
// and every "HKEY_LOCAL_MACHINE\" removed from it; the text ends at the first
// NUL; empty text when the key or value is missing or the data does not fit.
QString ReadRegString(const Registry &registry, const QString &keyPath, const QString &valueName);
// True when the key opens for reading. The path is taken as given: a root
// name in front of it is part of the name and is not found.
bool RegKeyExists(const Registry &registry, const QString &keyPath);

// Convenience over the default registry.
QString ReadRegString(const QString &keyPath, const QString &valueName);
bool RegKeyExists(const QString &keyPath);
