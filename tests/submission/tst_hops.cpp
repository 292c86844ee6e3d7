/*
 * Resolves raw redirect targets with hopTarget and puts the result to Hops::judge, which says
 * whether the navigation may go there. Hops is built from the send request alone and has to find
 * the message in it. Judging changes nothing; a chain grows when take is called, and the limit and
 * the loop check rest on what was taken. The last two tables look at address reading by itself:
 * hopTarget against a fixed page, and documentBase, which picks the address a page's links are
 * resolved from.
 */
#include <QTest>

#include "HopSpellings.h"
#include "Hops.h"
#include "Submission.h"

using namespace zantro;
using namespace Qt::StringLiterals;

using namespace hopspellings;

// The rule that keeps one press to one paid copy: which hops a navigation takes after the send
// request, and how it reads where an answer leads.
class TestHops : public QObject {
    Q_OBJECT
private slots:
    void eachHopIsJudged_data();
    void eachHopIsJudged();
    void shortMessagesAreNotLookedFor_data();
    void shortMessagesAreNotLookedFor();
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

    for (const HopSpelling& hop : hopSpellings()) {
        QTest::newRow(hop.name) << hop.from << hop.to << hop.verdict;
    }
}

void TestHops::eachHopIsJudged() {
    QFETCH(QString, from);
    QFETCH(QByteArray, to);
    QFETCH(Hop, verdict);
    // Const on purpose: judge must work without recording anything. No hop is taken here, so a
    // refusal comes from the addresses and not from a limit or a loop.
    const Hops hops(sendRequest());
    const QUrl origin = from.isEmpty() ? sendRequest() : QUrl(from);
    const QUrl target = hopTarget(origin, to);
    QCOMPARE(hops.judge(origin, target), verdict);
}

void TestHops::shortMessagesAreNotLookedFor_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<Hop>("verdict");
    auto row = [](const char* name, const QString& message, const QByteArray& to, Hop verdict) {
        QTest::newRow(name) << message << to << verdict;
    };
    // Words of ordinary addresses, sent as messages, must not stop the hops that carry them.
    row("one letter", u"a"_s, "http://www.smsgate.example/sms/index.php", Hop::Follow);
    row("seven letters", u"confirm"_s, "/sms/confirm?ok=1", Hop::Follow);
    // Ten characters but seven without the spaces: spaces do not count towards the length from
    // which a message is looked for.
    row("seven letters and spaces", u" con firm "_s, "/sms/confirm?ok=1", Hop::Follow);
    row("seven Cyrillic letters", u"Спасибо"_s, "http://log.example/?t=%D1%EF%E0%F1%E8%E1%EE",
        Hop::Follow);
    // Eight is where the search begins. It finds the word alone in the path, so the signature sent
    // along with the message is not needed for a match.
    row("eight letters", u"accepted"_s, "/sms/accepted", Hop::Refused);
    // Seven letters and the exclamation mark make eight, so punctuation counts. The target is in
    // capitals, so case must be evened out for Cyrillic too.
    row("eight Cyrillic letters in other case", u"Спасибо!"_s,
        "http://log.example/?t=%D0%A1%D0%9F%D0%90%D0%A1%D0%98%D0%91%D0%9E!", Hop::Refused);
}

void TestHops::shortMessagesAreNotLookedFor() {
    QFETCH(QString, message);
    QFETCH(QByteArray, to);
    QFETCH(Hop, verdict);
    // Each row sends its own message, since Hops learns the text from this address.
    const QUrl send(u"http://"_s + *RequestAddress(u"1"_s, u"0501234"_s, MessageBody(message)),
                    QUrl::StrictMode);
    const Hops hops(send);
    QCOMPARE(hops.judge(send, hopTarget(send, to)), verdict);
}

