#include "memoryregistry.h"

#include "codepage.h"

#include <QStringList>

namespace {

constexpr qsizetype MaxKeyNameLength = 255;

// The path's names, case-folded; nullopt when a name is not a valid key name.
std::optional<QStringList> keyNames(const QString &keyPath)
{
    QString path = keyPath;
    if (path.endsWith(u'\\'))
        path.chop(1);
    if (path.isEmpty())
        return QStringList();
    QStringList names = path.split(u'\\');
    for (QString &name : names) {
        if (name.isEmpty() || name.size() > MaxKeyNameLength)
            return std::nullopt;
        name = name.toCaseFolded();
    }
    return names;
}

std::pair<QString, QString> valueSlot(const QStringList &names, const QString &valueName)
{
    return {names.join(u'\\'), valueName.toCaseFolded()};
}

} // namespace

bool MemoryRegistry::addKey(const QString &keyPath)
{
    const std::optional<QStringList> names = keyNames(keyPath);
    if (!names)
        return false;
    for (qsizetype depth = 1; depth <= names->size(); ++depth)
        m_keys.insert(names->first(depth).join(u'\\'));
    return true;
}

bool MemoryRegistry::setString(const QString &keyPath, const QString &valueName,
                               const QString &text)
{
    return setData(keyPath, valueName, EncodeAnsi(text) + '\0');
}

bool MemoryRegistry::setData(const QString &keyPath, const QString &valueName,
                             const QByteArray &data)
{
    if (!addKey(keyPath))
        return false;
    m_values.insert(valueSlot(*keyNames(keyPath), valueName), data);
    return true;
}

bool MemoryRegistry::keyExists(const QString &keyPath) const
{
    const std::optional<QStringList> names = keyNames(keyPath);
    return names && (names->isEmpty() || m_keys.contains(names->join(u'\\')));
}

std::optional<QByteArray> MemoryRegistry::value(const QString &keyPath,
                                                const QString &valueName) const
{
    if (!keyExists(keyPath))
        return std::nullopt;
    const auto found = m_values.constFind(valueSlot(*keyNames(keyPath), valueName));
    if (found == m_values.constEnd())
        return std::nullopt;
    return *found;
}

std::shared_ptr<const Registry> defaultRegistry()
{
    static const std::shared_ptr<const Registry> empty = std::make_shared<MemoryRegistry>();
    return empty;
}
