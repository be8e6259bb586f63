#pragma once
// The SQL script runner: a script file is split into batches at its GO
// separator lines and each batch is sent to the server over the caller's
// connection, in order, until one fails.

#include "connection.h"
#include "platform/filesystem.h"

#include <QString>
#include <QStringList>

// True when the line separates batches: with blanks and tabs removed at both
// ends it is the word GO in any letter case, optionally followed by blanks
// and a "--" comment. "GOTO x", "SELECT 1 AS AGO" or "SET c='GO ON'" are
// statement lines.
bool IsBatchSeparator(const QString &line);

// The script's text cut into lines at CR LF, a lone CR or a lone LF.
QStringList ScriptLines(const QString &text);

// The number (from 1) of the line that holds the character at index, lines
// cut as ScriptLines cuts them; a line end belongs to the line it ends.
qsizetype ScriptLineNumber(const QString &text, qsizetype index);

// The batches of a script's text, in order, as they are sent: every line of
// a batch followed by a blank and CR LF, separator lines left out. A batch is
// sent at a separator unless, with blanks (spaces) removed at both ends, it
// is empty; the batch after the last separator is sent unless it is empty.
QStringList ScriptBatches(const QString &text);

// Reads the script folder + file name (a "\" is put between them when the
// folder does not end in one) through the file system and decodes it: by its
// byte-order mark (UTF-8, UTF-16), else as UTF-8 when it is valid UTF-8, else
// as GB18030. On failure text stays empty and the description is returned;
// a script that holds a NUL character is such a failure ("脚本含有空字符：
// <file name>，第<line>行", the line counted as ScriptLines cuts them).
QString ReadScriptFile(const QString &fileName, const QString &folder, const FileSystem &files,
                       QString &text);

// Runs the script against the connection, batch by batch; empty text when
// the whole script ran, otherwise the description of the failure that
// stopped it (a missing or unreadable file, or one holding a NUL, before
// anything ran; or the server's message for the failing batch, earlier
// batches staying applied).
// Never raises.
QString RunSQLScript(const QString &fileName, const QString &folder, Connection &conn,
                     const FileSystem &files = *defaultFileSystem());
