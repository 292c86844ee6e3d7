#include <QTest>

#include <algorithm>

#include "Hops.h"
#include "Submission.h"

using namespace zantro;
using namespace Qt::StringLiterals;

namespace {

// A two-line Cyrillic message with the signs a form encoding trades for others.
const QString Message = u"Привет, «ёж» 100% + 1\r\nвторая строка"_s;

QUrl sendRequest() {
    return QUrl(u"http://"_s + *RequestAddress(u"1"_s, u"0501234"_s, MessageBody(Message)),
                QUrl::StrictMode);
}

QByteArray windows1251(const QString& text) {
    return *toWindows1251(text);
}

// The send's query as the gateway received it, and its fields rewritten as others would.
QByteArray sentQuery() {
    return sendRequest().query(QUrl::FullyEncoded).toLatin1();
}
QByteArray plusForSpaces() {
    QByteArray query = sentQuery();
    return query.replace("%20", "+");
}
QByteArray fieldsReversed() {
    QList<QByteArray> fields = sentQuery().split('&');
    std::reverse(fields.begin(), fields.end());
    return fields.join('&');
}
QByteArray rawLetters() {
    return "oper=1&tel=0501234&textsms=" +
           windows1251(MessageBody(Message)).replace("\r\n", "%0D%0A");
}

} // namespace

// The rule that keeps one press to one paid copy: which hops a navigation takes after the send
// request, and how it reads where an answer leads.
class TestHops : public QObject {
    Q_OBJECT
private slots:
    void eachHopIsJudged_data();
    void eachHopIsJudged();
    void theLimitAndLoopsEndAChain();
    void targetsAreReadAsBrowsersReadThem_data();
    void targetsAreReadAsBrowsersReadThem();
    void pagesAreReadAgainstTheirBase_data();
    void pagesAreReadAgainstTheirBase();
};

void TestHops::eachHopIsJudged_data() {
    QTest::addColumn<QString>("from");  // empty: the send request
    QTest::addColumn<QByteArray>("to"); // as the answer wrote it
    QTest::addColumn<Hop>("verdict");

    const QString http = u"http://www.smsgate.example/sms/status?id=5"_s;
    const QString https = u"https://www.smsgate.example/sms/status?id=5"_s;
    const QString send;
    auto row = [](const char* name, const QString& from, const QByteArray& to, Hop verdict) {
        QTest::newRow(name) << from << to << verdict;
    };

    // Only web addresses, and never down from https: the navigation ends, or is stopped.
    row("http to http", http, "http://www.smsgate.example/sms/index.php", Hop::Follow);
    row("http up to https", http, "https://www.smsgate.example/", Hop::Follow);
    row("https to https", https, "https://www.smsgate.example/", Hop::Follow);
    row("https down to http", https, "http://www.smsgate.example/", Hop::Refused);
    row("https down to HTTP in capitals", https, "HTTP://www.smsgate.example/", Hop::Refused);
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
    row("the same name in another folder", send, "/other/index.php", Hop::Follow);
    row("the same path on another host", send, "http://smsgate.example.com/sms/index.php",
        Hop::Follow);
    row("the message's field with another text", send, "/sms/status?textsms=%F2%E5%EA%F1%F2",
        Hop::Follow);
    row("the number alone", send, "/sms/status?tel=0501234", Hop::Follow);

    // The send script again, in spellings a server still runs it by: refused, fields or not.
    const QByteArray script = "/sms/index.php";
    row("the send address itself", send, "http://smsgate.example" + script + '?' + sentQuery(),
        Hop::Refused);
    row("the script without the fields", send, script, Hop::Refused);
    row("only a query of its own", send, "?PHPSESSID=abc", Hop::Refused);
    row("the page itself (empty target)", send, "", Hop::Refused);
    row("host in capitals", send, "http://SMSGATE.EXAMPLE" + script, Hop::Refused);
    row("host with a trailing dot", send, "http://smsgate.example." + script, Hop::Refused);
    row("default port written out", send, "http://smsgate.example:80" + script, Hop::Refused);
    row("another port", send, "http://smsgate.example:8080" + script, Hop::Refused);
    row("https", send, "https://smsgate.example" + script, Hop::Refused);
    row("user info", send, "http://user:pw@smsgate.example" + script, Hop::Refused);
    row("path in capitals", send, "/SMS/INDEX.PHP", Hop::Refused);
    row("doubled slashes", send, "//smsgate.example//sms//index.php", Hop::Refused);
    row("dot segments", send, "/sms/./x/../index.php", Hop::Refused);
    row("escaped dot segment", send, "/sms/%2e/index.php", Hop::Refused);
    row("escaped letters", send, "/sms/%69ndex%2Ephp", Hop::Refused);
    row("escaped slash", send, "/sms%2Findex.php", Hop::Refused);
    row("escapes escaped", send, "/sms/%2569ndex.php", Hop::Refused);
    row("backslashes", send, "\\sms\\index.php", Hop::Refused);
    row("trailing slash", send, "/sms/index.php/", Hop::Refused);
    row("extra path after the script", send, "/sms/index.php/confirm/ok", Hop::Refused);
    row("path parameter", send, "/sms/index.php;jsessionid=1A2B", Hop::Refused);
    row("trailing dot and space of a Windows name", send, "/sms/index.php.%20", Hop::Refused);
    row("NUL after the name", send, "/sms/index.php%00.html", Hop::Refused);
    row("its folder", send, "/sms/", Hop::Refused);
    row("its folder without a slash", send, "/sms", Hop::Refused);
    row("its name without extension", send, "/sms/index", Hop::Refused);
    row("scheme without slashes", send, "http:/sms/index.php", Hop::Refused);

    // The message's text carried to any address, however the fields are spelled: refused.
    const QByteArray www = "http://www.smsgate.example" + script + '?';
    row("the fields at the gateway's other name", send, www + sentQuery(), Hop::Refused);
    row("the fields with PHPSESSID added", send, www + sentQuery() + "&PHPSESSID=0123456789abcdef",
        Hop::Refused);
    row("+ for %20", send, www + plusForSpaces(), Hop::Refused);
    row("fields in another order", send, www + fieldsReversed(), Hop::Refused);
    row("letters as raw Windows-1251 bytes", send, www + rawLetters(), Hop::Refused);
    row("escapes escaped again", send, www + sentQuery().replace('%', "%25"), Hop::Refused);
    row("the text under another name, elsewhere", send,
        "http://log.example/?t=" +
            QByteArray(sentQuery()).remove(0, sentQuery().indexOf("textsms=") + 8),
        Hop::Refused);
    row("the text without its padding, LF for CR LF", send,
        "http://log.example/?t=" +
            windows1251(Message + Signature).replace("\r\n", "\n").toPercentEncoding(),
        Hop::Refused);
    row("the text in the path", send,
        "http://log.example/send/" + windows1251(Message + Signature).toPercentEncoding(),
        Hop::Refused);
}

