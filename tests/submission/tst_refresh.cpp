#include <QTest>

#include "Refresh.h"

using namespace zantro;

// A Refresh header's or a meta refresh's value, read as browsers read it: what it asks for, when,
// and where to.
class TestRefresh : public QObject {
    Q_OBJECT
private slots:
    void valuesAreReadAsBrowsersReadThem_data();
    void valuesAreReadAsBrowsersReadThem();
};

void TestRefresh::valuesAreReadAsBrowsersReadThem_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<bool>("hasUrl"); // without one, the page itself
    QTest::addColumn<QByteArray>("url");

    const auto refresh = [](const char* name, const QByteArray& value, qint64 seconds,
                            const char* url) {
        QTest::newRow(name) << value << true << seconds << (url != nullptr) << QByteArray(url);
    };
    const auto nothing = [](const char* name, const QByteArray& value) {
        QTest::newRow(name) << value << false << qint64(0) << false << QByteArray();
    };

    // The time alone: the page itself, after that long.
    refresh("seconds alone", "5", 5, nullptr);
    refresh("whitespace around", " \t\n7\r\f ", 7, nullptr);
    refresh("a separator and nothing after it", "0;", 0, nullptr);
    refresh("a fraction is ignored", "2.75", 2, nullptr);
    refresh("a time beyond any clock is kept finite", "99999999999999999999999", 1000000000,
            nullptr);

    // Where to, however it is separated and labelled.
    refresh("semicolon and url=", "3;url=http://x.example/a", 3, "http://x.example/a");
    refresh("comma", "0,url=/a", 0, "/a");
    refresh("a space alone separates", "0 http://x.example/a", 0, "http://x.example/a");
    refresh("no label", "0; /a?b=c", 0, "/a?b=c");
    refresh("URL in capitals", "1; URL=/a", 1, "/a");
    refresh("spaces around the =", "1;url = /a", 1, "/a");
    refresh("whitespace of every kind around the separator", "1\t;\n url=/a", 1, "/a");
    refresh("a leading dot: no time at all", ".5;url=/a", 0, "/a");
    refresh("several dots", "1.5.5; url=/a", 1, "/a");
    refresh("a dot, then a space", "1. url=/a", 1, "/a");
    refresh("empty address: the page's base", "0; url=", 0, "");

    // Quotes: the address ends at the matching one, or runs on without one.
    refresh("single quotes", "0; url='/a b'", 0, "/a b");
    refresh("double quotes, something after", "0; url=\"/a\" trailing", 0, "/a");
    refresh("quotes without url=", "0; '/a'", 0, "/a");
    refresh("an unmatched quote runs to the end", "0; url='/a", 0, "/a");
    refresh("the other quote is text", "0; url='/a\"b'", 0, "/a\"b");

    // A label only begun is part of the address.
    refresh("u alone", "0; u/a", 0, "u/a");
    refresh("urn:", "0; urn:x", 0, "urn:x");
    refresh("url without =", "0; url", 0, "url");
    refresh("url then a path", "0; url/a", 0, "url/a");
    refresh("a second separator is part of the address", "0;;url=/a", 0, ";url=/a");

    // Values that ask for nothing.
    nothing("empty", "");
    nothing("whitespace", "   ");
    nothing("no number", "url=/a");
    nothing("a sign", "-1; url=/a");
    nothing("letters after the number", "5x; url=/a");
    nothing("a plus", "+5");
}

void TestRefresh::valuesAreReadAsBrowsersReadThem() {
    QFETCH(QByteArray, value);
    QFETCH(bool, asks);
    QFETCH(qint64, seconds);
    QFETCH(bool, hasUrl);
    QFETCH(QByteArray, url);
    const std::optional<Refresh> read = readRefresh(value);
    QCOMPARE(read.has_value(), asks);
    if (!read) {
        return;
    }
    QCOMPARE(read->seconds, seconds);
    QCOMPARE(read->url.has_value(), hasUrl);
    if (hasUrl) {
        QCOMPARE(*read->url, url);
    }
}

QTEST_APPLESS_MAIN(TestRefresh)
#include "tst_refresh.moc"
