#pragma once
// Text in the multi-byte code page of Chinese Windows (GB18030, a superset of
// code page 936), which the configuration file, the registry and the
// product's script files use, and the decoding of text files that may have
// been written either there or on a UTF-8 system.

#include <QByteArray>
#include <QString>

// GB18030 bytes to text.
QString DecodeAnsi(const QByteArray &bytes);
// Text to GB18030 bytes.
QByteArray EncodeAnsi(const QString &text);
// A text file's bytes to text: a byte-order mark decides when there is one;
// otherwise UTF-8 when the bytes are valid UTF-8, else GB18030.
QString DecodeTextFile(const QByteArray &bytes);
