/*
 * Pages, Content-Types and page starts written out as table rows go straight to readPage,
 * encoding::prescan and isHtml, and what comes back is compared with the bytes a browser would
 * arrive at. The refresh tests hold the encoding fixed at UTF-8 and vary the markup; the encoding
 * tests vary the declaration and judge it by how the letters of one refresh come out. The budget
 * test checks that a costly page yields no reading, while its beginning still does. The last test
 * takes the whole way instead: it loads the built module, fetches a compressed page from the
 * gateway simulator and looks at the refreshes in the answer.
 */
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QLibrary>
#include <QStringEncoder>
#include <QTest>

#include <curl/curl.h>

#include "CodePage1251.h"
#include "HttpFetch.h"
#include "PageReader.h"
#include "TextEncoding.h"
#include "support/GatewaySim.h"

using namespace Qt::StringLiterals;

namespace {

// Where encode yields no value the result is empty, so a page built from it has no refresh and its
// row fails the check that one was found.
QByteArray windows1251(const QString& text) {
    return zantro::cp1251::encode(text).value_or(QByteArray());
}

// Qt for Windows writes only the Unicode encodings.
QByteArray utf16(const QString& text, QStringEncoder::Encoding encoding) {
    // Without the WriteBom flag the encoder adds no byte order mark, so the rows that want one put
    // U+FEFF at the front of the text themselves.
    QStringEncoder encoder(encoding);
    return encoder.encode(text);
}

// What a reading found, one line a refresh: its content, and " @ " and its base where it has one.
QByteArrayList described(const QList<PageRefresh>& refreshes) {
    QByteArrayList lines;
    for (const PageRefresh& refresh : refreshes) {
        // The test is whether a base was recorded, not whether it has text: an empty base would
        // still show as a trailing " @ ", apart from no base at all.
        lines.append(refresh.base ? refresh.content + " @ " + *refresh.base : refresh.content);
    }
    return lines;
}

// The attributes use double quotes, so rows can wrap it whole in a single-quoted script string or
// attribute value without ending that early.
const QByteArray Meta = R"(<meta http-equiv="refresh" content="0;url=/next">)";
const QByteArray Found = "0;url=/next";

// A refresh to a path and a query in letters, and what a browser sends for it from a page in
// Windows-1251 (or another single-byte Cyrillic encoding): the path in UTF-8, the query in the
// page's own encoding.
const QString Letters = u"<meta http-equiv=refresh content=\"0;url=/дальше?q=Пр\">"_s;
// The query comes already percent-encoded, since its bytes are what tells the encodings apart:
// "Пр" is %CF%F0 in Windows-1251, %F0%D2 in KOI8-R and %D0%9F%D1%80 in UTF-8. The path stays as
// raw UTF-8 bytes.
QByteArray lettersRead(const QByteArray& query) {
    return "0;url=/" + u"дальше"_s.toUtf8() + "?q=" + query;
}

} // namespace

// The module reads pages as a browser does: the page's encoding as the HTML standard sniffs it,
// then an HTML5 parser, and only the meta refreshes and bases that are real elements.
class TestPage : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls the slot ending in _data first, then its namesake once for each row. The
    // pairing is by name alone, so the two must be renamed together or the QFETCH calls find no
    // data.
    void refreshesAreFoundAsBrowsersFindThem_data();
    void refreshesAreFoundAsBrowsersFindThem();
    void encodingsAreSniffedAsBrowsersSniffThem_data();
    void encodingsAreSniffedAsBrowsersSniffThem();
    void declarationsAreFoundAsThePrescanFindsThem_data();
    void declarationsAreFoundAsThePrescanFindsThem();
    void onlyHtmlIsRead_data();
    void onlyHtmlIsRead();
    void hostilePagesStopWithinTheBudget_data();
    void hostilePagesStopWithinTheBudget();
    void compressedPagesAreRead_data();
    void compressedPagesAreRead();

private:
    // Belongs to the test object and so outlives the single rows; compressedPagesAreRead resets it
    // before each use.
    GatewaySim m_sim;
};

