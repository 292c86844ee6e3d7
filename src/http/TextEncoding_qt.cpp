#include "TextEncoding.h"

#include <QStringDecoder>
#include <QStringEncoder>

// Qt reads every encoding a page may name through ICU, under ICU's names.
namespace encoding {

namespace {

// Where the Encoding standard's encoding is a superset of the one ICU knows by the same name, the
// superset's ICU name; the standard's GBK decoder reads all of GB18030.
const char* icuName(const QByteArray& name, bool decoding) {
    if (name == "euc-kr") {
        return "windows-949";
    }
    if (name == "big5") {
        return "Big5-HKSCS";
    }
    if (name == "gbk" && decoding) {
        return "gb18030";
    }
    if (name == "iso-8859-8-i") {
        return "iso-8859-8";
    }
    return name.constData();
}

} // namespace

std::optional<QString> platformDecode(QByteArrayView bytes, const QByteArray& name) {
    // The byte order mark is the sniffing's business: one that follows it is text.
    QStringDecoder decoder(icuName(name, true), QStringDecoder::Flag::ConvertInitialBom);
    if (!decoder.isValid()) {
        return std::nullopt;
    }
    QString text = decoder.decode(bytes);
    return text;
}

std::optional<QByteArray> platformEncode(QStringView text, const QByteArray& name) {
    QStringEncoder encoder(icuName(name, false));
    if (!encoder.isValid()) {
        return std::nullopt;
    }
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError()) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace encoding
