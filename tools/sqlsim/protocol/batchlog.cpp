// Append-only JSON-lines log of the batches the server received.
#include "batchlog.h"

namespace sqlsim {

bool BatchLog::open(const QString &path, QString *error)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        *error = QStringLiteral("cannot open log file %1: %2").arg(path, m_file.errorString());
        return false;
    }
    return true;
}

void BatchLog::append(const QString &sql)
{
    QByteArray line = jsonString(sql);
    line.append('\n');
    std::lock_guard lock(m_mutex);
    m_file.write(line);
    m_file.flush();
}

QByteArray BatchLog::jsonString(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out.append('"');
    for (char c : utf8) {
        const auto u = uchar(c);
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            if (u < 0x20)
                out.append(QByteArray("\\u00") + QByteArray::number(u, 16).rightJustified(2, '0'));
            else
                out.append(c);
        }
    }
    out.append('"');
    return out;
}

} // namespace sqlsim