void TestPage::refreshesAreFoundAsBrowsersFindThem_data() {
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArrayList>("found");
    const QByteArrayList none;

    // Only elements count: markup inside comments, scripts, text-only elements, noscript (text
    // to a browser running scripts), templates and attributes is none.
    QTest::newRow("in a comment") << "<!-- " + Meta + " --><p>Ошибка</p>" << none;
    // A reader that ended the comment at the first > would take the meta for an element; only -->
    // ends this one.
    QTest::newRow("in a comment with a > in it") << "<!-- a > b " + Meta + " -->" << none;
    QTest::newRow("in a script") << "<script>var s = '" + Meta + "';</script>" << none;
    QTest::newRow("in a title") << "<head><title>" + Meta + "</title></head>" << none;
    QTest::newRow("in a textarea") << "<body><textarea>" + Meta + "</textarea>" << none;
    QTest::newRow("in a style") << "<style>" + Meta + "</style>" << none;
    QTest::newRow("in an xmp") << "<xmp>" + Meta + "</xmp>" << none;
    // Nothing ends a plaintext element, so the rest of the page is text.
    QTest::newRow("after a plaintext") << "<plaintext>" + Meta << none;
    QTest::newRow("in noscript in the head") << "<head><noscript>" + Meta + "</noscript>" << none;
    // With scripting off, the div would close both the noscript and the head, and the meta would
    // become a real element in the body. With scripting on, everything up to </noscript> is text.
    QTest::newRow("in noscript after markup a head cannot hold")
        << "<head><noscript><div>Включите JavaScript</div>" + Meta + "</noscript></head>" << none;
    QTest::newRow("in noscript in the body")
        << "<body><p>x<noscript>" + Meta + "</noscript>" << none;
    QTest::newRow("in a template") << "<template>" + Meta + "</template>" << none;
    QTest::newRow("in an attribute") << "<p title='" + Meta + "'>x</p>" << none;
    // CDATA is text up to ]]> only inside foreign content such as SVG. In plain HTML the same
    // opening makes a comment that ends at the first >.
    QTest::newRow("in SVG's CDATA") << "<svg><![CDATA[" + Meta + "]]></svg>" << none;
    // The keyword is compared without trimming; only differences of case are forgiven, as the rows
    // with "REFRESH" and "Refresh" show.
    QTest::newRow("http-equiv with a space is no keyword")
        << QByteArray(R"(<meta http-equiv=" refresh" content="0;url=/next">)") << none;
    // An unquoted value runs to a space or >, so http-equiv here is the whole of
    // refresh/content="0;url=/next" and there is no content attribute.
    QTest::newRow("a slash in an unquoted value is part of it")
        << QByteArray(R"(<meta http-equiv=refresh/content="0;url=/next">)") << none;

    // Real elements, however written.
    QTest::newRow("in the head") << "<html><head>" + Meta + "</head><body>x</body></html>"
                                 << QByteArrayList{Found};
    QTest::newRow("in the body of an error page")
        << "<h1>500 Internal Server Error</h1>" + Meta << QByteArrayList{Found};
    QTest::newRow("slashes for the spaces")
        << QByteArray(R"(<meta/http-equiv="refresh"/content="0;url=/next">)")
        << QByteArrayList{Found};
    QTest::newRow("no space between the attributes")
        << QByteArray(R"(<meta http-equiv="refresh"content="0;url=/next">)")
        << QByteArrayList{Found};
    // The parser lowers the names of tags and attributes, but the content is handed on as written,
    // so "URL" keeps its capitals.
    QTest::newRow("capitals") << QByteArray(R"(<META HTTP-EQUIV="REFRESH" CONTENT="0;URL=/next">)")
                              << QByteArrayList{"0;URL=/next"};
    QTest::newRow("unquoted, with &amp;")
        << QByteArray("<meta http-equiv=Refresh content=0;url=/next?a=1&amp;b=2>")
        << QByteArrayList{"0;url=/next?a=1&b=2"};
    // &#38; is an ampersand and &#x32; the digit 2, so the value reads a=1&b=2 once the parser has
    // resolved both.
    QTest::newRow("character references")
        << QByteArray(R"(<meta http-equiv="refresh" content="0;url=/next?a=1&#38;b=&#x32;">)")
        << QByteArrayList{"0;url=/next?a=1&b=2"};
    QTest::newRow("SVG cannot hold a meta: it ends there")
        << "<svg><circle/>" + Meta + "</svg>" << QByteArrayList{Found};
    QTest::newRow("after a noscript")
        << "<head><noscript><link rel=x></noscript>" + Meta << QByteArrayList{Found};
    // If the <!-- in the noscript opened a comment, it would run to the --> at the very end and
    // swallow the meta. As text it ends with </noscript>.
    QTest::newRow("after a noscript whose text opens a comment")
        << "<head><noscript><!--</noscript>" + Meta + "<!-- -->" << QByteArrayList{Found};
    // A textarea opened here for real would have no end tag and would take the meta in as text.
    QTest::newRow("after a noscript whose text opens a textarea")
        << "<body><noscript><textarea></noscript>" + Meta << QByteArrayList{Found};

    // Every one, in the order the parser inserted them, empty ones left out: the browser takes the
    // first that asks for a refresh.
    QTest::newRow("empty content is no refresh")
        << QByteArray(R"(<meta http-equiv=refresh content=""><meta http-equiv=refresh content=5>)")
        << QByteArrayList{"5"};
    // "soon" names no delay, yet it is listed: the reading reports contents and leaves judging
    // them to whoever uses it.
    QTest::newRow("in order") << QByteArray(R"(<meta http-equiv=refresh content="soon">)") + Meta
                              << QByteArrayList{"soon", Found};
    // The second meta stands directly in the table, so the parser moves it in front of the table.
    // A walk over the finished tree would give 2 before 1; the order of insertion gives 1, 2.
    QTest::newRow("one in a table is moved, but was met later")
        << QByteArray(R"(<table><tr><td><meta http-equiv=refresh content="1"></td></tr>)"
                      R"(<meta http-equiv=refresh content="2"></table>)")
        << QByteArrayList{"1", "2"};

    // The base in force when the meta was inserted.
    QTest::newRow("base before") << R"(<base href="/dir/">)" + Meta
                                 << QByteArrayList{Found + " @ /dir/"};
    QTest::newRow("base after does not count")
        << Meta + R"(<base href="/dir/">)" << QByteArrayList{Found};
    // The base with only a target does not count, and the one with /b/ comes after an href has
    // already been set.
    QTest::newRow("the first base with an href")
        << R"(<base target="_top"><base href="http://o.example/a/"><base href="/b/">)" + Meta
        << QByteArrayList{Found + " @ http://o.example/a/"};
    QTest::newRow("base in a template")
        << R"(<template><base href="/t/"></template>)" + Meta << QByteArrayList{Found};
    QTest::newRow("base in noscript")
        << R"(<noscript><base href="/n/"></noscript>)" + Meta << QByteArrayList{Found};
}

void TestPage::refreshesAreFoundAsBrowsersFindThem() {
    QFETCH(QByteArray, page);
    QFETCH(QByteArrayList, found);
    // The charset in the header settles the encoding, so these rows depend on the markup alone.
    const std::optional<PageReading> reading = readPage(page, "text/html; charset=utf-8");
    // QVERIFY leaves the function when there is no reading, which keeps the dereference below from
    // touching an empty optional.
    QVERIFY(reading);
    QCOMPARE(described(reading->refreshes), found);
}

void TestPage::encodingsAreSniffedAsBrowsersSniffThem_data() {
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("type"); // the Content-Type
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("found"); // the first refresh's content

    const QByteArray html = "text/html";
    const QByteArray in1251 = lettersRead("%CF%F0");
    const QByteArray inUtf8 = lettersRead("%D0%9F%D1%80");
    const QByteArray letters1251 = windows1251(Letters);

    QTest::newRow("windows-1251 by the header")
        << letters1251 << QByteArray("text/html; charset=windows-1251")
        << QByteArray("windows-1251") << in1251;
    QTest::newRow("windows-1251 by the header, quoted, another label")
        << letters1251 << QByteArray(R"(text/html;Charset="CP1251")") << QByteArray("windows-1251")
        << in1251;
    QTest::newRow("windows-1251 by meta charset") << "<meta charset=windows-1251>" + letters1251
                                                  << html << QByteArray("windows-1251") << in1251;
    QTest::newRow("windows-1251 by http-equiv Content-Type")
        << R"(<meta http-equiv="Content-Type" content="text/html; charset=windows-1251">)" +
               letters1251
        << html << QByteArray("windows-1251") << in1251;
    // The meta begins after 3 + 1100 + 4 = 1107 bytes, out of reach of a scan of the first 1024.
    // The parser has to act on it when it gets there, or the letters after it come out wrong.
    QTest::newRow("windows-1251 by a meta past the first 1024 bytes")
        << "<p>" + QByteArray(1100, 'x') + "</p><meta charset=windows-1251>" + letters1251 << html
        << QByteArray("windows-1251") << in1251;
    QTest::newRow("windows-1251 by an XML declaration")
        << R"(<?xml version="1.0" encoding="windows-1251"?>)" + letters1251 << html
        << QByteArray("windows-1251") << in1251;
    // The path is "дальше" in KOI8-R. The query could not tell the two encodings apart, as F0 D2
    // goes back to the same bytes through either; the path in UTF-8 can.
    QTest::newRow("the header over the meta")
        << QByteArray("<meta charset=windows-1251><meta http-equiv=refresh "
                      "content=\"0;url=/\xC4\xC1\xCC\xD8\xDB\xC5?q=\xF0\xD2\">")
        << QByteArray("text/html; charset=koi8-r") << QByteArray("koi8-r") << lettersRead("%F0%D2");
    QTest::newRow("an unknown label in the header is none")
        << "<meta charset=windows-1251>" + letters1251 << QByteArray("text/html; charset=klingon")
        << QByteArray("windows-1251") << in1251;
    QTest::newRow("the byte order mark over the header")
        << "\xEF\xBB\xBF" + Letters.toUtf8() << QByteArray("text/html; charset=windows-1251")
        << QByteArray("utf-8") << inUtf8;
    QTest::newRow("UTF-16LE with its byte order mark")
        << utf16(u"\uFEFF"_s + Letters, QStringEncoder::Utf16LE) << html << QByteArray("utf-16le")
        << inUtf8;
    QTest::newRow("UTF-16BE with its byte order mark")
        << utf16(u"\uFEFF"_s + Letters, QStringEncoder::Utf16BE) << html << QByteArray("utf-16be")
        << inUtf8;
    // There is no byte order mark here: the bare label utf-16 means little-endian.
    QTest::newRow("UTF-16 by the header")
        << utf16(Letters, QStringEncoder::Utf16LE) << QByteArray("text/html; charset=utf-16")
        << QByteArray("utf-16le") << inUtf8;
    // A meta that can be read byte by byte proves the page is not UTF-16, so the standard takes
    // such a label as UTF-8.
    QTest::newRow("a page that could be read says UTF-16 in vain")
        << "<meta charset=utf-16>" + Letters.toUtf8() << html << QByteArray("utf-8") << inUtf8;
    QTest::newRow("x-user-defined is read as windows-1252")
        << QByteArray("<meta charset=x-user-defined><meta http-equiv=refresh "
                      "content=\"0;url=/\xE9?q=\xE9\">")
        << html << QByteArray("windows-1252") << QByteArray("0;url=/\xC3\xA9?q=%E9");
    QTest::newRow("nothing declared: windows-1252")
        << QByteArray("<meta http-equiv=refresh content=\"0;url=/\xE9?q=\xE9\x80\">") << html
        << QByteArray("windows-1252") << QByteArray("0;url=/\xC3\xA9?q=%E9%80");
    // The Windows-1251 bytes of the path, read as windows-1252, are the letters "äàëüøå". From A0
    // up that encoding agrees with Latin-1, so fromLatin1 builds the same text. The query's bytes
    // return unchanged.
    QTest::newRow("a declaration in a comment is none")
        << "<!-- <meta charset=windows-1251> -->" + letters1251 << html
        << QByteArray("windows-1252")
        << "0;url=/" + QString::fromLatin1("\xE4\xE0\xEB\xFC\xF8\xE5").toUtf8() + "?q=%CF%F0";
    // 27721 is a Chinese character that Windows-1251 lacks, so in the query it becomes the text
    // &#27721; percent-encoded, while 1055, "П", becomes %CF. The fragment after # does not follow
    // the page's encoding: there the same character is its UTF-8 bytes E6 B1 89.
    QTest::newRow("a character the encoding lacks, as a reference")
        << QByteArray(
               "<meta http-equiv=refresh content=\"0;url=/next?q=&#27721;&#1055;#&#27721;\">")
        << QByteArray("text/html; charset=windows-1251") << QByteArray("windows-1251")
        << QByteArray("0;url=/next?q=%26%2327721%3B%CF#\xE6\xB1\x89");
}

void TestPage::encodingsAreSniffedAsBrowsersSniffThem() {
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, found);
    const std::optional<PageReading> reading = readPage(page, type);
    QVERIFY(reading);
    QCOMPARE(reading->encoding, encoding);
    // Must come before first(), which may not be called on an empty list.
    QVERIFY(!reading->refreshes.isEmpty());
    QCOMPARE(reading->refreshes.first().content, found);
}

