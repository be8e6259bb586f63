#pragma once
// The --log file: every SQL text the server runs, one JSON string per line,
// flushed at once so a test reads exactly what a client sent.

#include <QFile>
#include <QString>
#include <mutex>

namespace sqlsim {

class BatchLog
{
public:
    // Opens path for appending; false with a reason on failure.
    bool open(const QString &path, QString *error);
    void append(const QString &sql);

    // The JSON string literal of text (quotes included), UTF-8.
    static QByteArray jsonString(const QString &text);

private:
    std::mutex m_mutex;
    QFile m_file;
};

} // namespace sqlsim
