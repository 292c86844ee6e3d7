#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// Windows-1251 as the platform's own converter knows it: Qt's codec where Qt has one for it (on
// Linux, through ICU), Windows' code page 1251 on Windows, where Qt is built without ICU and
// cannot name it. One implementation per platform: CodePage1251_qt.cpp, CodePage1251_win32.cpp.
namespace zantro::cp1251 {

// The bytes of `text`, or nothing when the code page cannot hold every character of it: never a
// near match, never a replacement character. `text` holds no lone surrogate half.
std::optional<QByteArray> encode(QStringView text);

// The characters of `bytes`, or nothing when the code page leaves one of them undefined.
std::optional<QString> decode(QByteArrayView bytes);

} // namespace zantro::cp1251