void TestPage::declarationsAreFoundAsThePrescanFindsThem_data() {
    QTest::addColumn<QByteArray>("start");    // of a page
    QTest::addColumn<QByteArray>("encoding"); // empty: none found

    const QByteArray none;
    QTest::newRow("charset") << QByteArray("<meta charset=koi8-r>") << QByteArray("koi8-r");
    QTest::newRow("charset quoted, in capitals, after a slash")
        << QByteArray("<META/CHARSET='KOI8-R'>") << QByteArray("koi8-r");
    QTest::newRow("a label with spaces")
        << QByteArray("<meta charset=\" cp1251 \">") << QByteArray("windows-1251");
    // Attributes may come in either order, so a tag can be judged only once it has been read to
    // its end.
    QTest::newRow("pragma after its content")
        << QByteArray(R"(<meta content="text/html; charset=koi8-r" http-equiv="content-type">)")
        << QByteArray("koi8-r");
    QTest::newRow("content without the pragma is none")
        << QByteArray(R"(<meta content="text/html; charset=koi8-r">)") << none;
    QTest::newRow("the first of two charsets")
        << QByteArray("<meta charset=koi8-r charset=windows-1251>") << QByteArray("koi8-r");
    QTest::newRow("charset over content")
        << QByteArray(R"(<meta http-equiv=content-type content="charset=koi8-r" charset=cp1251>)")
        << QByteArray("windows-1251");
    QTest::newRow("an unknown label, then a known one")
        << QByteArray("<meta charset=klingon><meta charset=koi8-r>") << QByteArray("koi8-r");
    // Attributes of other tags have to be read with their quotes; searching for "<meta" alone
    // would find koi8-r inside the title.
    QTest::newRow("after a tag whose attribute holds a meta")
        << QByteArray("<p title='<meta charset=koi8-r>'><meta charset=cp1251>")
        << QByteArray("windows-1251");
    // The two dashes that open the comment also serve to close it.
    QTest::newRow("<!--> ends the comment it opens")
        << QByteArray("<!--><meta charset=koi8-r>") << QByteArray("koi8-r");
    QTest::newRow("inside a comment") << QByteArray("<!-- <meta charset=koi8-r> -->") << none;
    QTest::newRow("<metal> is no meta") << QByteArray("<metal charset=koi8-r>") << none;
    // The length is given because the bytes include zeros; without it the array would end at the
    // first one, and the big-endian row below would be empty.
    QTest::newRow("UTF-16LE markup") << QByteArray("<\0?\0x\0m\0l\0", 10) << QByteArray("utf-16le");
    QTest::newRow("UTF-16BE markup") << QByteArray("\0<\0?\0x\0m\0l", 10) << QByteArray("utf-16be");
    // The start ends inside an open quote, so the search for a meta runs out of bytes and the
    // encoding of the XML declaration is what remains.
    QTest::newRow("cut in a tag: the XML declaration")
        << QByteArray("<?xml version='1.0' encoding='koi8-r'?><p title='unended")
        << QByteArray("koi8-r");
}

