#pragma once
// The configuration file "Config.INI": values read with the rules of the
// Windows initialisation-file reader (GetPrivateProfileString), plus the
// file's own trailing "//" comments.

#include <QString>

// The value of key in section of the file, or defaultValue when the file,
// the section or the key is missing. Section and key names are matched
// without regard to letter case, the file name likewise. The value is cut
// at 254 characters, then at a "//" comment, and trimmed; NULs are removed.
// An empty file name stands for "Config.INI"; a relative name is taken from
// the first configuration folder that holds it (ConfigDirs: the program's
// folder first). The file is read as UTF-8 when it is valid UTF-8, else as
// GB18030.
QString ReadIniValue(const QString &section, const QString &key, const QString &defaultValue,
                     const QString &fileName);

// As ReadIniValue, but without the comment rule: a "//" belongs to the
// value, as in a web address.
QString ReadIniText(const QString &section, const QString &key, const QString &defaultValue,
                    const QString &fileName);

// The text with every character of the given code replaced by the character
// of the replacement code, or removed when the replacement code is 0. Codes
// are those of the multi-byte code page (GB18030 double-byte codes such as
// 0xB0A1 included); a code that names no character matches nothing.
QString StripChar(const QString &text, int code, int replacement);