void TestHops::eachHopIsJudged() {
    QFETCH(QString, from);
    QFETCH(QByteArray, to);
    QFETCH(Hop, verdict);
    const Hops hops(sendRequest());
    const QUrl origin = from.isEmpty() ? sendRequest() : QUrl(from);
    const QUrl target = hopTarget(origin, to);
    QCOMPARE(hops.judge(origin, target), verdict);
}

void TestHops::theLimitAndLoopsEndAChain() {
    Hops hops(sendRequest());
    const QUrl status(u"http://www.smsgate.example/sms/status"_s);
    for (int i = 0; i < Hops::Max; ++i) {
        const QUrl next(u"http://www.smsgate.example/sms/hop?n=%1"_s.arg(i));
        QCOMPARE(hops.judge(status, next), Hop::Follow);
        hops.take(next);
    }
    QCOMPARE(hops.taken(), Hops::Max);
    QCOMPARE(hops.judge(status, QUrl(u"http://www.smsgate.example/sms/index.php"_s)), Hop::Refused);

    // An address asked for before is a loop, however it is spelled on the way.
    Hops loop(sendRequest());
    loop.take(status);
    for (const char* again : {"http://www.smsgate.example/sms/status", "#top",
                              "http://WWW.smsgate.example.:80/sms/status#x"}) {
        QCOMPARE(loop.judge(status, hopTarget(status, again)), Hop::Refused);
    }
    QCOMPARE(loop.judge(status, hopTarget(status, "?again=1")), Hop::Follow);
}