void TestPage::declarationsAreFoundAsThePrescanFindsThem() {
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, encoding);
    // No result is turned into an empty array, which is how the rows write "none found".
    QCOMPARE(encoding::prescan(start).value_or(QByteArray()), encoding);
}

void TestPage::onlyHtmlIsRead_data() {
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("read");
    // A missing Content-Type passes as HTML, unlike one that names another type.
    QTest::newRow("none: sniffed as HTML") << QByteArray() << true;
    QTest::newRow("text/html") << QByteArray("text/html") << true;
    QTest::newRow("in capitals, with a charset")
        << QByteArray("TEXT/HTML ; charset=cp1251") << true;
    QTest::newRow("XHTML") << QByteArray("application/xhtml+xml") << true;
    QTest::newRow("plain text") << QByteArray("text/plain") << false;
    QTest::newRow("JSON") << QByteArray("application/json") << false;
    // The type before the semicolon decides, so a search for "html" anywhere in the header would
    // fail this row.
    QTest::newRow("html only in a parameter") << QByteArray("text/plain; x=html") << false;
}

void TestPage::onlyHtmlIsRead() {
    QFETCH(QByteArray, type);
    QFETCH(bool, read);
    QCOMPARE(isHtml(type), read);
}

void TestPage::hostilePagesStopWithinTheBudget_data() {
    QTest::addColumn<QByteArray>("unit");
    // True where the caller's callback ends the reading, false where the reading has to give up by
    // itself.
    QTest::addColumn<bool>("stopped");
    // Each one a megabyte, each costing the parser far more than its budget; or stopped at once.
    QTest::newRow("formatting and paragraphs") << QByteArray("<b><p>x") << false;
    QTest::newRow("links") << QByteArray("<a>x") << false;
    QTest::newRow("nested tables, stopped") << QByteArray("<table><tr><td>") << true;
    QTest::newRow("nested divisions, stopped") << QByteArray("<div>") << true;
}

