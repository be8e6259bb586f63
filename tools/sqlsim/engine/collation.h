#pragma once
// The server's default collation and the code page of its non-Unicode
// text: a '...' literal (not N'...') holding a character that the code page
// cannot carry reaches the server with "?" in its place, as on SQL Server.

#include <QString>

namespace sqlsim {

// The code page of a collation name ("GBK" for Chinese_PRC_*,
// "windows-1252" for the Latin1 ones); empty text for a collation the
// simulator does not know.
QString collationCodePage(const QString &collation);

// The text as a non-Unicode value of that code page: every character the
// code page lacks becomes "?". Text of ASCII characters only is returned
// as it is.
QString throughCodePage(const QString &text, const QString &codePage);

} // namespace sqlsim
