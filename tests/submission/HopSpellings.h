/*
 * Lays out the redirect cases a navigation is judged by: where it stands, the raw target an answer
 * wrote, and the verdict expected. The send request comes from the program's own address builder
 * and one fixed message, and the helpers rewrite its query or re-encode its text, so these cases
 * follow the real encoding instead of a typed-in copy. A reader must put the send request in place
 * of an empty origin and resolve the target against the origin before judging. A separate short
 * list respells one address for the loop check.
 */
#pragma once

// The spellings the hops' rule is held to: where an answer may lead after the send, and what
// becomes of each hop. tst_hops judges them; the HTTP module's tests hold each one's wire form
// against curl's.

#include <QList>
#include <QString>
#include <QUrl>

#include <algorithm>

#include "Hops.h"
#include "Submission.h"

namespace hopspellings {

using namespace Qt::StringLiterals;
using namespace zantro;

// A two-line Cyrillic message with the signs a form encoding trades for others.
inline const QString Message = u"Привет, «ёж» 100% + 1\r\nвторая строка"_s;

inline QUrl sendRequest() {
    return QUrl(u"http://"_s + *RequestAddress(u"1"_s, u"0501234"_s, MessageBody(Message)),
                QUrl::StrictMode);
}

// The result is dereferenced unchecked, so pass only text the code page can hold. Message
// qualifies, its ё and « » included.
inline QByteArray windows1251(const QString& text) {
    return *toWindows1251(text);
}

// The send's query as the gateway received it, and its fields rewritten as others would.
inline QByteArray sentQuery() {
    // FullyEncoded leaves nothing but ASCII, with other bytes as percent escapes, so toLatin1
    // loses nothing.
    return sendRequest().query(QUrl::FullyEncoded).toLatin1();
}
inline QByteArray plusForSpaces() {
    QByteArray query = sentQuery();
    return query.replace("%20", "+");
}
// The fields move as whole pieces and their escapes stay untouched: a=1&b=2&c=3 becomes
// c=3&b=2&a=1.
inline QByteArray fieldsReversed() {
    QList<QByteArray> fields = sentQuery().split('&');
    std::reverse(fields.begin(), fields.end());
    return fields.join('&');
}
// Just the line breaks are escaped here, because raw ones are dropped when a target is read. The
// letters, the spaces and the message's own % and + go out as they are.
inline QByteArray rawLetters() {
    return "oper=1&tel=0501234&textsms=" +
           windows1251(MessageBody(Message)).replace("\r\n", "%0D%0A");
}
// Every character as an HTML character reference, decimal and hexadecimal in turn.
inline QByteArray characterReferences(const QString& text) {
    QByteArray out;
    bool hex = false;
    // Going by UCS-4 gives one reference per code point, even for a character that UTF-16 splits
    // in two. "Пр" becomes &#1055;&#x440; since the first character is written in decimal and the
    // next in hexadecimal.
    for (const char32_t c : text.toUcs4()) {
        out += hex ? "&#x" + QByteArray::number(uint(c), 16) + ';'
                   : "&#" + QByteArray::number(uint(c)) + ';';
        hex = !hex;
    }
    return out;
}

// The target stays a byte array because some rows hold raw Windows-1251 or UTF-8 bytes, which a
// QString would have to reinterpret. The name is a bare pointer that nobody frees, so give it a
// string literal; it also becomes the test row's tag, so keep it distinct.
struct HopSpelling {
    const char* name;
    QString from;  // empty: the send request
    QByteArray to; // as the answer wrote it
    Hop verdict;
};

inline QList<HopSpelling> hopSpellings() {
    const QString http = u"http://www.smsgate.example/sms/status?id=5"_s;
    const QString https = u"https://www.smsgate.example/sms/status?id=5"_s;
    // Left empty on purpose: it is the mark for "from the send request", which the reader swaps
    // for sendRequest().
    const QString send;
    QList<HopSpelling> rows;
    auto row = [&rows](const char* name, const QString& from, const QByteArray& to, Hop verdict) {
        rows.append({name, from, to, verdict});
    };

    // Only web addresses, and never down from https: the navigation ends, or is stopped.
    row("http to http", http, "http://www.smsgate.example/sms/index.php", Hop::Follow);
    row("http up to https", http, "https://www.smsgate.example/", Hop::Follow);
    row("https to https", https, "https://www.smsgate.example/", Hop::Follow);
    row("https down to http", https, "http://www.smsgate.example/", Hop::Refused);
    row("https down to HTTP in capitals", https, "HTTP://www.smsgate.example/", Hop::Refused);
    // A target without a scheme takes the origin's, so this one and the next are https to https
    // and no step down.
    row("https, relative stays https", https, "/sms/index.php", Hop::Follow);
    row("https, scheme-relative stays https", https, "//www.smsgate.example/", Hop::Follow);
    row("file", http, "file:///etc/passwd", Hop::Ends);
    row("ftp", http, "ftp://www.smsgate.example/", Hop::Ends);
    row("javascript", http, "javascript:alert(1)", Hop::Ends);
    row("data", http, "data:text/html,<p>hi", Hop::Ends);
    row("about:blank", http, "about:blank", Hop::Ends);

    // Pages after the send that are not it: followed.
    row("the gateway's page", send, "http://www.smsgate.example/sms/index.php", Hop::Follow);
    row("a status page beside the script", send, "/sms/status.php?id=5", Hop::Follow);
    row("a static index beside the script", send, "/sms/index.html", Hop::Follow);
    // The whole path counts, not its last name alone.
    row("the same name in another folder", send, "/other/index.php", Hop::Follow);
    // This host merely begins with the gateway's name; a prefix comparison would wrongly refuse
    // it.
    row("the same path on another host", send, "http://smsgate.example.com/sms/index.php",
        Hop::Follow);
    // A field's name is no reason to refuse. What counts is whether its value holds the message,
    // and the same goes for the number in the next row.
    row("the message's field with another text", send, "/sms/status?textsms=%F2%E5%EA%F1%F2",
        Hop::Follow);
    row("the number alone", send, "/sms/status?tel=0501234", Hop::Follow);

    // The send script again, in spellings a server still runs it by: refused, fields or not.
    const QByteArray script = "/sms/index.php";
    row("the send address itself", send, "http://smsgate.example" + script + '?' + sentQuery(),
        Hop::Refused);
    row("the script without the fields", send, script, Hop::Refused);
    // A bare query keeps the origin's path, so this asks for /sms/index.php?PHPSESSID=abc, the
    // send script again.
    row("only a query of its own", send, "?PHPSESSID=abc", Hop::Refused);
    row("the page itself (empty target)", send, "", Hop::Refused);
    row("host in capitals", send, "http://SMSGATE.EXAMPLE" + script, Hop::Refused);
    row("host with a trailing dot", send, "http://smsgate.example." + script, Hop::Refused);
    row("default port written out", send, "http://smsgate.example:80" + script, Hop::Refused);
    // On the send's own host neither port nor scheme makes a difference: 8080 and https are
    // refused like 80 and http.
    row("another port", send, "http://smsgate.example:8080" + script, Hop::Refused);
    row("https", send, "https://smsgate.example" + script, Hop::Refused);
    row("user info", send, "http://user:pw@smsgate.example" + script, Hop::Refused);
    row("path in capitals", send, "/SMS/INDEX.PHP", Hop::Refused);
    row("doubled slashes", send, "//smsgate.example//sms//index.php", Hop::Refused);
    row("dot segments", send, "/sms/./x/../index.php", Hop::Refused);
    row("escaped dot segment", send, "/sms/%2e/index.php", Hop::Refused);
    row("escaped letters", send, "/sms/%69ndex%2Ephp", Hop::Refused);
    row("escaped slash", send, "/sms%2Findex.php", Hop::Refused);
    // Takes two rounds of unescaping: %2569 gives %69, which gives i, and so index.php. A single
    // round would miss it.
    row("escapes escaped", send, "/sms/%2569ndex.php", Hop::Refused);
    row("backslashes", send, "\\sms\\index.php", Hop::Refused);
    row("trailing slash", send, "/sms/index.php/", Hop::Refused);
    row("extra path after the script", send, "/sms/index.php/confirm/ok", Hop::Refused);
    row("path parameter", send, "/sms/index.php;jsessionid=1A2B", Hop::Refused);
    row("trailing dot and space of a Windows name", send, "/sms/index.php.%20", Hop::Refused);
    row("NUL after the name", send, "/sms/index.php%00.html", Hop::Refused);
    // A web server commonly answers a folder with its index script, so the folder counts as the
    // script, with or without the slash.
    row("its folder", send, "/sms/", Hop::Refused);
    row("its folder without a slash", send, "/sms", Hop::Refused);
    row("its name without extension", send, "/sms/index", Hop::Refused);
    // With the origin's own scheme and no double slash this is read as relative, so it is
    // /sms/index.php on the send's host and "sms" is no host name.
    row("scheme without slashes", send, "http:/sms/index.php", Hop::Refused);

    // The message's text carried to any address, however the fields are spelled: refused.
    const QByteArray www = "http://www.smsgate.example" + script + '?';
    // The same script at this host is followed when it has no query (see the gateway's page
    // above), so here it is the query that brings the refusal.
    row("the fields at the gateway's other name", send, www + sentQuery(), Hop::Refused);
    row("the fields with PHPSESSID added", send, www + sentQuery() + "&PHPSESSID=0123456789abcdef",
        Hop::Refused);
    row("+ for %20", send, www + plusForSpaces(), Hop::Refused);
    row("fields in another order", send, www + fieldsReversed(), Hop::Refused);
    row("letters as raw Windows-1251 bytes", send, www + rawLetters(), Hop::Refused);
    // Escaping the % signs once more turns %20 into %2520, so the text shows after two rounds of
    // unescaping, not one.
    row("escapes escaped again", send, www + sentQuery().replace('%', "%25"), Hop::Refused);
    // Cuts everything up to and including "textsms=", whose length is the 8 added. The value and
    // whatever fields follow it move under the name t, so a search by field name would find
    // nothing.
    row("the text under another name, elsewhere", send,
        "http://log.example/?t=" +
            QByteArray(sentQuery()).remove(0, sentQuery().indexOf("textsms=") + 8),
        Hop::Refused);
    // The line breaks differ in bytes from those sent and the padding is gone, so comparing with
    // the sent value byte for byte would not catch this.
    row("the text without its padding, LF for CR LF", send,
        "http://log.example/?t=" +
            windows1251(Message + Signature).replace("\r\n", "\n").toPercentEncoding(),
        Hop::Refused);
    // The text may sit in the path as well, so looking through the query alone is not enough.
    row("the text in the path", send,
        "http://log.example/send/" + windows1251(Message + Signature).toPercentEncoding(),
        Hop::Refused);

    // The gateway's other name serves the confirmation page from the same script: without a query
    // followed, with any query refused, since the script may read it as the fields.
    const QByteArray wwwScript = "http://www.smsgate.example" + script;
    row("the gateway's page with an empty query", send, wwwScript + '?', Hop::Follow);
    row("the gateway's page with an empty query and #top", send, wwwScript + "?#top", Hop::Follow);
    row("the gateway's page with a query of its own", send, wwwScript + "?x=1", Hop::Refused);
    // Several respellings at once: they must be undone together before the address is recognised
    // as the other name's script.
    row("the other name in capitals, trailing dot, port, and a query", send,
        "http://WWW.SMSGATE.EXAMPLE.:80/SMS/INDEX.PHP?x=1", Hop::Refused);
    row("the other name's folder with a query", send, "http://www.smsgate.example/sms/?x=1",
        Hop::Refused);
    row("the other name, path parameter and extra path, with a query", send,
        "http://www.smsgate.example/sms/index.php;s=1/ok?x=1", Hop::Refused);
    // The dot segments take x away again and two rounds of unescaping give index.php, leaving
    // /sms/index.php with a query.
    row("the other name, escaped, dot segments, with a query", send,
        "http://www.smsgate.example/x/../sms/%2569ndex.php?x=1", Hop::Refused);

    // The message carried again without its signature and padding, in any form: refused.
    const QByteArray bare = windows1251(Message);
    row("the fields without the signature at the other name", send,
        wwwScript + "?oper=1&tel=0501234&textsms=" + bare.toPercentEncoding() + "&len=0&action=1",
        Hop::Refused);
    // Split at &, the field's name reads "amp;textsms", so a lookup of textsms would pass this by.
    row("the fields written twice into a page, &amp; left in", send,
        wwwScript + "?oper=1&amp;tel=0501234&amp;textsms=" + bare.toPercentEncoding() +
            "&amp;len=0&amp;action=1",
        Hop::Refused);
    // The same letters have other bytes here: П is %CF in Windows-1251 but %D0%9F in UTF-8. Both
    // readings must lead to the message.
    row("the text as UTF-8 escapes at the other name", send,
        wwwScript + "?oper=1&textsms=" + Message.toUtf8().toPercentEncoding(), Hop::Refused);
    // The first textsms holds a harmless x and the last one the message. PHP keeps the last of
    // repeated names, so reading just the first would let the copy through.
    row("a second textsms at the other name", send,
        wwwScript +
            "?oper=1&tel=0501234&textsms=x&len=0&action=1&textsms=" + bare.toPercentEncoding(),
        Hop::Refused);
    const QByteArray log = "http://log.example/?t=";
    row("the text as UTF-8 escapes, elsewhere", send, log + Message.toUtf8().toPercentEncoding(),
        Hop::Refused);
    // The message's raw CR LF is dropped when the target is read, so the two lines run together
    // and must still be recognised.
    row("the text as raw UTF-8 bytes, elsewhere", send, log + Message.toUtf8(), Hop::Refused);
    // The references are percent-encoded because a bare & would split the query and a bare # would
    // start the fragment.
    row("the text as escaped character references, elsewhere", send,
        log + QByteArray(characterReferences(Message)).toPercentEncoding(), Hop::Refused);
    row("the text in capitals, elsewhere", send,
        log + windows1251(Message.toUpper()).toPercentEncoding(), Hop::Refused);
    row("the text in capitals as UTF-8, elsewhere", send,
        log + Message.toUpper().toUtf8().toPercentEncoding(), Hop::Refused);
    // Spaces are exempted from escaping and then turned into +. The message's own + is %2B by
    // then, so the two stay apart.
    row("the text with + for spaces, elsewhere", send,
        log + bare.toPercentEncoding(" ").replace(' ', '+'), Hop::Refused);
    row("the text in the user info, elsewhere", send,
        "http://" + bare.toPercentEncoding() + "@log.example/", Hop::Refused);
    row("the text as the password, elsewhere", send,
        "http://u:" + Message.toUtf8().toPercentEncoding() + "@log.example/", Hop::Refused);
    // The signature is not the user's message, so it alone stops nothing. The bytes are copied by
    // pointer and length, without relying on a terminator.
    row("the signature alone, elsewhere", send,
        log + QByteArray(Signature.data(), Signature.size()).toPercentEncoding(), Hop::Follow);
    // A part of the text is no second copy of the message; half of it passes.
    row("the text's first half, elsewhere", send,
        log + windows1251(Message.first(Message.size() / 2)).toPercentEncoding(), Hop::Follow);
    return rows;
}

// Addresses asked for already, spelled again on the way from `LoopOrigin`.
inline const QString LoopOrigin = u"http://www.smsgate.example/sms/status"_s;
// Each resolves to LoopOrigin once host case, trailing dot, default port, dot segments, empty
// query and fragment are evened out: /sms/./x/../status? is /sms/status.
inline const QList<QByteArray> LoopSpellings{"http://www.smsgate.example/sms/status", "#top",
                                             "http://WWW.smsgate.example.:80/sms/status#x",
                                             "/sms/./x/../status?"};

} // namespace hopspellings
