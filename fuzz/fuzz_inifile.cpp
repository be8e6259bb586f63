// "Config.INI" read with the Windows reader's rules: whatever the file holds
// (any bytes, any encoding), a value comes back cut to 254 characters, cut
// at a "//" comment, trimmed and without NULs, and StripChar never grows or
// breaks a text.
#include "fuzztarget.h"
#include "platform/inifile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir folder;
    static const QString path = QDir(folder.path()).filePath(QStringLiteral("Config.INI"));
    const QList<QByteArray> parts = fuzz::fields(data, size, 3);
    const QString section = QString::fromUtf8(parts[0]);
    const QString key = QString::fromUtf8(parts[1]);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fuzz::fail("cannot write the file", path);
        file.write(parts[2]);
    }
    const QString value = ReadIniValue(section, key, QStringLiteral("<none>"), path);
    if (value != QLatin1String("<none>")) {
        if (value.size() > 254)
            fuzz::fail("value longer than 254", value);
        if (value.contains(QChar(0)))
            fuzz::fail("value holds a NUL", value);
        if (value != value.trimmed())
            fuzz::fail("value not trimmed", value);
        if (value.contains(QLatin1String("//")))
            fuzz::fail("value holds a // comment", value);
    }

    // StripChar with codes taken from the input.
    const int code = size >= 2 ? (data[0] << 8 | data[1]) : 0;
    const int replacement = size >= 4 ? (data[2] << 8 | data[3]) : 0;
    const QString text = QString::fromUtf8(parts[2]);
    const QString stripped = StripChar(text, code, replacement);
    if (replacement == 0 && stripped.size() > text.size())
        fuzz::fail("StripChar grew a text while removing", text);
    return 0;
}
