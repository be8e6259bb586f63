#pragma once
// Text to datetime and smalldatetime conversion, for CAST and for columns of
// those types. Only the forms that SQL Server reads the same whatever the
// session's language and date format are accepted.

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
// one of "yyyy-mm-ddThh:mm[:ss[.fff]]", "yyyymmdd[ hh:mm[:ss[.fff]]]" or
// "yyyy-mm-dd" (the date alone), or lies outside the type's range.
std::optional<QString> convertDateTime(const QString &text, DateTimeKind kind, bool *outOfRange);

// The error numbers of failed conversions that end the whole batch.
bool endsBatch(int errorNumber);

} // namespace sqlsim