void TestPage::hostilePagesStopWithinTheBudget() {
    QFETCH(QByteArray, unit);
    QFETCH(bool, stopped);
    // The refresh stands first so that the beginning of the page has something to find. The
    // division rounds down: "<div>" is repeated 1048576 / 5 = 209715 times.
    const QByteArray page = Meta + unit.repeated(1024 * 1024 / unit.size());
    QElapsedTimer clock;
    clock.start();
    int asked = 0;
    // In the rows not to be stopped the callback is false at every call and counts nothing. In the
    // others it turns true at the 1001st call and stays so.
    const std::optional<PageReading> reading =
        readPage(page, "text/html", [&] { return stopped && ++asked > 1000; });
    // Giving up yields no reading at all, not the refresh already met at the front. The time is
    // only printed; no limit on it is checked.
    QVERIFY(!reading);
    qInfo("gave up after %lld ms", clock.elapsed());
    // Its start is read whole.
    const std::optional<PageReading> start =
        readPage(page.first(PageReader::FirstStep), "text/html");
    QVERIFY(start);
    QCOMPARE(described(start->refreshes), QByteArrayList{Found});
}

void TestPage::compressedPagesAreRead_data() {
    QTest::addColumn<QString>("compress");
    QTest::newRow("gzip") << u"gzip"_s;
    QTest::newRow("deflate") << u"deflate"_s;
}