void TestHops::theLimitAndLoopsEndAChain() {
    Hops hops(sendRequest());
    const QUrl status(LoopOrigin);
    // Each n gives a new address, so the loop check stays out of it and the limit alone is tested.
    // The call to take is what counts a hop; judge by itself would let this go on for ever.
    for (int i = 0; i < Hops::Max; ++i) {
        const QUrl next(u"http://www.smsgate.example/sms/hop?n=%1"_s.arg(i));
        QCOMPARE(hops.judge(status, next), Hop::Follow);
        hops.take(next);
    }
    QCOMPARE(hops.taken(), Hops::Max);
    // This address is followed from the send request while hops are left, so the refusal here is
    // due to the limit.
    QCOMPARE(hops.judge(status, QUrl(u"http://www.smsgate.example/sms/index.php"_s)), Hop::Refused);

    // An address asked for before is a loop, however it is spelled on the way.
    Hops loop(sendRequest());
    // A fresh chain with one hop taken, far from the limit, so the refusals below come from the
    // repeated address.
    loop.take(status);
    for (const QByteArray& again : LoopSpellings) {
        QCOMPARE(loop.judge(status, hopTarget(status, again)), Hop::Refused);
    }
    // A query makes it another address, and no loop.
    QCOMPARE(loop.judge(status, hopTarget(status, "?again=1")), Hop::Follow);
}

void TestHops::targetsAreReadAsBrowsersReadThem_data() {
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QByteArray>("url"); // what the request is made for

    // The byte becomes %E9 directly. Read as a Latin-1 letter and written as UTF-8 it would be
    // %C3%A9, and the server would get other bytes.
    QTest::newRow("raw byte 0xE9 stays that byte")
        << QByteArray("/a?t=\xE9") << QByteArray("http://h.example/a?t=%E9");
    QTest::newRow("raw Windows-1251 letters in the path")
        << QByteArray("/\xCF\xF0\xE8?x=1") << QByteArray("http://h.example/%CF%F0%E8?x=1");
    QTest::newRow("raw UTF-8 stays UTF-8")
        << QByteArray("/\xD0\xB9") << QByteArray("http://h.example/%D0%B9");
    QTest::newRow("escapes as written")
        << QByteArray("/a?t=%E9%20x") << QByteArray("http://h.example/a?t=%E9%20x");
    // The first % is followed by +, not by two hex digits, so it is escaped to %25. The %E9 beside
    // it is a proper escape and stays.
    QTest::newRow("a % that starts no escape, beside one that does")
        << QByteArray("/a?t=100%+%E9") << QByteArray("http://h.example/a?t=100%25+%E9");
    QTest::newRow("space inside") << QByteArray("/a b?c d")
                                  << QByteArray("http://h.example/a%20b?c%20d");
    // Spaces and control characters up to the space are trimmed from both ends. The 0x7F is not
    // among them, so it stays and is escaped.
    QTest::newRow("spaces and controls around")
        << QByteArray(" \x01\t/a\x7f ") << QByteArray("http://h.example/a%7F");
    QTest::newRow("tab and line breaks inside")
        << QByteArray("/a\tb\r\nc") << QByteArray("http://h.example/abc");
    // A backslash counts as a slash in the path; after the question mark it is data and becomes
    // %5C.
    QTest::newRow("backslashes up to the query")
        << QByteArray("\\x\\y?p=\\") << QByteArray("http://h.example/x/y?p=%5C");
    QTest::newRow("scheme-relative with extra slashes")
        << QByteArray("////o.example/p") << QByteArray("http://o.example/p");
    // The base is http as well, so "p" is a path in /dir/. In the next row the scheme differs from
    // the base's, and what follows it is taken as a host.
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
    // The fragment is removed because it is not part of the request. The base has a query of its
    // own, q=1, which must not turn up in the result.
    QCOMPARE(hopTarget(base, raw).adjusted(QUrl::RemoveFragment).toEncoded(), url);
}

void TestHops::pagesAreReadAgainstTheirBase_data() {
    // Kept apart from the bytes so that a page without a base and one with an empty base are two
    // cases, though both end at the page's own address.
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
    // The last segment is replaced, as with a page's address: /a/b.html and next give /a/next.
    QTest::newRow("a file name") << true << QByteArray("/a/b.html")
                                 << QByteArray("http://h.example/a/next");
    QTest::newRow("spaces around")
        << true << QByteArray(" \t/other/ ") << QByteArray("http://h.example/other/next");
    QTest::newRow("empty: the page itself")
        << true << QByteArray() << QByteArray("http://h.example/dir/next");
    // Such an address cannot carry relative links, so it is passed over and the page's own address
    // serves.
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
    // The function is named with its namespace because the variable being declared has the same
    // name and already hides it here.
    const QUrl documentBase =
        zantro::documentBase(page, hasBase ? std::optional<QByteArray>(base) : std::nullopt);
    QCOMPARE(hopTarget(documentBase, "next").toEncoded(), url);
}

QTEST_APPLESS_MAIN(TestHops)
#include "tst_hops.moc"
