/*
 * Converts between text and Windows-1251 through Qt's converters, giving the whole result or
 * nothing.
 */
#include "CodePage1251.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace zantro::cp1251 {

std::optional<QByteArray> encode(QStringView text) {
    QStringEncoder encoder("windows-1251");
    // Qt converts only as the result is assigned, so errors can be asked for only afterwards.
    QByteArray bytes = encoder.encode(text);
    if (!encoder.isValid() || encoder.hasError()) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<QString> decode(QByteArrayView bytes) {
    QStringDecoder decoder("windows-1251");
    QString text = decoder.decode(bytes);
    if (!decoder.isValid() || decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

} // namespace zantro::cp1251
