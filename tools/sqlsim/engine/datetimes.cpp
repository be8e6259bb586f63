// Conversion of text to the two date-time types.
#include "datetimes.h"

#include <QDateTime>
#include <QRegularExpression>

namespace sqlsim {

DateTimeKind dateTimeKind(const QString &typeSpelling)
{
    if (typeSpelling.compare(u"datetime", Qt::CaseInsensitive) == 0)
        return DateTimeKind::DateTime;
    if (typeSpelling.compare(u"smalldatetime", Qt::CaseInsensitive) == 0)
        return DateTimeKind::SmallDateTime;
    return DateTimeKind::None;
}

std::optional<QString> convertDateTime(const QString &text, DateTimeKind kind, bool *outOfRange)
{
    if (outOfRange)
        *outOfRange = false;
    static const QRegularExpression iso(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?$)"));
    static const QRegularExpression compact(QStringLiteral(
        R"(^(\d{4})(\d{2})(\d{2})(?: (\d{1,2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?)?$)"));
    // Year first with "-" or "/": read as y-m-d, as a server whose date
    // format is mdy or ymd reads it.
    static const QRegularExpression yearFirst(QStringLiteral(
        R"(^(\d{4})[-/](\d{1,2})[-/](\d{1,2})(?: (\d{1,2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?)?$)"));
    const QString trimmed = text.trimmed();
    QRegularExpressionMatch match = iso.match(trimmed);
    if (!match.hasMatch())
        match = compact.match(trimmed);
    if (!match.hasMatch())
        match = yearFirst.match(trimmed);
    if (!match.hasMatch())
        return std::nullopt;
    auto number = [&](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    QString fraction = match.lastCapturedIndex() >= 7 ? match.captured(7) : QString();
    fraction = fraction.leftJustified(3, u'0');
    const QTime time(match.lastCapturedIndex() >= 4 ? number(4) : 0,
                     match.lastCapturedIndex() >= 5 ? number(5) : 0,
                     match.lastCapturedIndex() >= 6 ? number(6) : 0, fraction.toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    QDateTime value(date, time);
    if (kind == DateTimeKind::SmallDateTime) {
        // Seconds of 29.999 and less round down, more round up.
        const int milliseconds = time.second() * 1000 + time.msec();
        value = QDateTime(date, QTime(time.hour(), time.minute()));
        if (milliseconds >= 29999)
            value = value.addSecs(60);
        if (value < QDateTime(QDate(1900, 1, 1), QTime(0, 0)) ||
            value > QDateTime(QDate(2079, 6, 6), QTime(23, 59))) {
            if (outOfRange)
                *outOfRange = true;
            return std::nullopt;
        }
        return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:00"));
    }
    if (date.year() < 1753) {
        if (outOfRange)
            *outOfRange = true;
        return std::nullopt;
    }
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

bool endsBatch(int errorNumber)
{
    return errorNumber == 245 || errorNumber == 241 || errorNumber == 242 || errorNumber == 295 ||
           errorNumber == 296;
}

} // namespace sqlsim
