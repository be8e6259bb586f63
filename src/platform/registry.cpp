#include "registry.h"

#include "codepage.h"

namespace {

// The buffer the value is queried into; data that does not fit is not read.
constexpr qsizetype ValueBufferSize = 128;

} // namespace

QString ReadRegString(const Registry &registry, const QString &keyPath, const QString &valueName)
{
    QString path = keyPath.toUpper();
    path.remove(QStringLiteral("HKEY_LOCAL_MACHINE\\"));
    if (!registry.keyExists(path))
        return {};
    const std::optional<QByteArray> data = registry.value(path, valueName);
    if (!data || data->size() > ValueBufferSize)
        return {};
    QByteArray text = *data;
    const qsizetype end = text.indexOf('\0');
    if (end >= 0)
        text.truncate(end);
    return DecodeAnsi(text);
}

bool RegKeyExists(const Registry &registry, const QString &keyPath)
{
    return registry.keyExists(keyPath);
}

QString ReadRegString(const QString &keyPath, const QString &valueName)
{
    return ReadRegString(*defaultRegistry(), keyPath, valueName);
}

bool RegKeyExists(const QString &keyPath)
{
    return RegKeyExists(*defaultRegistry(), keyPath);
}