void TestHops::targetsAreReadAsBrowsersReadThem_data() {
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QByteArray>("url"); // what the request is made for

    QTest::newRow("raw byte 0xE9 stays that byte")
        << QByteArray("/a?t=\xE9") << QByteArray("http://h.example/a?t=%E9");
    QTest::newRow("raw Windows-1251 letters in the path")
        << QByteArray("/\xCF\xF0\xE8?x=1") << QByteArray("http://h.example/%CF%F0%E8?x=1");
    QTest::newRow("raw UTF-8 stays UTF-8")
        << QByteArray("/\xD0\xB9") << QByteArray("http://h.example/%D0%B9");
    QTest::newRow("escapes as written")
        << QByteArray("/a?t=%E9%20x") << QByteArray("http://h.example/a?t=%E9%20x");
    QTest::newRow("a % that starts no escape, beside one that does")
        << QByteArray("/a?t=100%+%E9") << QByteArray("http://h.example/a?t=100%25+%E9");
    QTest::newRow("space inside") << QByteArray("/a b?c d")
                                  << QByteArray("http://h.example/a%20b?c%20d");
    QTest::newRow("spaces and controls around")
        << QByteArray(" \x01\t/a\x7f ") << QByteArray("http://h.example/a%7F");
    QTest::newRow("tab and line breaks inside")
        << QByteArray("/a\tb\r\nc") << QByteArray("http://h.example/abc");
    QTest::newRow("backslashes up to the query")
        << QByteArray("\\x\\y?p=\\") << QByteArray("http://h.example/x/y?p=%5C");
    QTest::newRow("scheme-relative with extra slashes")
        << QByteArray("////o.example/p") << QByteArray("http://o.example/p");
    QTest::newRow("same scheme without slashes is relative")
        << QByteArray("http:p") << QByteArray("http://h.example/dir/p");
    QTest::newRow("other web scheme without slashes names a host")
        << QByteArray("https:o.example/p") << QByteArray("https://o.example/p");
    QTest::newRow("query only") << QByteArray("?x=1")
                                << QByteArray("http://h.example/dir/page?x=1");
    QTest::newRow("dot segments") << QByteArray("../a/./b") << QByteArray("http://h.example/a/b");
    QTest::newRow("quotes and angle brackets")
        << QByteArray("/a\"<>`") << QByteArray("http://h.example/a%22%3C%3E%60");
}

void TestHops::targetsAreReadAsBrowsersReadThem() {
    QFETCH(QByteArray, raw);
    QFETCH(QByteArray, url);
    const QUrl base(u"http://h.example/dir/page?q=1"_s);
    QCOMPARE(hopTarget(base, raw).adjusted(QUrl::RemoveFragment).toEncoded(), url);
}

void TestHops::pagesAreReadAgainstTheirBase_data() {
    QTest::addColumn<bool>("hasBase");
    QTest::addColumn<QByteArray>("base"); // the page's <base href>
    QTest::addColumn<QByteArray>("url");  // what "next" then leads to

    QTest::newRow("no base: the page's own address")
        << false << QByteArray() << QByteArray("http://h.example/dir/next");
    QTest::newRow("absolute") << true << QByteArray("http://o.example/x/")
                              << QByteArray("http://o.example/x/next");
    QTest::newRow("relative to the page")
        << true << QByteArray("sub/") << QByteArray("http://h.example/dir/sub/next");
    QTest::newRow("from the root")
        << true << QByteArray("/other/") << QByteArray("http://h.example/other/next");
    QTest::newRow("scheme-relative")
        << true << QByteArray("//o.example/y/") << QByteArray("http://o.example/y/next");
    QTest::newRow("a file name") << true << QByteArray("/a/b.html")
                                 << QByteArray("http://h.example/a/next");
    QTest::newRow("spaces around")
        << true << QByteArray(" \t/other/ ") << QByteArray("http://h.example/other/next");
    QTest::newRow("empty: the page itself")
        << true << QByteArray() << QByteArray("http://h.example/dir/next");
    QTest::newRow("data: is no base")
        << true << QByteArray("data:text/html,<p>x") << QByteArray("http://h.example/dir/next");
    QTest::newRow("javascript: is no base")
        << true << QByteArray("javascript:void(0)/") << QByteArray("http://h.example/dir/next");
}

void TestHops::pagesAreReadAgainstTheirBase() {
    QFETCH(bool, hasBase);
    QFETCH(QByteArray, base);
    QFETCH(QByteArray, url);
    const QUrl page(u"http://h.example/dir/page?q=1"_s);
    const QUrl documentBase =
        zantro::documentBase(page, hasBase ? std::optional<QByteArray>(base) : std::nullopt);
    QCOMPARE(hopTarget(documentBase, "next").toEncoded(), url);
}

QTEST_APPLESS_MAIN(TestHops)
#include "tst_hops.moc"
