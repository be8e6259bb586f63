#pragma once
// Text to datetime and smalldatetime conversion, for CAST and for columns of
// those types. The ISO forms read the same whatever the session's language;
// year-first forms are read as a server with the mdy or ymd date format
// reads them, and other forms are refused.

#include <QString>
#include <optional>

namespace sqlsim {

enum class DateTimeKind
{
    None,
    DateTime,
    SmallDateTime
};

// The kind a type name declares ("datetime", "smalldatetime", any case).
DateTimeKind dateTimeKind(const QString &typeSpelling);

// The value as the server shows it ("yyyy-MM-dd HH:mm:ss.zzz", smalldatetime
// rounded to the minute with ":00" seconds), or nothing when the text is not
// one of "yyyy-mm-ddThh:mm[:ss[.fff]]", "yyyymmdd[ hh:mm[:ss[.fff]]]" or the
// year first with "-" or "/" ("2009-3-4", "2009/03/04 5:06:40", read as
// y-m-d), or lies outside the type's range.
std::optional<QString> convertDateTime(const QString &text, DateTimeKind kind, bool *outOfRange);

// The error numbers of failed conversions that end the whole batch.
bool endsBatch(int errorNumber);

} // namespace sqlsim