void TestPage::compressedPagesAreRead() {
    QFETCH(QString, compress);
    QVERIFY2(m_sim.started(), "the gateway simulator did not start");
    m_sim.becomeProxy();
    QVERIFY(m_sim.reset());
    // The simulator puts an address in place of {accepted}; the comparison below shows which one.
    // The body is compressed as the row asks.
    const QJsonObject page{{u"compress"_s, compress},
                           {u"body"_s, u"<title>Подождите</title><meta http-equiv=refresh "
                                       "content=\"1;url={accepted}\">"_s}};
    QVERIFY(m_sim.setMode(u"answer"_s,
                          QString::fromUtf8(QJsonDocument(page).toJson(QJsonDocument::Compact))));

    QLibrary module(QStringLiteral(ZANTRO_TEST_MODULE));
    // resolve() loads the library first if need be and returns null when the file or the entry is
    // not found, which the next check reports with the library's own message.
    const auto make = reinterpret_cast<MakeHttpFetch>(module.resolve(ZANTRO_HTTP_FETCH_ENTRY));
    QVERIFY2(make, qPrintable(module.errorString()));
    // The object's code lies in the loaded module. QLibrary does not unload when it is destroyed,
    // so the code is still there when the object goes.
    const std::unique_ptr<HttpFetch> fetch(make());
    std::optional<HttpAnswer> answer;
    fetch->get(QUrl(u"http://smsgate.example/sms/index.php?oper=1&action=1"_s),
               {5000, 10000, 1024 * 1024}, [&](const HttpAnswer& a) { answer = a; });
    // The answer arrives through the callback while qWaitFor runs the event loop; blocking here in
    // another way would keep the loop from running.
    QVERIFY(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
    QVERIFY(answer->complete);
    // Finding the refresh proves the body was unpacked before it was read, since the markup does
    // not appear in the compressed bytes as such.
    QCOMPARE(described(answer->pageRefreshes),
             QByteArrayList{"1;url=http://www.smsgate.example/sms/index.php"});

    // Asked for as browsers ask: whatever this curl can undo.
    const QString asked = m_sim.received().at(0).toObject().value(u"accept_encoding"_s).toString();
    // Whether curl can undo Brotli depends on how it was built, so "br" is expected exactly where
    // this curl has the feature and must be absent elsewhere.
    const bool brotli = curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_BROTLI;
    QVERIFY2(asked.contains(u"gzip"_s) && asked.contains(u"deflate"_s), qPrintable(asked));
    QCOMPARE(asked.contains(u"br"_s), brotli);
}

// Gives the tests a QCoreApplication, whose event loop the fetch test needs, without requiring a
// display.
QTEST_GUILESS_MAIN(TestPage)
#include "tst_page.moc"
