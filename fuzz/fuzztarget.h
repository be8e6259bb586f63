#pragma once
// The fuzz targets' common parts. Each target defines LLVMFuzzerTestOneInput;
// built with clang and libFuzzer (scripts/fuzz) it is driven by libFuzzer,
// otherwise by the bounded random driver of randomdriver.cpp, which the test
// command runs for a few seconds per target.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fuzz {

// The input cut into fields at NUL bytes; missing fields are empty.
inline QList<QByteArray> fields(const uint8_t *data, size_t size, int count)
{
    QList<QByteArray> parts =
        QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\0');
    while (parts.size() < count)
        parts.append(QByteArray());
    if (parts.size() > count) {
        // The rest, NULs included, stays in the last field.
        QByteArray last = parts.mid(count - 1).join('\0');
        parts = parts.first(count - 1);
        parts.append(last);
    }
    return parts;
}

// A broken invariant: print it and abort, which both drivers report.
[[noreturn]] inline void fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "fuzz invariant broken: %s: %s\n", what, detail.toUtf8().constData());
    std::abort();
}

} // namespace fuzz
