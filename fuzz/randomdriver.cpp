// A bounded random driver for the fuzz targets where libFuzzer is not at
// hand (the gcc builds of the test command). It runs the target on every
// file of the seed folders, then on random inputs and mutations of the
// seeds, built from bytes that matter to the targets (quotes, brackets,
// braces, semicolons, "//", NULs, line breaks, UTF-8 and GB18030 text, GO
// separators, byte-order marks, "data_" prefixes and underscores),
// until the time is up. Usage: fuzz_x [-seconds=N] [-seed=N] [folder ...]
#include "fuzztarget.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <random>
#include <vector>

namespace {

const QByteArray pieces[] = {
    "'",          "''",         "]",         "[",      "]]",       "{",
    "}",          "};",         ";",         "=",      "//",       "/",
    "\\",         " ",          "\t",        "\n",     "\r\n",     QByteArray(1, '\0'),
    "[Server]",   "Server=",    "Database=", "UID=",   "PWD=",     "DRIVER=",
    "账套",       "\xb0\xa1",   "\xff",      "\xc3",   "ß",        ".MDF",
    ".mdf",       "MDF",        ".LDF",      "select", "drop",     "N'",
    "127.0.0.1,", "host\\inst", "(local)",   "tcp:",   "𠀀",       "\xef\xbb\xbf",
    "GO",         "go",         "--",        "\r",     "\xff\xfe", "data_",
    "Data_",      "_",          ".sql",      "ſ",      "İ"};

QByteArray randomInput(std::mt19937 &rng)
{
    std::uniform_int_distribution<int> count(0, 24);
    std::uniform_int_distribution<int> kind(0, 3);
    std::uniform_int_distribution<int> piece(0, int(std::size(pieces)) - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> letter('A', 'z');
    QByteArray input;
    for (int n = count(rng); n > 0; --n) {
        switch (kind(rng)) {
        case 0:
            input += char(byte(rng));
            break;
        case 1:
            input += char(letter(rng));
            break;
        default:
            input += pieces[piece(rng)];
        }
    }
    return input;
}

QByteArray mutate(QByteArray input, std::mt19937 &rng)
{
    std::uniform_int_distribution<int> times(1, 4);
    std::uniform_int_distribution<int> what(0, 2);
    for (int n = times(rng); n > 0; --n) {
        const int at =
            input.isEmpty() ? 0 : std::uniform_int_distribution<int>(0, int(input.size()))(rng);
        switch (what(rng)) {
        case 0:
            input.insert(at, randomInput(rng).left(8));
            break;
        case 1:
            if (!input.isEmpty())
                input.remove(std::min<qsizetype>(at, input.size() - 1), 1);
            break;
        default:
            if (!input.isEmpty())
                input[std::min<qsizetype>(at, input.size() - 1)] =
                    char(std::uniform_int_distribution<int>(0, 255)(rng));
        }
    }
    return input;
}

void run(const QByteArray &input)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.constData()),
                           size_t(input.size()));
}

} // namespace

int main(int argc, char **argv)
{
    int seconds = 5;
    unsigned seed = std::random_device{}();
    std::vector<QByteArray> seeds;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg.startsWith("-seconds=") || arg.startsWith("-max_total_time=")) {
            seconds = arg.mid(arg.indexOf('=') + 1).toInt();
        } else if (arg.startsWith("-seed=")) {
            seed = unsigned(arg.mid(6).toUInt());
        } else if (arg.startsWith('-')) {
            // libFuzzer options this driver does not know are ignored.
        } else {
            const QDir folder(QString::fromLocal8Bit(arg));
            for (const QString &name : folder.entryList(QDir::Files, QDir::Name)) {
                QFile file(folder.filePath(name));
                if (file.open(QIODevice::ReadOnly))
                    seeds.push_back(file.readAll());
            }
        }
    }
    std::printf("random driver: seed %u, %d s, %zu seed inputs\n", seed, seconds, seeds.size());
    std::fflush(stdout);
    std::mt19937 rng(seed);
    for (const QByteArray &input : seeds)
        run(input);
    QElapsedTimer clock;
    clock.start();
    long runs = 0;
    while (clock.elapsed() < qint64(seconds) * 1000) {
        for (int i = 0; i < 64; ++i, ++runs) {
            if (!seeds.empty() && (runs & 1))
                run(mutate(seeds[size_t(rng() % seeds.size())], rng));
            else
                run(randomInput(rng));
        }
    }
    std::printf("random driver: %ld runs in %lld ms, no invariant broken\n", runs,
                static_cast<long long>(clock.elapsed()));
    return 0;
}
