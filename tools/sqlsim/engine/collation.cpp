#include "collation.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace sqlsim {

QString collationCodePage(const QString &collation)
{
    if (collation.startsWith(QLatin1String("Chinese_PRC_"), Qt::CaseInsensitive))
        return QStringLiteral("GBK");
    if (collation.startsWith(QLatin1String("SQL_Latin1_General_CP1_"), Qt::CaseInsensitive) ||
        collation.startsWith(QLatin1String("Latin1_General_"), Qt::CaseInsensitive))
        return QStringLiteral("windows-1252");
    return {};
}

QString throughCodePage(const QString &text, const QString &codePage)
{
    if (codePage.isEmpty())
        return text;
    bool ascii = true;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return text;

    const QByteArray name = codePage.toLatin1();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype length = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            length = 2;
        const QString character = text.mid(i, length);
        i += length - 1;
        if (character.at(0).unicode() < 0x80) {
            out += character;
            continue;
        }
        QStringEncoder encoder(name.constData(), QStringConverter::Flag::Stateless);
        QStringDecoder decoder(name.constData(), QStringConverter::Flag::Stateless);
        if (!encoder.isValid() || !decoder.isValid()) {
            out += character;
            continue;
        }
        const QByteArray bytes = encoder.encode(character);
        const QString back = decoder.decode(bytes);
        out += (encoder.hasError() || back != character) ? QStringLiteral("?") : character;
    }
    return out;
}

} // namespace sqlsim
