/*
 * Finds the character encoding of a page from its bytes and its Content-Type, turns the bytes into
 * text, and writes addresses back as bytes with the query in that encoding. sniff asks in a fixed
 * order and stops at the first answer: a byte order mark, the Content-Type's charset, a
 * declaration near the page's start, then windows-1252. A label found in any of these places goes
 * through forLabel, which maps it to the one name Table gives it, and the later steps compare
 * those names byte for byte. decode and addressBytes therefore expect such a name, not a raw
 * label. Conversions not written out here go to platformDecode and platformEncode, whose empty
 * result leads to a fallback.
 */
#include "TextEncoding.h"

#include <QList>

namespace encoding {

namespace {

// The Encoding standard's labels, each encoding with all the labels that name it.
struct Labels {
    const char* name;
    const char* labels; // separated by spaces
};
// forLabel looks for a lower-case label with one space on each side, so labels must be lower case,
// and a list split over two literals needs a space at the join.
constexpr Labels Table[] = {
    {"utf-8", "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8"},
    {"ibm866", "866 cp866 csibm866 ibm866"},
    {"iso-8859-2",
     "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2"},
    {"iso-8859-3",
     "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 latin3"},
    {"iso-8859-4",
     "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4"},
    {"iso-8859-5", "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 "
                   "iso_8859-5 iso_8859-5:1988"},
    {"iso-8859-6", "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 "
                   "iso-8859-6-e iso-8859-6-i iso-ir-127 iso8859-6 iso88596 iso_8859-6 "
                   "iso_8859-6:1987"},
    {"iso-8859-7", "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 "
                   "iso8859-7 iso88597 iso_8859-7 iso_8859-7:1987 sun_eu_greek"},
    {"iso-8859-8", "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 "
                   "iso8859-8 iso88598 iso_8859-8 iso_8859-8:1988 visual"},
    {"iso-8859-8-i", "csiso88598i iso-8859-8-i logical"},
    {"iso-8859-10", "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6"},
    {"iso-8859-13", "iso-8859-13 iso8859-13 iso885913"},
    {"iso-8859-14", "iso-8859-14 iso8859-14 iso885914"},
    {"iso-8859-15", "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9"},
    {"iso-8859-16", "iso-8859-16"},
    {"koi8-r", "cskoi8r koi koi8 koi8-r koi8_r"},
    {"koi8-u", "koi8-ru koi8-u"},
    {"macintosh", "csmacintosh mac macintosh x-mac-roman"},
    {"windows-874", "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874"},
    {"windows-1250", "cp1250 windows-1250 x-cp1250"},
    {"windows-1251", "cp1251 windows-1251 x-cp1251"},
    {"windows-1252", "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 "
                     "iso8859-1 iso88591 iso_8859-1 iso_8859-1:1987 l1 latin1 us-ascii "
                     "windows-1252 x-cp1252"},
    {"windows-1253", "cp1253 windows-1253 x-cp1253"},
    {"windows-1254", "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 "
                     "iso_8859-9:1989 l5 latin5 windows-1254 x-cp1254"},
    {"windows-1255", "cp1255 windows-1255 x-cp1255"},
    {"windows-1256", "cp1256 windows-1256 x-cp1256"},
    {"windows-1257", "cp1257 windows-1257 x-cp1257"},
    {"windows-1258", "cp1258 windows-1258 x-cp1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic x-mac-ukrainian"},
    {"gbk", "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk"},
    {"gb18030", "gb18030"},
    {"big5", "big5 big5-hkscs cn-big5 csbig5 x-x-big5"},
    {"euc-jp", "cseucpkdfmtjapanese euc-jp x-euc-jp"},
    {"iso-2022-jp", "csiso2022jp iso-2022-jp"},
    {"shift_jis", "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis"},
    {"euc-kr", "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 "
               "ksc5601 ksc_5601 windows-949"},
    {"replacement", "csiso2022kr hz-gb-2312 iso-2022-cn iso-2022-cn-ext iso-2022-kr"},
    {"utf-16be", "unicodefffe utf-16be"},
    {"utf-16le", "csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le"},
    {"x-user-defined", "x-user-defined"},
};

// Vertical tab is not among them, and the test does not depend on the locale as isspace does.
bool isAsciiWhitespace(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool isUtf16(const QByteArray& name) {
    return name == "utf-16le" || name == "utf-16be";
}

// What the prescan and the parser make of an encoding a page declares: a page that could be read
// to find the declaration is not in UTF-16, and x-user-defined is no encoding for a whole page.
QByteArray declared(QByteArray name) {
    if (isUtf16(name)) {
        return "utf-8";
    }
    if (name == "x-user-defined") {
        return "windows-1252";
    }
    return name;
}

// Changes ASCII letters only and keeps the length, so a position found in the lowered copy also
// fits the original bytes; inMetaContent relies on that.
QByteArray lowered(QByteArrayView text) {
    QByteArray lower = text.toByteArray();
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return lower;
}

// The HTML standard's "get an attribute" of the prescan, on bytes from `at`. Running out of bytes
// ends the prescan; the caller then reads the page's XML declaration instead.
struct OutOfBytes {};
// Both parts are already in lower case. The value is empty both for a bare name and for a name
// followed by "=" and nothing.
struct Attribute {
    QByteArray name;
    QByteArray value;
};

// One forward pass over the bytes: m_at never moves back, and each helper leaves it where the next
// one expects it. The bytes are only viewed, so they must outlive the object.
class Prescan {
public:
    explicit Prescan(QByteArrayView bytes) : m_bytes(bytes) {}

    // Gives an encoding or throws OutOfBytes; it does not return an empty result.
    std::optional<QByteArray> run();

private:
    // Reading past the end throws, which is why the scanning loops need no size check of their
    // own. Direct uses of m_bytes need an index already known to be in range.
    char at(qsizetype i) const {
        if (i >= m_bytes.size()) {
            throw OutOfBytes();
        }
        return m_bytes[i];
    }
    bool startsWith(QByteArrayView prefix) const { return m_bytes.sliced(m_at).startsWith(prefix); }
    static bool isTagSpace(char c) { return isAsciiWhitespace(c) || c == '/'; }
    static char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

    std::optional<Attribute> attribute();
    std::optional<QByteArray> meta();
    // Stops on the character itself, not after it; the loop in run() then steps over it.
    void skipTo(char c) {
        while (at(m_at) != c) {
            ++m_at;
        }
    }

    QByteArrayView m_bytes;
    qsizetype m_at = 0;
};

// Reads one attribute and stops behind it, or returns nothing with m_at still on the ">" that ends
// the tag. For ` charset="UTF-8">` the first call gives charset and utf-8, the second gives
// nothing.
std::optional<Attribute> Prescan::attribute() {
    while (isTagSpace(at(m_at))) {
        ++m_at;
    }
    if (at(m_at) == '>') {
        return std::nullopt;
    }
    Attribute attribute;
    bool spaces = false;
    while (true) {
        const char c = at(m_at);
        // A "=" in first place belongs to the name: "=a=b" is read as name "=a" with value "b".
        if (c == '=' && !attribute.name.isEmpty()) {
            ++m_at;
            break;
        }
        if (isAsciiWhitespace(c)) {
            spaces = true;
            break;
        }
        // The character is left unread: a ">" must still end the tag on the next call, and a "/"
        // is skipped there as space.
        if (c == '/' || c == '>') {
            return attribute;
        }
        attribute.name += lower(c);
        ++m_at;
    }
    if (spaces) {
        while (isAsciiWhitespace(at(m_at))) {
            ++m_at;
        }
        // In "a b=c" the space after "a" is followed by "b", so "a" has no value and m_at already
        // stands on the next name.
        if (at(m_at) != '=') {
            return attribute;
        }
        ++m_at;
    }
    while (isAsciiWhitespace(at(m_at))) {
        ++m_at;
    }
    const char first = at(m_at);
    // Inside quotes only the same quote ends the value, so a ">" or the other kind of quote is
    // kept as part of it.
    if (first == '"' || first == '\'') {
        while (true) {
            ++m_at;
            const char c = at(m_at);
            if (c == first) {
                ++m_at;
                return attribute;
            }
            attribute.value += lower(c);
        }
    }
    if (first == '>') {
        return attribute;
    }
    attribute.value += lower(first);
    ++m_at;
    while (true) {
        const char c = at(m_at);
        // A "/" does not end an unquoted value, so content=text/html stays whole.
        if (isAsciiWhitespace(c) || c == '>') {
            return attribute;
        }
        attribute.value += lower(c);
        ++m_at;
    }
}

// After "<meta" and the space or slash that follows it.
std::optional<QByteArray> Prescan::meta() {
    // Of attributes with the same name the first counts and later ones are ignored.
    QList<QByteArray> seen;
    bool gotPragma = false;
    // Unset while no encoding was named, true when it came from content, false when it came from
    // charset.
    std::optional<bool> needPragma;
    std::optional<std::optional<QByteArray>> charset; // unset, or an encoding or none
    while (const std::optional<Attribute> a = attribute()) {
        if (seen.contains(a->name)) {
            continue;
        }
        seen.append(a->name);
        if (a->name == "http-equiv") {
            gotPragma = gotPragma || a->value == "content-type";
        } else if (a->name == "content") {
            const std::optional<QByteArray> found = inMetaContent(a->value);
            // An encoding from content only fills an empty place, while a charset attribute
            // overwrites it, so charset wins in either order.
            if (found && !charset) {
                charset = found;
                needPragma = true;
            }
        } else if (a->name == "charset") {
            // An unknown label still sets the outer optional, with none inside. A later content
            // attribute then cannot step in, and the whole tag yields nothing.
            charset = forLabel(a->value);
            needPragma = false;
        }
    }
    // An encoding from content counts only if the same tag also has http-equiv="content-type",
    // before or after it.
    if (!needPragma || (*needPragma && !gotPragma) || !charset || !*charset) {
        return std::nullopt;
    }
    return declared(**charset);
}

std::optional<QByteArray> Prescan::run() {
    // "<?x" in two-byte units, for UTF-16 without a byte order mark. The length is given because
    // the literal holds zero bytes, at which a plain string would end.
    if (m_bytes.startsWith(QByteArrayView("<\0?\0x\0", 6))) {
        return QByteArray("utf-16le");
    }
    if (m_bytes.startsWith(QByteArrayView("\0<\0?\0x", 6))) {
        return QByteArray("utf-16be");
    }
    // Branches that read a tag or comment leave m_at on its closing ">", and this increment steps
    // past it.
    for (; m_at < m_bytes.size(); ++m_at) {
        if (startsWith("<!--")) {
            // The "--" of "<!--" may be those of its end.
            m_at += 4;
            // In "<!-->" m_at now stands on the ">" with both dashes behind it, so the comment
            // ends at once. Having moved four bytes also keeps the two backward reads in range.
            while (at(m_at) != '>' || m_bytes[m_at - 1] != '-' || m_bytes[m_at - 2] != '-') {
                ++m_at;
            }
        } else if (m_bytes.size() - m_at >= 6 && lowered(m_bytes.sliced(m_at, 5)) == "<meta" &&
                   isTagSpace(m_bytes[m_at + 5])) {
            // Moves onto the space or slash, which attribute() skips. Requiring that sixth byte
            // keeps "<metadata" out of this branch; it is read as an ordinary tag.
            m_at += 5;
            if (std::optional<QByteArray> found = meta()) {
                return found;
            }
        } else if (startsWith("<") && m_bytes.size() - m_at >= 2) {
            const qsizetype letter = m_bytes[m_at + 1] == '/' ? m_at + 2 : m_at + 1;
            const char c = lower(at(letter));
            if (c >= 'a' && c <= 'z') {
                // A "/" does not end the tag name here, so "<br/>" is passed as the name "br/"
                // followed by ">".
                while (!isAsciiWhitespace(at(m_at)) && at(m_at) != '>') {
                    ++m_at;
                }
                // The attributes are read only to be dropped, so that a ">" or a "<meta
                // charset=...>" inside a quoted value is not taken for markup.
                while (attribute()) {
                }
            } else if (startsWith("<!") || startsWith("</") || startsWith("<?")) {
                skipTo('>');
            }
        }
    }
    // Reaching the end without a declaration counts as running out of bytes too, so prescan() goes
    // on to the XML declaration in both cases.
    throw OutOfBytes();
}

// The HTML standard's "get an XML encoding", for a page whose prescan ran out of bytes.
std::optional<QByteArray> xmlDeclared(QByteArrayView bytes) {
    if (!bytes.startsWith("<?xml")) {
        return std::nullopt;
    }
    const qsizetype end = bytes.indexOf('>');
    if (end < 0) {
        return std::nullopt;
    }
    qsizetype at = bytes.first(end).indexOf("encoding");
    if (at < 0) {
        return std::nullopt;
    }
    at += 8;
    const auto skipControls = [&] {
        // The cast matters where char is signed: without it bytes from 0x80 up would be negative
        // and be skipped as controls.
        while (at < bytes.size() && uchar(bytes[at]) <= 0x20) {
            ++at;
        }
    };
    skipControls();
    if (at >= bytes.size() || bytes[at] != '=') {
        return std::nullopt;
    }
    ++at;
    skipControls();
    if (at >= bytes.size() || (bytes[at] != '"' && bytes[at] != '\'')) {
        return std::nullopt;
    }
    const char quote = bytes[at];
    ++at;
    const qsizetype close = bytes.indexOf(quote, at);
    if (close < 0) {
        return std::nullopt;
    }
    const QByteArrayView label = bytes.sliced(at, close - at);
    for (const char c : label) {
        // Stricter than forLabel, which would trim the ends: encoding=" utf-8" gives nothing here.
        if (uchar(c) <= 0x20) {
            return std::nullopt;
        }
    }
    std::optional<QByteArray> found = forLabel(label);
    // The declaration was just read as single bytes, so the page cannot be in UTF-16. Unlike in
    // declared(), x-user-defined is passed on unchanged.
    if (found && isUtf16(*found)) {
        return QByteArray("utf-8");
    }
    return found;
}

// "%" and "&" are not in the set, so escaped() leaves them as they are.
bool isQueryDelimiter(char32_t c) {
    return c < 0x21 || c > 0x7e || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
}

// Works on encoded bytes, not characters: 0xE9 becomes "%E9", and the padding makes 0x0A "%0A"
// rather than "%A". Bytes of a multi-byte character that are plain ASCII letters stay as letters.
QByteArray escaped(const QByteArray& bytes) {
    QByteArray out;
    for (const char c : bytes) {
        if (isQueryDelimiter(uchar(c))) {
            out += '%' + QByteArray::number(uchar(c), 16).toUpper().rightJustified(2, '0');
        } else {
            out += c;
        }
    }
    return out;
}

// A run of non-ASCII characters of a query in the page's encoding, as the URL standard's
// "percent-encode after encoding" writes it.
QByteArray queryBytes(QStringView run, const QByteArray& name) {
    if (name == "utf-8") {
        return escaped(run.toUtf8());
    }
    if (name == "x-user-defined") {
        QByteArray out;
        for (const char32_t c : run.toUcs4()) {
            // The reverse of what decode() does for this encoding: U+F7E9 becomes byte 0xE9 and is
            // written "%E9".
            if (c >= 0xF780 && c <= 0xF7FF) {
                out += escaped(QByteArray(1, char(c - 0xF780 + 0x80)));
            } else {
                // A character the encoding lacks is written as an HTML numeric reference, itself
                // percent-encoded: U+20AC becomes "%26%238364%3B", which stands for "&#8364;".
                out += "%26%23" + QByteArray::number(c) + "%3B";
            }
        }
        return out;
    }
    // The run is tried whole first, because an encoding with shift states, such as iso-2022-jp,
    // would otherwise repeat its escape sequences around each character.
    if (const std::optional<QByteArray> whole = platformEncode(run, name)) {
        return escaped(*whole);
    }
    QByteArray out;
    // One character at a time, so that one the encoding lacks becomes a reference without spoiling
    // its neighbours. toUcs4 has joined surrogate pairs, so each step is a full character.
    for (const char32_t c : run.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        const std::optional<QByteArray> bytes = platformEncode(one, name);
        out += bytes ? escaped(*bytes) : "%26%23" + QByteArray::number(c) + "%3B";
    }
    return out;
}

} // namespace

// Surrounding whitespace and letter case do not matter. The result is often not the label asked
// for: " Latin1 " and "iso-8859-1" both give "windows-1252". Unknown and empty labels give
// nothing.
std::optional<QByteArray> forLabel(QByteArrayView label) {
    qsizetype begin = 0;
    qsizetype end = label.size();
    while (begin < end && isAsciiWhitespace(label[begin])) {
        ++begin;
    }
    while (end > begin && isAsciiWhitespace(label[end - 1])) {
        --end;
    }
    const QByteArray wanted = lowered(label.sliced(begin, end - begin));
    // An inner space must be refused, since "utf-8 utf8" would match two neighbouring labels in
    // the first row.
    if (wanted.isEmpty() || wanted.contains(' ')) {
        return std::nullopt;
    }
    for (const Labels& entry : Table) {
        // The added spaces make only whole labels match, including the first and last of a row;
        // "utf" alone finds nothing.
        if (QByteArray(' ' + QByteArray(entry.labels) + ' ').contains(' ' + wanted + ' ')) {
            return QByteArray(entry.name);
        }
    }
    return std::nullopt;
}

// The exception is caught here and goes no further; callers see either an encoding or nothing.
std::optional<QByteArray> prescan(QByteArrayView start) {
    try {
        return Prescan(start).run();
    } catch (const OutOfBytes&) {
        return xmlDeclared(start);
    }
}

// Finds the label in text such as "text/html; charset=koi8-r", with or without quotes.
std::optional<QByteArray> inMetaContent(QByteArrayView content) {
    const QByteArray text = lowered(content);
    qsizetype at = 0;
    while (true) {
        const qsizetype found = text.indexOf("charset", at);
        if (found < 0) {
            return std::nullopt;
        }
        at = found + 7;
        while (at < text.size() && isAsciiWhitespace(text[at])) {
            ++at;
        }
        // A "charset" with no "=" after it is passed over and the search goes on, so "charset
        // charset=utf-8" still gives utf-8.
        if (at < text.size() && text[at] == '=') {
            break;
        }
    }
    ++at;
    while (at < text.size() && isAsciiWhitespace(text[at])) {
        ++at;
    }
    if (at >= text.size()) {
        return std::nullopt;
    }
    const char first = text[at];
    if (first == '"' || first == '\'') {
        const qsizetype close = text.indexOf(first, at + 1);
        // A quote that is never closed makes the whole declaration void; the rest is not tried as
        // an unquoted label.
        if (close < 0) {
            return std::nullopt;
        }
        return forLabel(content.sliced(at + 1, close - at - 1));
    }
    qsizetype end = at;
    while (end < text.size() && !isAsciiWhitespace(text[end]) && text[end] != ';') {
        ++end;
    }
    return forLabel(content.sliced(at, end - at));
}

std::optional<QByteArray> charsetOf(QByteArrayView contentType) {
    // Parameters as a MIME type holds them: "; name=value" or "; name="quoted \" value"".
    qsizetype at = contentType.indexOf(';');
    // At the top of each round `at` is on a ";", at the end, or -1 when no further ";" was found.
    while (at >= 0 && at < contentType.size()) {
        ++at;
        while (at < contentType.size() && isAsciiWhitespace(contentType[at])) {
            ++at;
        }
        qsizetype nameEnd = at;
        while (nameEnd < contentType.size() && contentType[nameEnd] != ';' &&
               contentType[nameEnd] != '=') {
            ++nameEnd;
        }
        const QByteArray name = lowered(contentType.sliced(at, nameEnd - at));
        at = nameEnd;
        // A parameter without "=" has no value; `at` stays on its ";" for the next round.
        if (at >= contentType.size() || contentType[at] == ';') {
            continue;
        }
        ++at;
        QByteArray value;
        if (at < contentType.size() && contentType[at] == '"') {
            ++at;
            while (at < contentType.size() && contentType[at] != '"') {
                // A backslash is dropped and the next character taken literally, so an escaped
                // quote does not end the value. A backslash as the very last byte is kept.
                if (contentType[at] == '\\' && at + 1 < contentType.size()) {
                    ++at;
                }
                value += contentType[at];
                ++at;
            }
            // Anything between the closing quote and the next ";" is ignored. A ";" inside the
            // quotes has been passed already and splits nothing.
            at = contentType.indexOf(';', at);
        } else {
            const qsizetype end = contentType.indexOf(';', at);
            value = contentType.sliced(at, (end < 0 ? contentType.size() : end) - at).toByteArray();
            at = end;
        }
        if (name == "charset") {
            // The first charset parameter decides, even when its label is unknown; a later one is
            // not looked at.
            return forLabel(value);
        }
    }
    return std::nullopt;
}

Sniffed sniff(QByteArrayView body, QByteArrayView contentType) {
    // A mark outranks the header. The number is the mark's length in bytes, and the last value is
    // true for a mark or a header, false for a declaration or the default.
    if (body.startsWith("\xEF\xBB\xBF")) {
        return {"utf-8", 3, true};
    }
    if (body.startsWith("\xFE\xFF")) {
        return {"utf-16be", 2, true};
    }
    if (body.startsWith("\xFF\xFE")) {
        return {"utf-16le", 2, true};
    }
    // A header with an unknown charset gives nothing here, and the page's own declaration is tried
    // next.
    if (std::optional<QByteArray> charset = charsetOf(contentType)) {
        return {*std::move(charset), 0, true};
    }
    // Only the first 1024 bytes are searched, so a declaration that starts or is cut off beyond
    // them is not found.
    if (std::optional<QByteArray> declared =
            prescan(body.first(qMin<qsizetype>(body.size(), 1024)))) {
        return {*std::move(declared), 0, false};
    }
    return {"windows-1252", 0, false};
}

QString decode(QByteArrayView bytes, const QByteArray& name) {
    // Pages under this name are not decoded at all: any content, whatever its length, becomes a
    // single U+FFFD.
    if (name == "replacement") {
        return bytes.isEmpty() ? QString() : QString(QChar::ReplacementCharacter);
    }
    if (name == "x-user-defined") {
        QString text;
        text.reserve(bytes.size());
        for (const char c : bytes) {
            // Bytes from 0x80 up go to U+F780 to U+F7FF, one character for each byte: 0xE9 becomes
            // U+F7E9, which queryBytes can turn back.
            text += uchar(c) < 0x80 ? QChar(uchar(c)) : QChar(char16_t(0xF780 + uchar(c) - 0x80));
        }
        return text;
    }
    if (std::optional<QString> text = platformDecode(bytes, name)) {
        return *std::move(text);
    }
    // An encoding the platform cannot read is read as the default one, which keeps every byte.
    return platformDecode(bytes, "windows-1252").value_or(QString::fromLatin1(bytes));
}

// Only the query uses the page's encoding; the parts before and after it are UTF-8 and not
// percent-encoded here. With windows-1252, "/é?é#é" keeps the bytes C3 A9 in path and fragment but
// has "%E9" in the query.
QByteArray addressBytes(QStringView address, const QByteArray& name) {
    // A query is not written in UTF-16 or replacement; UTF-8 takes their place.
    const QByteArray output = isUtf16(name) || name == "replacement" ? "utf-8" : name;
    qsizetype queryStart = address.size();
    qsizetype queryEnd = address.size();
    for (qsizetype i = 0; i < address.size(); ++i) {
        // A "?" after the "#" belongs to the fragment: "a#b?c" has no query, both positions stay
        // at the end, and the whole address is written as UTF-8.
        if (address[i] == u'#') {
            break;
        }
        if (address[i] == u'?') {
            queryStart = i;
            const qsizetype hash = address.indexOf(u'#', i);
            queryEnd = hash < 0 ? address.size() : hash;
            break;
        }
    }
    QByteArray bytes = address.first(queryStart).toUtf8();
    const QStringView query = address.sliced(queryStart, queryEnd - queryStart);
    qsizetype i = 0;
    while (i < query.size()) {
        // ASCII is copied as it stands, so escapes already in the query are not escaped twice.
        if (query[i].unicode() < 0x80) {
            bytes += char(query[i].unicode());
            ++i;
            continue;
        }
        qsizetype end = i;
        // Gathers the longest non-ASCII run, which keeps surrogate pairs together and lets
        // queryBytes encode it in one piece.
        while (end < query.size() && query[end].unicode() >= 0x80) {
            ++end;
        }
        bytes += queryBytes(query.sliced(i, end - i), output);
        i = end;
    }
    bytes += address.sliced(queryEnd).toUtf8();
    return bytes;
}

} // namespace encoding
