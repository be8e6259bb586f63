// Splitting of script files into batches and running them.
#include "sqlscript.h"

#include "dberror.h"
#include "platform/codepage.h"

#include <QFile>
#include <QFileInfo>

namespace {

bool isBlankOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

// The text without spaces at either end; tabs and line breaks stay.
QStringView trimSpaces(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

bool IsBatchSeparator(const QString &line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isBlankOrTab(line[begin]))
        ++begin;
    while (end > begin && isBlankOrTab(line[end - 1]))
        --end;
    const QStringView word = QStringView(line).mid(begin, end - begin);
    if (word.size() < 2 || word.left(2).compare(u"GO", Qt::CaseInsensitive) != 0)
        return false;
    QStringView rest = word.mid(2);
    while (!rest.isEmpty() && isBlankOrTab(rest.front()))
        rest = rest.mid(1);
    return rest.isEmpty() || rest.startsWith(u"--");
}

QStringList ScriptLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            i += (c == u'\r' && i + 1 < size && text[i + 1] == u'\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    // A last line without a line end still counts; a file that ends with a
    // line end has no further, empty line.
    if (start < size)
        lines.append(text.mid(start));
    return lines;
}

qsizetype ScriptLineNumber(const QString &text, qsizetype index)
{
    qsizetype line = 1;
    for (qsizetype i = 0; i < index; ++i) {
        if (text[i] == u'\n' ||
            (text[i] == u'\r' && !(i + 1 < text.size() && text[i + 1] == u'\n')))
            ++line;
    }
    return line;
}

QStringList ScriptBatches(const QString &text)
{
    QStringList batches;
    QString batch;
    for (const QString &line : ScriptLines(text)) {
        if (!IsBatchSeparator(line)) {
            batch += line + QStringLiteral(" \r\n");
            continue;
        }
        if (!trimSpaces(batch).isEmpty())
            batches.append(batch);
        batch.clear();
    }
    if (!batch.isEmpty())
        batches.append(batch);
    return batches;
}

QString ReadScriptFile(const QString &fileName, const QString &folder, const FileSystem &files,
                       QString &text)
{
    text.clear();
    QString path = folder;
    if (!path.endsWith(u'\\'))
        path += u'\\';
    path += fileName;
    if (!files.pathExists(path))
        return FileErrors::FileNotFound.toString();
    const QString local = files.resolve(path);
    if (!QFileInfo(local).isFile())
        return FileErrors::PathFileAccess.toString();
    QFile file(local);
    if (!file.open(QIODevice::ReadOnly))
        return FileErrors::PermissionDenied.toString();
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return FileErrors::PathFileAccess.toString();
    QString decoded = DecodeTextFile(bytes);
    // A batch goes to the server with its length, so a NUL would reach it
    // inside a statement; a script holding one is refused whole rather than
    // run with a cut or garbled statement.
    const qsizetype nul = decoded.indexOf(QChar(0));
    if (nul >= 0)
        return QStringLiteral("脚本含有空字符：%1，第%2行")
            .arg(fileName, QString::number(ScriptLineNumber(decoded, nul)));
    text = std::move(decoded);
    return {};
}

QString RunSQLScript(const QString &fileName, const QString &folder, Connection &conn,
                     const FileSystem &files)
{
    QString text;
    const QString failure = ReadScriptFile(fileName, folder, files, text);
    if (!failure.isEmpty())
        return failure;
    try {
        for (const QString &batch : ScriptBatches(text))
            conn.execute(batch);
    } catch (const DbError &error) {
        return error.description().isEmpty() ? QStringLiteral("脚本执行失败") : error.description();
    } catch (const std::exception &error) {
        return describe(error);
    }
    return {};
}
