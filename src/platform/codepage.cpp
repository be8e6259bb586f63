#include "codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

// Qt's own converters lack GB18030; Qt reaches it through ICU, which the
// Debian build of Qt uses.
constexpr const char *AnsiCodePage = "GB18030";

} // namespace

QString DecodeAnsi(const QByteArray &bytes)
{
    QStringDecoder decoder(AnsiCodePage, QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

QByteArray EncodeAnsi(const QString &text)
{
    QStringEncoder encoder(AnsiCodePage, QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

QString DecodeTextFile(const QByteArray &bytes)
{
    // Only byte-order marks are recognised here; the decoders drop them.
    if (auto marked = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*marked, QStringConverter::Flag::Stateless);
        return decoder.decode(bytes);
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return DecodeAnsi(bytes);
}
