#pragma once
// The read-only registry the product integration consults. Here it is a
// store that tests fill and that is empty in the program (no product
// installed); a Windows port adds one file that reads the real registry.

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

class Registry
{
public:
    virtual ~Registry() = default;
    // keyPath below HKEY_LOCAL_MACHINE, matched without regard to letter case.
    virtual bool keyExists(const QString &keyPath) const = 0;
    // Raw bytes of a value in the system's multi-byte code page; nullopt when
    // the key or value is missing.
    virtual std::optional<QByteArray> value(const QString &keyPath,
                                            const QString &valueName) const = 0;
};
