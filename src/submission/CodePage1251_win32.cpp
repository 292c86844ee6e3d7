/*
 * Converts between text and Windows-1251 with two Windows calls each way: the first, given no
 * buffer, returns the size needed, and the second fills a buffer of that size. Both need the same
 * input and flags, or the sizes could differ. One character or byte that cannot be converted turns
 * the whole result into nothing.
 */
#include "CodePage1251.h"

#include <windows.h>

namespace zantro::cp1251 {

namespace {
constexpr UINT CodePage = 1251;
}

std::optional<QByteArray> encode(QStringView text) {
    // Windows fails on a length of zero, which would make empty text look like an error.
    if (text.isEmpty()) {
        return QByteArray();
    }
    const auto wide = reinterpret_cast<LPCWCH>(text.utf16());
    const int length = int(text.size());
    // Without WC_NO_BEST_FIT_CHARS Windows writes a look-alike for what the code page lacks
    // ("ą" as "a"); with it, such a character becomes the default character, which is reported.
    const int size = WideCharToMultiByte(CodePage, WC_NO_BEST_FIT_CHARS, wide, length, nullptr, 0,
                                         nullptr, nullptr);
    if (size <= 0) {
        return std::nullopt;
    }
    QByteArray bytes(size, Qt::Uninitialized);
    BOOL replaced = FALSE;
    if (WideCharToMultiByte(CodePage, WC_NO_BEST_FIT_CHARS, wide, length, bytes.data(), size,
                            nullptr, &replaced) != size ||
        replaced) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<QString> decode(QByteArrayView bytes) {
    if (bytes.isEmpty()) {
        return QString();
    }
    const int length = int(bytes.size());
    const int size =
        MultiByteToWideChar(CodePage, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    // With MB_ERR_INVALID_CHARS, a byte that Windows finds invalid makes the call return 0.
    if (size <= 0) {
        return std::nullopt;
    }
    QString text(size, Qt::Uninitialized);
    if (MultiByteToWideChar(CodePage, MB_ERR_INVALID_CHARS, bytes.data(), length,
                            reinterpret_cast<LPWSTR>(text.data()), size) != size) {
        return std::nullopt;
    }
    return text;
}

} // namespace zantro::cp1251
