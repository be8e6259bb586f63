#pragma once
// A registry held in memory: the program's registry on this platform (empty,
// since the accounting product is not installed here) and the one tests fill.
// Key and value names are matched without regard to letter case; a key path
// is names joined by backslashes, one trailing backslash ignored. A key name
// longer than 255 characters or empty is refused, as Windows refuses it.

#include "registry.h"

#include <QHash>
#include <QSet>
#include <utility>

class MemoryRegistry : public Registry
{
public:
    // Creates the key and the keys above it; false for an invalid path.
    bool addKey(const QString &keyPath);
    // Stores a string value as Windows stores it: the text in the multi-byte
    // code page and a terminating NUL. Creates the key.
    bool setString(const QString &keyPath, const QString &valueName, const QString &text);
    // Stores the data unchanged (embedded NULs, no terminator). Creates the key.
    bool setData(const QString &keyPath, const QString &valueName, const QByteArray &data);

    bool keyExists(const QString &keyPath) const override;
    std::optional<QByteArray> value(const QString &keyPath,
                                    const QString &valueName) const override;

private:
    QSet<QString> m_keys;                                    // folded key paths
    QHash<std::pair<QString, QString>, QByteArray> m_values; // folded key path and value name
};
