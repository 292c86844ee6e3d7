#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// A page's encoding as a browser settles it, and its text read and written in it. Encodings go by
// their names in the Encoding standard ("windows-1251", "utf-16le", …).
namespace encoding {

// The encoding a label names ("CP1251", " latin1 ", "utf8"), as the Encoding standard's table of
// labels has it; nothing for a label it lacks.
std::optional<QByteArray> forLabel(QByteArrayView label);

// The encoding of a page: its byte order mark, else the charset its Content-Type names, else the
// <meta charset> or http-equiv Content-Type found in its first 1024 bytes (the HTML standard's
// prescan), else windows-1252. Only the first two are certain: the parser may still meet a meta
// that changes the others.
struct Sniffed {
    QByteArray name;
    qsizetype bomLength = 0;
    bool certain = false;
};
Sniffed sniff(QByteArrayView body, QByteArrayView contentType);

// The HTML standard's steps that the sniffing rests on, for the parser's own use and for tests.
std::optional<QByteArray> prescan(QByteArrayView start);
std::optional<QByteArray> inMetaContent(QByteArrayView content);
std::optional<QByteArray> charsetOf(QByteArrayView contentType);

// The characters `bytes` stand for in `name`, what it leaves undefined as U+FFFD.
QString decode(QByteArrayView bytes, const QByteArray& name);

// `address` (an address as a page writes it, or a text holding one) in the bytes a browser sends
// for it from a page in `name`: the query in that encoding (UTF-8 for the UTF-16 ones), characters
// it lacks as "&#N;", escaped; everything else in UTF-8. Bytes that would end or break the address
// where they stand are escaped; hopTarget() escapes the rest.
QByteArray addressBytes(QStringView address, const QByteArray& name);

// What the platform's converters give, one implementation per platform (TextEncoding_qt.cpp,
// TextEncoding_win32.cpp); nothing where they do not know `name`, or where `text` holds a
// character that `name` lacks.
std::optional<QString> platformDecode(QByteArrayView bytes, const QByteArray& name);
std::optional<QByteArray> platformEncode(QStringView text, const QByteArray& name);

} // namespace encoding
