// The script runner's reading and splitting: whatever bytes a script file
// holds, it is either refused for a NUL, naming the first line that holds
// one, or read whole without any; its lines hold no line break and are as
// many as its line ends say; its batches are exactly its statement lines in
// order, each followed by a blank and CR LF, with no separator line among
// them and no empty batch; and a separator is what an independent pattern
// says it is.
#include "dbaccess/sqlscript.h"
#include "fuzztarget.h"
#include "platform/codepage.h"
#include "platform/localfilesystem.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// The word GO in any letter case, alone on its line between blanks and
// tabs, or followed by a "--" comment.
bool separatorByPattern(const QString &line)
{
    static const QRegularExpression pattern(QStringLiteral("\\A[ \\t]*[Gg][Oo][ \\t]*(--.*)?\\z"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return pattern.match(line).hasMatch();
}

qsizetype lineEnds(const QString &text)
{
    qsizetype ends = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        if (text[i] == u'\r' || text[i] == u'\n')
            ++ends;
    }
    return ends;
}

void checkSplitting(const QString &text)
{
    const QStringList lines = ScriptLines(text);
    const bool lastLineOpen = !text.isEmpty() && !text.endsWith(u'\r') && !text.endsWith(u'\n');
    if (lines.size() != lineEnds(text) + (lastLineOpen ? 1 : 0))
        fuzz::fail("ScriptLines: line count differs from the line ends", text);
    QString statements;
    for (const QString &line : lines) {
        if (line.contains(u'\r') || line.contains(u'\n'))
            fuzz::fail("ScriptLines: a line holds a line break", line);
        if (IsBatchSeparator(line) != separatorByPattern(line))
            fuzz::fail("IsBatchSeparator differs from the pattern", line);
        if (!IsBatchSeparator(line))
            statements += line + QStringLiteral(" \r\n");
    }

    const QStringList batches = ScriptBatches(text);
    if (batches.join(QString()) != statements)
        fuzz::fail("ScriptBatches: batches are not the statement lines in order", text);
    for (const QString &batch : batches) {
        if (batch.isEmpty() || !batch.endsWith(QStringLiteral(" \r\n")))
            fuzz::fail("ScriptBatches: empty batch or one without its line end", batch);
        QStringList batchLines = batch.split(QStringLiteral(" \r\n"));
        batchLines.removeLast(); // after the last line end
        for (const QString &line : std::as_const(batchLines)) {
            if (IsBatchSeparator(line))
                fuzz::fail("ScriptBatches: a separator line is sent", batch);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir folder;
    static const LocalFileSystem files{DriveMap{}};
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        // Written over and then cut to size, not truncated first: ext4
        // flushes a file emptied and rewritten at every close.
        QFile file(QDir(folder.path()).filePath(QStringLiteral("fuzz.sql")));
        if (!file.open(QIODevice::ReadWrite) || file.write(bytes) != bytes.size() ||
            !file.resize(bytes.size()))
            fuzz::fail("cannot write the script", file.fileName());
    }

    const QString decoded = DecodeTextFile(bytes);
    QString text;
    const QString failure = ReadScriptFile(QStringLiteral("fuzz.sql"), folder.path(), files, text);
    const qsizetype nul = decoded.indexOf(QChar(0));
    if (nul < 0) {
        if (!failure.isEmpty() || text != decoded)
            fuzz::fail("a script without NUL was not read whole", failure);
    } else {
        const qsizetype line = ScriptLineNumber(decoded, nul);
        const QStringList lines = ScriptLines(decoded);
        if (failure != QStringLiteral("脚本含有空字符：fuzz.sql，第%1行").arg(line) ||
            !text.isEmpty())
            fuzz::fail("a script with a NUL was not refused as such", failure);
        if (line < 1 || line > lines.size() || !lines[line - 1].contains(QChar(0)))
            fuzz::fail("the line named does not hold the NUL", decoded);
        for (qsizetype i = 0; i + 1 < line; ++i) {
            if (lines[i].contains(QChar(0)))
                fuzz::fail("an earlier line holds a NUL", decoded);
        }
    }

    checkSplitting(decoded);
    return 0;
}
