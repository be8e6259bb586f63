// Reading "Config.INI" with the rules of the Windows initialisation-file reader.

#include "inifile.h"

#include "platform/codepage.h"
#include "platform/filesystem.h"
#include "programdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <optional>

namespace {

// The reader's buffer holds 255 characters, one of them the terminating NUL.
constexpr qsizetype MaxValueLength = 254;

// Blanks as the initialisation-file reader sees them: white space and the
// Ctrl-Z that old editors leave at the end of a file.
bool isBlank(QChar c)
{
    return c.isSpace() || c == QChar(0x1A);
}

QString trimBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin).toString();
}

// A value enclosed in a pair of the same quote characters loses them.
QString stripQuotes(const QString &value)
{
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

// A relative name is looked for in the configuration folders, first found
// wins; it stays in the program's folder when none holds it.
QString configFilePath(const QString &fileName)
{
    QString path = fileName.isEmpty() ? QStringLiteral("Config.INI") : fileName;
    path.replace(u'\\', u'/');
    if (QDir::isRelativePath(path))
        path = QDir(ConfigDir(path)).filePath(path);
    return path;
}

std::optional<QString> readFile(const QString &fileName)
{
    const QString path = configFilePath(fileName);
    if (path.contains(QChar(0)))
        return std::nullopt;
    const QString resolved = defaultFileSystem()->resolve(path);
    if (!QFileInfo(resolved).isFile())
        return std::nullopt;
    QFile file(resolved);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return DecodeTextFile(file.readAll());
}

// The value of the first line "key=value" of the first section of that name;
// nullopt when there is none, or when the key's line has no "=".
std::optional<QString> findValue(const QString &text, const QString &section, const QString &key)
{
    const QString wantedSection = trimBlanks(section);
    const QString wantedKey = trimBlanks(key);
    if (wantedKey.isEmpty())
        return std::nullopt;
    // Lines above the first section header belong to a section without name.
    bool inSection = wantedSection.isEmpty();
    for (QStringView rawLine : QStringView(text).split(u'\n')) {
        const QString line = trimBlanks(rawLine);
        if (line.isEmpty())
            continue;
        if (line.front() == u'[') {
            const qsizetype close = line.lastIndexOf(u']');
            if (close > 0) {
                if (inSection)
                    return std::nullopt; // only the first section of the name counts
                inSection = trimBlanks(QStringView(line).mid(1, close - 1))
                                .compare(wantedSection, Qt::CaseInsensitive) == 0;
                continue;
            }
        }
        if (!inSection)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        const QString name = trimBlanks(QStringView(line).left(equals < 0 ? line.size() : equals));
        if (name.compare(wantedKey, Qt::CaseInsensitive) != 0)
            continue;
        if (equals < 0)
            return std::nullopt;
        return stripQuotes(trimBlanks(QStringView(line).mid(equals + 1)));
    }
    return std::nullopt;
}

// What GetPrivateProfileString puts into a 255-character buffer.
QString readProfileString(const QString &section, const QString &key, const QString &defaultValue,
                          const QString &fileName)
{
    std::optional<QString> value;
    if (const std::optional<QString> text = readFile(fileName))
        value = findValue(*text, section, key);
    if (!value) {
        // The reader drops trailing blanks of the default.
        QString fallback = defaultValue;
        while (!fallback.isEmpty() && fallback.back() == u' ')
            fallback.chop(1);
        value = fallback;
    }
    QString result = *value;
    if (result.size() > MaxValueLength) {
        qsizetype cut = MaxValueLength;
        // Never leave half of a character outside the basic plane.
        if (result[cut - 1].isHighSurrogate())
            --cut;
        result.truncate(cut);
    }
    return result;
}

// The character of a code of the multi-byte code page; empty when the code
// names none.
QString ansiCharacter(int code)
{
    const unsigned bits = static_cast<unsigned>(code) & 0xFFFFu;
    if (bits < 0x80)
        return QString(QChar(char16_t(bits)));
    QByteArray bytes;
    if (bits > 0xFF)
        bytes.append(char(bits >> 8));
    bytes.append(char(bits & 0xFF));
    const QString decoded = DecodeAnsi(bytes);
    if (decoded.size() != 1 || decoded[0] == QChar::ReplacementCharacter)
        return {};
    return decoded;
}

} // namespace

QString ReadIniValue(const QString &section, const QString &key, const QString &defaultValue,
                     const QString &fileName)
{
    QString value = readProfileString(section, key, defaultValue, fileName);
    // A trailing comment starts at "//"; the value is what stands before it.
    const qsizetype comment = value.indexOf(QStringLiteral("//"));
    if (comment >= 0)
        value.truncate(comment);
    return trimBlanks(StripChar(value, 0, 0));
}

QString ReadIniText(const QString &section, const QString &key, const QString &defaultValue,
                    const QString &fileName)
{
    return trimBlanks(StripChar(readProfileString(section, key, defaultValue, fileName), 0, 0));
}

QString StripChar(const QString &text, int code, int replacement)
{
    const QString target = ansiCharacter(code);
    if (target.isEmpty())
        return text;
    const QString substitute = replacement == 0 ? QString() : ansiCharacter(replacement);
    QString result = text;
    return result.replace(target, substitute);
}
