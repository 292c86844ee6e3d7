/*
 * Turns page bytes into text and text into page bytes, trying Qt's own converter first and a
 * Windows code page second. Both directions look the name up in the same two helpers and give
 * nothing when neither knows it. A code page conversion takes two calls with the same input and
 * flags: one without a buffer to learn the size, one to fill a buffer of exactly that size.
 */
#include "TextEncoding.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <windows.h>

// Qt for Windows is built without ICU and reads only the Unicode encodings itself; every other
// encoding a page may name is one of Windows' code pages.
namespace encoding {

namespace {

// Names are compared exactly, so they must come in the standard's lower-case form: "koi8-r" gives
// 20866, "KOI8-R" gives 0. To Windows, page 0 means the system's default code page, so callers
// must stop at 0 rather than pass it on.
UINT codePage(const QByteArray& name) {
    static const struct {
        const char* name;
        UINT page;
    } Pages[] = {
        {"ibm866", 866},           {"iso-8859-2", 28592},
        {"iso-8859-3", 28593},     {"iso-8859-4", 28594},
        {"iso-8859-5", 28595},     {"iso-8859-6", 28596},
        {"iso-8859-7", 28597},     {"iso-8859-8", 28598},
        {"iso-8859-8-i", 38598},   {"iso-8859-13", 28603},
        {"iso-8859-15", 28605},    {"koi8-r", 20866},
        {"koi8-u", 21866},         {"macintosh", 10000},
        {"windows-874", 874},      {"windows-1250", 1250},
        {"windows-1251", 1251},    {"windows-1252", 1252},
        {"windows-1253", 1253},    {"windows-1254", 1254},
        {"windows-1255", 1255},    {"windows-1256", 1256},
        {"windows-1257", 1257},    {"windows-1258", 1258},
        {"x-mac-cyrillic", 10017}, {"gbk", 936},
        {"gb18030", 54936},        {"big5", 950},
        {"euc-jp", 20932},         {"iso-2022-jp", 50220},
        {"shift_jis", 932},        {"euc-kr", 949},
    };
    for (const auto& entry : Pages) {
        if (name == entry.name) {
            return entry.page;
        }
    }
    return 0;
}

// A null result is what sends both conversions on to the code pages.
const char* qtName(const QByteArray& name) {
    if (name == "utf-8") {
        return "UTF-8";
    }
    if (name == "utf-16le") {
        return "UTF-16LE";
    }
    if (name == "utf-16be") {
        return "UTF-16BE";
    }
    return nullptr;
}

// Code pages for which Windows can neither be told to leave out look-alikes nor say that it used
// its default character.
bool reportsNoDefault(UINT page) {
    // Of the pages in the table, this holds for those of gb18030 (54936) and iso-2022-jp (50220).
    return page == 54936 || (page >= 50220 && page <= 50229);
}

} // namespace

std::optional<QString> platformDecode(QByteArrayView bytes, const QByteArray& name) {
    if (const char* qt = qtName(name)) {
        // Without this flag Qt would drop a leading U+FEFF instead of keeping it as text.
        QStringDecoder decoder(qt, QStringDecoder::Flag::ConvertInitialBom);
        return decoder.decode(bytes);
    }
    const UINT page = codePage(name);
    if (page == 0 || !IsValidCodePage(page)) {
        return std::nullopt;
    }
    // Windows treats a length of zero as an error, so empty input is answered before the call.
    if (bytes.isEmpty()) {
        return QString();
    }
    const int length = int(bytes.size());
    // The size is counted in UTF-16 units, not bytes: the two shift_jis bytes 82 A0 need just one.
    const int size = MultiByteToWideChar(page, 0, bytes.data(), length, nullptr, 0);
    if (size <= 0) {
        return std::nullopt;
    }
    QString text(size, Qt::Uninitialized);
    if (MultiByteToWideChar(page, 0, bytes.data(), length, reinterpret_cast<LPWSTR>(text.data()),
                            size) != size) {
        return std::nullopt;
    }
    return text;
}

std::optional<QByteArray> platformEncode(QStringView text, const QByteArray& name) {
    if (const char* qt = qtName(name)) {
        QStringEncoder encoder(qt);
        QByteArray bytes = encoder.encode(text);
        // Qt converts when the result is assigned, so the error state means something only after
        // that line.
        if (encoder.hasError()) {
            return std::nullopt;
        }
        return bytes;
    }
    const UINT page = codePage(name);
    if (page == 0 || !IsValidCodePage(page)) {
        return std::nullopt;
    }
    if (text.isEmpty()) {
        return QByteArray();
    }
    const auto wide = reinterpret_cast<LPCWCH>(text.utf16());
    const int length = int(text.size());
    const bool checked = !reportsNoDefault(page);
    const DWORD flags = checked ? WC_NO_BEST_FIT_CHARS : 0;
    const int size = WideCharToMultiByte(page, flags, wide, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return std::nullopt;
    }
    QByteArray bytes(size, Qt::Uninitialized);
    BOOL replaced = FALSE;
    // `replaced` is read after the call has set it; for an unchecked page it stays FALSE.
    if (WideCharToMultiByte(page, flags, wide, length, bytes.data(), size, nullptr,
                            checked ? &replaced : nullptr) != size ||
        replaced) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace encoding
