#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include "CodePage1251.h"
#include "Submission.h"
#include "support/GatewaySim.h"
#include "support/Platform.h"
#include "support/Window.h"

using namespace zantro;
using namespace Qt::StringLiterals;

namespace {

const QString Umc = u"UMC (050)"_s;
const QString Number = u"0501234"_s;
const QString Emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
// Typed key by key, Enter for the break: what must survive every failure byte for byte.
const QString Typed = u"Не теряй меня, «ёж» №5!\r\nвторая строка & 100% = 1+1?"_s;

// Stands for a proxy port made up when the row runs, so that it is surely closed then.
const QString ClosedProxy = u"closed"_s;

void pointProxyAt(const QString& url) {
    platform::setDesktopProxy(url);
}

// Stand for HTTP module files that a row puts in the module's place.
constexpr const char* CutModule = "the HTTP module cut short";
constexpr const char* ForeignModule = "another build's HTTP module";
constexpr const char* EmptyModule = "an empty HTTP module";
constexpr const char* TextModule = "a text for the HTTP module";
// Nobody ever writes to it: reading it would wait for ever, and the window with it.
constexpr const char* PipeModule = "a FIFO in the HTTP module's place";
constexpr const char* FolderModule = "a folder in the HTTP module's place";

bool writeModule(const QString& kind, const QString& path) {
    QByteArray bytes;
    if (kind == QLatin1String(CutModule) || kind == QLatin1String(ForeignModule)) {
        QFile module(kind == QLatin1String(CutModule) ? QStringLiteral(ZANTRO_TEST_MODULE)
                                                      : QStringLiteral(ZANTRO_TEST_FOREIGN_MODULE));
        if (!module.open(QIODevice::ReadOnly)) {
            return false;
        }
        bytes = module.readAll();
        if (kind == QLatin1String(CutModule)) {
            bytes.truncate(bytes.size() / 2);
        }
    } else if (kind == QLatin1String(TextModule)) {
        bytes = "This is not a library.\n";
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

constexpr bool UnderAddressSanitizer =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

QByteArray windows1251(const QString& text) {
    return zantro::cp1251::encode(text).value_or(QByteArray());
}

// The raw bytes of a recorded send's fields, as compact JSON so that a mismatch reads plainly.
QString hex(const QJsonObject& send) {
    return QString::fromUtf8(
        QJsonDocument(send.value(u"fields_hex"_s).toArray()).toJson(QJsonDocument::Compact));
}

// What a correct send of these values must put on the wire, in the form hex() gives.
QString expectedHex(const QString& code, const QString& number, const QString& message) {
    QJsonArray pairs;
    const QList<QPair<QString, QString>> fields{{u"oper"_s, code},
                                                {u"tel"_s, number},
                                                {u"textsms"_s, MessageBody(message)},
                                                {u"len"_s, u"0"_s},
                                                {u"action"_s, u"1"_s}};
    for (const auto& [name, value] : fields) {
        pairs.append(QJsonArray{QString::fromLatin1(windows1251(name).toHex()),
                                QString::fromLatin1(windows1251(value).toHex())});
    }
    return QString::fromUtf8(QJsonDocument(pairs).toJson(QJsonDocument::Compact));
}

// The simulator's "answer" mode: the send answered with the page `fields` describe (see its
// docstring), a text/html page of that body unless they say otherwise.
QString page(const QString& body, const QJsonObject& fields = {}) {
    QJsonObject described = fields;
    described.insert(u"body"_s, body);
    return QString::fromUtf8(QJsonDocument(described).toJson(QJsonDocument::Compact));
}

// The headers of an answer with the one header given. Built by append: a braced list holding one
// QJsonArray is taken by some compilers for a copy of it, not a list of one.
QJsonArray oneHeader(const QString& name, const QString& value) {
    QJsonArray headers;
    headers.append(QJsonArray{name, value});
    return headers;
}

// A refresh to the gateway's page, at once.
const QString MetaRefresh = u"<meta http-equiv=\"refresh\" content=\"0;url={accepted}\">"_s;

void replaceText(QWidget* widget) {
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(widget, Qt::Key_Delete);
}

// Types into the message field, Enter for each line break.
void typeMessage(MessageMemo* sms, const QString& text) {
    replaceText(sms);
    const QStringList lines = text.split(u"\r\n"_s);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            QTest::keyClick(sms, Qt::Key_Return);
        }
        typeText(sms, lines[i]);
    }
}

} // namespace

// The whole program against gateways, proxies and input that misbehave: whatever goes wrong, the
// gateway gets at most one copy, the user is told once and truly what became of it, keeps the
// text unless it surely went, and can send it again.
class TestFaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void faultIsToldOnceAndTruly_data();
    void faultIsToldOnceAndTruly();
    void everyPressGoesOnAConnectionOfItsOwn();
    void pressesDuringASendStartNothing();
    void memoryStaysBoundedWhateverTheGatewaySets();
    void theGatewaysSessionOutlivesOtherSitesCookies_data();
    void theGatewaysSessionOutlivesOtherSitesCookies();
    void refreshesWaitTheirWholeTime_data();
    void refreshesWaitTheirWholeTime();
    void badInputIsRefusedOrSentExactly_data();
    void badInputIsRefusedOrSentExactly();

private:
    GatewaySim m_sim;
};

void TestFaults::initTestCase() {
    QVERIFY2(m_sim.started(), "the gateway simulator did not start");
    m_sim.becomeProxy();
}

void TestFaults::init() {
    // Rows point the proxy elsewhere; the engine asks the desktop afresh on every request, so
    // pointing it back is enough.
    pointProxyAt(m_sim.proxyUrl());
    QVERIFY(m_sim.reset());
}

void TestFaults::faultIsToldOnceAndTruly_data() {
    QTest::addColumn<QString>("proxy");  // empty: the simulator
    QTest::addColumn<QString>("module"); // empty: the program's own HTTP module
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("arg");
    QTest::addColumn<int>("idleMs");       // 0: the engine's own limits
    QTest::addColumn<int>("navigationMs"); //
    QTest::addColumn<int>("sends");        // copies the gateway records of the press
    QTest::addColumn<QString>("notice");
    QTest::addColumn<int>("withinMs"); // from the press to the notice

    const QString accepted = ConfirmationAddress;
    const QString acceptedPath = accepted.mid(accepted.indexOf(u"://"_s) + 3);
    const QString sent = notice::sent();
    const QString notSent = notice::notSent();
    const QString unknown = notice::unknown();
    const QString none;
    auto row = [&](const char* name, const QString& mode, const QString& arg, int sends,
                   const QString& notice, int idleMs = 0, int navigationMs = 0,
                   int withinMs = 5000) {
        QTest::newRow(name) << none << none << mode << arg << idleMs << navigationMs << sends
                            << notice << withinMs;
    };

    // The request never left: certainly not sent.
    QTest::newRow("nothing listens at the proxy")
        << ClosedProxy << none << u"ok"_s << none << 0 << 0 << 0 << notSent << 5000;
    QTest::newRow("proxy host does not resolve")
        << u"http://nonexistent.invalid:3128"_s << none << u"ok"_s << none << 0 << 0 << 0 << notSent
        << 5000;
    // A module that is not whole, or not this build's, is never loaded: nothing can leave.
    for (const char* module :
         {CutModule, ForeignModule, EmptyModule, TextModule, PipeModule, FolderModule}) {
        QTest::newRow(module) << none << QString::fromLatin1(module) << u"ok"_s << none << 0 << 0
                              << 0 << notSent << 5000;
    }

    // Whole answers that do not lead to the gateway's page: not sent.
    for (const char* status : {"403", "404", "500", "503"}) {
        row(status, u"status"_s, QString::fromLatin1(status), 1, notSent);
    }
    // An intermediary lost the gateway's answer: nobody knows.
    row("502", u"status"_s, u"502"_s, 1, unknown);
    row("504", u"status"_s, u"504"_s, 1, unknown);
    // No browser follows these: the gateway's own answer ends the navigation.
    row("redirect to file:", u"redirect"_s, u"file:///etc/passwd"_s, 1, notSent);
    row("redirect to ftp:", u"redirect"_s, u"ftp://"_s + acceptedPath, 1, notSent);
    row("redirect to javascript:", u"redirect"_s, u"javascript:location='"_s + accepted + u"'"_s, 1,
        notSent);
    row("page at the request address", u"page"_s, none, 1, notSent);
    row("accepted page, other letter case", u"redirect"_s,
        QString(accepted).replace(u"/sms/"_s, u"/SMS/"_s), 1, notSent);
    row("accepted page with a trailing /", u"redirect"_s, accepted + u"/"_s, 1, notSent);
    row("accepted page with a query", u"redirect"_s, accepted + u"?x=1"_s, 1, unknown);
    row("500 MB page", u"huge"_s, u"500"_s, 1, notSent, 0, 0, 30000);
    // Only the Fetch standard's redirects are followed; any other status is a page.
    for (const int status : {300, 304, 399}) {
        QTest::newRow(qPrintable(u"%1 with a Location to the gateway's page"_s.arg(status)))
            << none << none << u"answer"_s
            << page(u"<p>Moved?</p>"_s, {{u"status"_s, status},
                                         {u"headers"_s, oneHeader(u"Location"_s, u"{accepted}"_s)}})
            << 0 << 0 << 1 << notSent << 5000;
    }
    // A refresh that is no element is no refresh: the error page is where the navigation ends.
    row("refresh in a comment", u"answer"_s,
        page(u"<!-- "_s + MetaRefresh + u" --><p>Ошибка</p>"_s), 1, notSent);
    row("refresh in a script", u"answer"_s,
        page(u"<script>if (0) document.write('"_s + MetaRefresh + u"');</script>"_s), 1, notSent);
    row("refresh in the title", u"answer"_s,
        page(u"<title>"_s + MetaRefresh + u"</title><p>Ошибка</p>"_s), 1, notSent);
    row("refresh in a textarea", u"answer"_s,
        page(u"<p>Ошибка:<textarea>"_s + MetaRefresh + u"</textarea>"_s), 1, notSent);
    row("refresh in noscript", u"answer"_s,
        page(u"<head><noscript><p>Включите JavaScript</p>"_s + MetaRefresh + u"</noscript>"_s), 1,
        notSent);
    row("refresh after 1 MiB of page", u"answer"_s, page(u"{filler:1100000}"_s + MetaRefresh), 1,
        notSent, 0, 0, 10000);

    // Led back to the send, however spelled: not followed, so the one copy's fate is open.
    const QString script = u"http://{host}/sms/index.php"_s;
    row("redirect back to the send address", u"loop"_s, none, 1, unknown);
    row("back with a new PHPSESSID each time", u"spell"_s,
        script + u"?{query}&PHPSESSID={sessid}"_s, 1, unknown);
    row("back with #top", u"spell"_s, script + u"?{query}#top"_s, 1, unknown);
    row("back with + for %20", u"spell"_s, script + u"?{query+}"_s, 1, unknown);
    row("back with the fields in another order", u"spell"_s, script + u"?{query-reversed}"_s, 1,
        unknown);
    row("back with the letters as raw Windows-1251 bytes", u"spell"_s, script + u"?{query-raw}"_s,
        1, unknown);
    row("back by a meta refresh with a new PHPSESSID", u"spell"_s,
        u"meta:"_s + script + u"?{query}&PHPSESSID={sessid}"_s, 1, unknown);
    row("back by another spelling of the script", u"spell"_s,
        u"http://user@"_s + QString(GatewayHost).toUpper() +
            u".:80//sms/./%49ndex.php/status?{query}"_s,
        1, unknown);
    row("back by the gateway's other name", u"spell"_s,
        u"http://www.{host}/sms/index.php?{query}"_s, 1, unknown);
    // Or to any address that carries the message again, in whatever form.
    const QString www = u"http://www.{host}/sms/index.php?oper=1&tel="_s + Number;
    const QString fields = u"&len=0&action=1"_s;
    row("back at the other name without the signature", u"spell"_s,
        www + u"&textsms={text}"_s + fields, 1, unknown);
    row("back by a Windows-1251 retry page after 3 s", u"spell"_s,
        u"meta:3:"_s + www + u"&textsms={text}"_s + fields, 1, unknown);
    row("back with the text as UTF-8 escapes", u"spell"_s, www + u"&textsms={text-utf8}"_s + fields,
        1, unknown);
    row("back with the text as raw UTF-8 bytes", u"spell"_s,
        www + u"&textsms={text-utf8-raw}"_s + fields, 1, unknown);
    row("back with the text as character references", u"spell"_s,
        u"meta:"_s + www + u"&textsms={text-refs}"_s + fields, 1, unknown);
    row("back with a second textsms", u"spell"_s,
        www + u"&textsms=x"_s + fields + u"&textsms={text}"_s, 1, unknown);
    row("another host carrying the text in capitals", u"spell"_s,
        u"http://mirror.example/sms/index.php?oper=1&tel="_s + Number + u"&textsms={text-upper}"_s +
            fields,
        1, unknown);
    row("another host carrying the text in its user info", u"spell"_s,
        u"http://{text}@mirror.example/sms/index.php"_s, 1, unknown);
    row("page reloading itself by header", u"reload"_s, u"header"_s, 1, unknown);
    row("page reloading itself by meta refresh", u"reload"_s, u"meta"_s, 1, unknown);

    // Cut short by the engine's own limits, or a later hop that could not leave or that the proxy
    // could not reach: nobody knows.
    row("21 redirects", u"hops"_s, u"21"_s, 1, unknown);
    row("25 redirects", u"hops"_s, u"25"_s, 1, unknown);
    row("page refreshing to the gateway's page only after 45 s", u"meta"_s, u"45"_s, 1, unknown);
    row("a later page the proxy cannot reach", u"redirect"_s, u"http://down.example/x"_s, 1,
        unknown);
    // No tunnel through the proxy: the https page's request never leaves.
    row("redirect to https", u"redirect"_s, u"https://"_s + acceptedPath, 1, unknown);
    row("a status page, then https without a tunnel", u"redirect"_s,
        u"http://www."_s + GatewayHost + u"/sms/status?next="_s +
            QString::fromLatin1(QUrl::toPercentEncoding(u"https://"_s + acceptedPath)),
        1, unknown);

    // The request went out and no whole answer came back: nobody knows.
    row("closed without a byte", u"noanswer"_s, none, 1, unknown);
    row("reset without a byte", u"rst"_s, none, 1, unknown);
    row("cut in a header", u"cut"_s, u"HTTP/1.1 302 Found\r\nLocat"_s, 1, unknown);
    row("cut in the status line", u"cut"_s, u"HTTP/1.1 30"_s, 1, unknown);
    row("malformed answer", u"malformed"_s, none, 1, unknown);
    row("connection reset mid-answer", u"reset"_s, none, 1, unknown);
    row("gateway never answers", u"hang"_s, none, 1, unknown, 1500, 0, 3000);
    row("page trickling past the navigation's limit", u"trickle"_s, u"200:0.3"_s, 1, unknown, 1500,
        2500, 4000);
    row("one header line without end", u"long-header"_s, u"1048576"_s, 1, unknown);
    row("one header line over 100 KiB", u"long-header"_s, u"101"_s, 1, unknown);
    row("header fields without end", u"headers"_s, u"100000000"_s, 1, unknown);

    // The gateway's answers lead to its page: sent, whatever that page then does.
    row("redirect whose body trickles", u"trickle"_s, u"302"_s, 1, sent);
    row("150 header fields", u"headers"_s, u"150"_s, 1, sent);
    row("103 Early Hints first", u"early-hints"_s, none, 1, sent);
    row("accepted page with #done", u"redirect"_s, accepted + u"#done"_s, 1, sent);
    row("accepted page fails with 500", u"accepted-fails"_s, u"500"_s, 1, sent);
    row("accepted page reset mid-answer", u"accepted-fails"_s, u"reset"_s, 1, sent);
    row("accepted page closed without a byte", u"accepted-fails"_s, u"noanswer"_s, 1, sent);
    row("accepted page never answers", u"accepted-fails"_s, u"hang"_s, 1, sent, 1500, 0, 3000);
    row("accepted page reloading itself", u"accepted-fails"_s, u"reload"_s, 1, sent);

    // Refreshes as browsers read them, from pages however written, sent and compressed.
    row("refresh written <meta/http-equiv=…>", u"answer"_s,
        page(u"<meta/http-equiv=\"refresh\"/content=\"0;url={accepted}\">"_s), 1, sent);
    row("refresh without spaces between its attributes", u"answer"_s,
        page(u"<meta http-equiv=\"refresh\"content=\"0;url={accepted}\">"_s), 1, sent);
    row("refresh relative to the page's base", u"answer"_s,
        page(u"<base href=\"http://www.{host}/sms/\">"
             "<meta http-equiv=refresh content=\"0;url=index.php\">"_s),
        1, sent);
    row("refresh header with a space for its separator", u"answer"_s,
        page(u"<p>Подождите</p>"_s, {{u"headers"_s, oneHeader(u"Refresh"_s, u"0 {accepted}"_s)}}),
        1, sent);
    row("refresh of .5 s", u"answer"_s,
        page(u"<meta http-equiv=refresh content=\".5;url={accepted}\">"_s), 1, sent);
    row("refresh of 1.5.5 s", u"answer"_s,
        page(u"<meta http-equiv=refresh content=\"1.5.5; url={accepted}\">"_s), 1, sent);
    row("404 page refreshing to the gateway's page", u"answer"_s,
        page(MetaRefresh, {{u"status"_s, 404}}), 1, sent);
    row("500 page with a Refresh header to the gateway's page", u"answer"_s,
        page(u"<h1>500</h1>"_s,
             {{u"status"_s, 500}, {u"headers"_s, oneHeader(u"Refresh"_s, u"0; url={accepted}"_s)}}),
        1, sent);
    row("gzip page", u"answer"_s, page(MetaRefresh, {{u"compress"_s, u"gzip"_s}}), 1, sent);
    row("deflate page", u"answer"_s, page(MetaRefresh, {{u"compress"_s, u"deflate"_s}}), 1, sent);
    row("UTF-16LE page", u"answer"_s,
        page(MetaRefresh, {{u"charset"_s, u"utf-16-le"_s}, {u"bom"_s, true}}), 1, sent);
    row("UTF-16BE page", u"answer"_s,
        page(MetaRefresh, {{u"charset"_s, u"utf-16-be"_s}, {u"bom"_s, true}}), 1, sent);
    // The path of a refresh goes in UTF-8 whatever the page's encoding; the simulator answers it
    // only so.
    const QString onward = u"<p>Переход</p><meta http-equiv=refresh "
                           "content=\"0;url=http://www.{host}/sms/дальше\">"_s;
    row("windows-1251 page by its header, refreshing to a path in letters", u"answer"_s,
        page(onward,
             {{u"charset"_s, u"cp1251"_s}, {u"type"_s, u"text/html; charset=windows-1251"_s}}),
        1, sent);
    row("windows-1251 page by its meta, refreshing to a path in letters", u"answer"_s,
        page(u"<meta charset=windows-1251>"_s + onward, {{u"charset"_s, u"cp1251"_s}}), 1, sent);
    row("refresh after 64 KiB of page", u"answer"_s, page(u"{filler:100000}"_s + MetaRefresh), 1,
        sent);
    // The parser is bounded: a page made to hold it is read as far as it can be.
    row("refresh before 1 MiB of nested elements", u"answer"_s,
        page(MetaRefresh + u"{repeat:1000000:<div>}"_s), 1, sent, 0, 0, 10000);
    row("refresh before 1 MiB of formatting", u"answer"_s,
        page(MetaRefresh + u"{repeat:1000000:<b><p>x}"_s), 1, sent, 0, 0, 10000);
    row("accepted page sends the navigation elsewhere", u"accepted-fails"_s, u"elsewhere"_s, 1,
        sent);
    row("accepted page redirects to the home page", u"accepted-fails"_s, u"home"_s, 1, sent);
    row("accepted page refreshes to the home page after 3 s", u"accepted-fails"_s, u"home-later"_s,
        1, sent);
    row("40 new cookies with every answer", u"cookies"_s, u"40"_s, 1, sent);
}

void TestFaults::faultIsToldOnceAndTruly() {
    QFETCH(QString, proxy);
    QFETCH(QString, module);
    QFETCH(QString, mode);
    QFETCH(QString, arg);
    QFETCH(int, idleMs);
    QFETCH(int, navigationMs);
    QFETCH(int, sends);
    QFETCH(QString, notice);
    QFETCH(int, withinMs);

    platform::ClosedPort closed;
    if (proxy == ClosedProxy) {
        QVERIFY(closed.port() != 0);
        proxy = u"http://127.0.0.1:%1"_s.arg(closed.port());
    }
    if (!proxy.isEmpty()) {
        pointProxyAt(proxy);
    }
    QVERIFY(m_sim.setMode(mode, arg));

    Window w;
    w.oper()->setCurrentIndex(1);
    typeText(w.tel(), Number);
    typeMessage(w.sms(), Typed);
    QCOMPARE(w.sms()->messageText(), Typed);
    QTemporaryDir folder;
    std::optional<platform::Pipe> pipe;
    if (!module.isEmpty()) {
        QString path = folder.filePath(u"module"_s);
        if (module == QLatin1String(PipeModule)) {
            path = pipe.emplace(path).path();
            QVERIFY(!path.isEmpty());
        } else if (module == QLatin1String(FolderModule)) {
            QVERIFY(QDir().mkdir(path));
        } else {
            QVERIFY(writeModule(module, path));
        }
        w.wb()->setHttpModule(path);
        // One line that says what is wrong with which file.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(u"^Cannot send: the HTTP module "_s +
                                                QRegularExpression::escape(path) + u" \\w"_s));
    }
    if (idleMs > 0) {
        w.wb()->setTransferTimeout(idleMs);
    }
    if (navigationMs > 0) {
        w.wb()->setNavigationTimeout(navigationMs);
    }

    // The engine must hold a page's size, not the page: the process may not grow by more than
    // 20 MiB over what it holds idle, whatever the gateway sends.
    const qint64 idleKiB = platform::residentKiB();
    const bool peakReset = platform::resetPeakMemory();
    qint64 peakKiB = idleKiB;
    QElapsedTimer clock;
    clock.start();
    w.send();
    waitUntil(
        [&] {
            peakKiB = qMax(peakKiB, platform::residentKiB());
            return !w.notices.isEmpty();
        },
        60000);
    const qint64 elapsedMs = clock.elapsed();
    if (peakReset) {
        peakKiB = qMax(peakKiB, platform::peakResidentKiB());
    }
    settle();
    qInfo("told after %lld ms; memory idle %lld KiB, peak %lld KiB (+%lld KiB)%s", elapsedMs,
          idleKiB, peakKiB, peakKiB - idleKiB, peakReset ? "" : " (sampled)");

    QCOMPARE(w.notices, QStringList{notice});
    QVERIFY2(elapsedMs <= withinMs, qPrintable(u"told after %1 ms"_s.arg(elapsedMs)));
    QCOMPARE(m_sim.received().size(), sends);
    QVERIFY(w.button()->isEnabled());
    if (idleKiB > 0 && !UnderAddressSanitizer) {
        // AddressSanitizer keeps freed memory in quarantine, so there the figure says nothing.
        QVERIFY2(peakKiB - idleKiB <= 20 * 1024,
                 qPrintable(u"grew by %1 KiB"_s.arg(peakKiB - idleKiB)));
    }
    if (notice == notice::sent()) {
        QCOMPARE(w.sms()->messageText(), QString(DefaultMessageText));
        return;
    }
    QCOMPARE(w.sms()->messageText(), Typed);
    QCOMPARE(w.kolvo()->text(), QString::number(Typed.size()));

    // Once the fault is gone, the very text given back goes out as typed and is confirmed.
    pointProxyAt(m_sim.proxyUrl());
    w.wb()->setHttpModule(QString());
    QVERIFY(m_sim.reset());
    QCOMPARE(w.commandAndWait(), QStringList{notice::sent()});
    const QJsonArray got = m_sim.received();
    QCOMPARE(got.size(), 1);
    QCOMPARE(hex(got.at(0).toObject()), expectedHex(u"1"_s, Number, Typed));
    QCOMPARE(w.sms()->messageText(), QString(DefaultMessageText));
}

void TestFaults::everyPressGoesOnAConnectionOfItsOwn() {
    // The gateway keeps the first connection open and drops it once a second send arrives on it:
    // a client that reused it would have to guess, and send again.
    QVERIFY(m_sim.setMode(u"keepalive"_s));
    Window w;
    w.fill(Umc, Number, u"первое"_s);
    QCOMPARE(w.pressAndWait(), QStringList{notice::sent()});
    w.sms()->setMessageText(u"второе"_s);
    QCOMPARE(w.pressAndWait(), QStringList{notice::sent()});
    const QJsonArray got = m_sim.received();
    QCOMPARE(got.size(), 2);
    QCOMPARE(got.at(1).toObject().value(u"textsms"_s).toString(), MessageBody(u"второе"_s));
}

void TestFaults::pressesDuringASendStartNothing() {
    QVERIFY(m_sim.setMode(u"slow"_s, u"1"_s));
    Window w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    w.fill(Umc, Number, u"один раз"_s);
    w.button()->setFocus();
    QTest::keyClick(w.button(), Qt::Key_Return);
    QVERIFY(!w.button()->isEnabled());

    // A double click, a held Enter or Space, a burst of clicks: nothing of it reaches the button,
    // nor the operator box beside it.
    QTest::mouseDClick(w.button(), Qt::LeftButton);
    for (int i = 0; i < 50; ++i) {
        QTest::mouseClick(w.button(), Qt::LeftButton);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    }
    QVERIFY(waitUntil([&] { return !w.notices.isEmpty(); }));
    settle();
    QCOMPARE(w.notices, QStringList{notice::sent()});
    QCOMPARE(m_sim.received().size(), 1);
    QCOMPARE(w.oper()->currentText(), Umc);

    // Told: the button takes the next message once the notice has been read, and the keys find
    // it where they left it.
    QVERIFY(w.button()->isEnabled());
    QCOMPARE(QApplication::focusWidget(), w.button());
    QVERIFY(m_sim.setMode(u"ok"_s));
    settle(NoticeQuietMs);
    w.sms()->setMessageText(u"ещё раз"_s);
    QTest::keyClick(w.button(), Qt::Key_Space);
    QVERIFY(waitUntil([&] { return w.notices.size() == 2; }));
    QCOMPARE(m_sim.received().size(), 2);
}

void TestFaults::memoryStaysBoundedWhateverTheGatewaySets() {
    // 40 new cookies with every answer, two answers a send: a jar without bounds keeps them all.
    QVERIFY(m_sim.setMode(u"cookies"_s, u"40"_s));
    Window w;
    w.fill(Umc, Number, u"x"_s);
    const auto sends = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const qsizetype told = w.notices.size();
            w.form->Button1Click(); // see commandAndWait()
            if (!waitUntil([&] { return w.notices.size() > told; })) {
                return false;
            }
        }
        return true;
    };
    // Enough to fill any browser's jar (3000 cookies) before measuring.
    QVERIFY(sends(50));
    const qint64 filledKiB = platform::residentKiB();
    constexpr int Measured = 200;
    QVERIFY(sends(Measured));
    const qint64 grownKiB = platform::residentKiB() - filledKiB;
    qInfo("%d more sends: %lld KiB (%.1f KiB a send)", Measured, grownKiB,
          double(grownKiB) / Measured);
    QCOMPARE(w.notices, QStringList(Measured + 50, notice::sent()));
    QCOMPARE(m_sim.received().size(), Measured + 50);
    if (filledKiB > 0 && !UnderAddressSanitizer) {
        QVERIFY2(grownKiB < 1024, qPrintable(u"grew by %1 KiB"_s.arg(grownKiB)));
    }
}

void TestFaults::theGatewaysSessionOutlivesOtherSitesCookies_data() {
    QTest::addColumn<QString>("flood"); // cookies an answer, answers, domains
    // curl takes at most 50 cookies from one answer; 4 such answers fill a domain past its 180.
    QTest::newRow("4 answers of 50 from another domain") << u"50:4:1"_s;
    QTest::newRow("8 answers of 60 from 2 domains") << u"60:8:2"_s;
    QTest::newRow("16 answers of 50 from 4 domains") << u"50:16:4"_s;
}

void TestFaults::theGatewaysSessionOutlivesOtherSitesCookies() {
    QFETCH(QString, flood);
    // The gateway sets its session on the send; the pages after it, on other domains, flood the
    // jar. Only their own oldest cookies may go.
    QVERIFY(m_sim.setMode(u"cookie-flood"_s, flood));
    Window w;
    w.fill(Umc, Number, u"x"_s);
    QCOMPARE(w.pressAndWait(), QStringList{notice::sent()});
    QCOMPARE(w.pressAndWait(), QStringList{notice::sent()});
    const QJsonArray got = m_sim.received();
    QCOMPARE(got.size(), 2);
    const QJsonArray names = got.at(1).toObject().value(u"cookie_names"_s).toArray();
    QVERIFY2(names.contains(u"PHPSESSID"_s),
             QJsonDocument(names).toJson(QJsonDocument::Compact).constData());
}

void TestFaults::refreshesWaitTheirWholeTime_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("seconds");
    QTest::newRow("meta, 1.5 s") << u"meta"_s << u"1.5"_s;
    QTest::newRow("header, 2 s") << u"refresh-header"_s << u"2"_s;
    QTest::newRow("meta, 3 s") << u"meta"_s << u"3"_s;
}

void TestFaults::refreshesWaitTheirWholeTime() {
    // A timer may fire early unless told not to: measured where the gateway saw the requests, the
    // gateway's page is never asked for before the refresh's time has passed since the send.
    QFETCH(QString, mode);
    QFETCH(QString, seconds);
    QVERIFY(m_sim.setMode(mode, seconds));
    Window w;
    w.fill(Umc, Number, u"x"_s);
    QCOMPARE(w.pressAndWait(), QStringList{notice::sent()});
    const double sentAt = m_sim.received().at(0).toObject().value(u"time"_s).toDouble();
    std::optional<double> acceptedAt;
    for (const QJsonValue arrival : m_sim.arrivals()) {
        if (arrival.toArray().at(0).toString() == ConfirmationAddress) {
            acceptedAt = arrival.toArray().at(1).toDouble();
        }
    }
    QVERIFY(acceptedAt);
    // Whole seconds are what the refresh waits; a fraction counts for nothing.
    const double wait = *acceptedAt - sentAt;
    const int whole = int(seconds.toDouble());
    qInfo("asked for after %.3f s", wait);
    QVERIFY2(wait >= whole, qPrintable(u"%1 s"_s.arg(wait)));
    QVERIFY2(wait < whole + 1.0, qPrintable(u"%1 s"_s.arg(wait)));
}

void TestFaults::badInputIsRefusedOrSentExactly_data() {
    QTest::addColumn<QString>("oper");   // typed into the operator box
    QTest::addColumn<QString>("number"); // typed
    QTest::addColumn<QString>("typed");  // typed into the message, Enter for a break
    QTest::addColumn<QString>("pasted"); // then pasted at its end
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("code");    // when it goes out: what the gateway must get
    QTest::addColumn<QString>("sentTel"); //
    QTest::addColumn<QString>("sentText");

    const QString sent = notice::sent();
    const QString badOperator = notice::badOperator();
    const QString none;
    QTest::newRow("every field empty")
        << none << none << none << none << notice::badNumber() << none << none << none;
    QTest::newRow("operator empty")
        << none << Number << u"x"_s << none << badOperator << none << none << none;
    QTest::newRow("message empty")
        << Umc << Number << none << none << sent << u"1"_s << Number << none;
    QTest::newRow("150 typed, 138 go") << Umc << Number << QString(150, u'ж') << none << sent
                                       << u"1"_s << Number << QString(138, u'ж');
    QTest::newRow("break that no longer fits is left out, the letter after it goes in")
        << Umc << Number << QString(137, u'a') + u"\r\nb"_s << none << sent << u"1"_s << Number
        << QString(137, u'a') + u"b"_s;
    QTest::newRow("200 pasted, 138 go") << Umc << Number << u"ab"_s << QString(200, u'Щ') << sent
                                        << u"1"_s << Number << u"ab"_s + QString(136, u'Щ');
    // Typed, the acute comes on its own and is left out; pasted, e and the acute make "é", which
    // the code page lacks, so both are.
    const QString foreign = u"a"_s + Emoji + u"б中e\u0301"_s;
    QTest::newRow("emoji, CJK, combining mark typed into the message")
        << Umc << Number << foreign << none << sent << u"1"_s << Number << u"aбe"_s;
    QTest::newRow("emoji, CJK, combining mark pasted into the message")
        << Umc << Number << none << foreign << sent << u"1"_s << Number << u"aб"_s;
    QTest::newRow("decomposed Cyrillic pasted into the message goes out composed")
        << Umc << Number << none << u"\u0418\u0306од, е\u0308лка, і\u0308жак, и\u0306"_s << sent
        << u"1"_s << Number << u"Йод, ёлка, їжак, й"_s;
    QTest::newRow("surrogate half typed at the end of the message")
        << Umc << Number << u"ab"_s + QChar(0xD83D) << none << sent << u"1"_s << Number << u"ab"_s;
    // Of the control characters only tab and the breaks go out; NUL, form feed, ESC, DEL and
    // the C1 range would be paid for and never seen.
    QTest::newRow("control characters pasted into the message")
        << Umc << Number << none << u"a\tb"_s + QChar(0) + u"c\fd\u001b\u007f\u0090\re\nf\r"_s
        << sent << u"1"_s << Number << u"a\tbcd\r\ne\r\nf\r\n"_s;
    QTest::newRow("emoji typed into the number") << Umc << u"12345"_s + Emoji << u"x"_s << none
                                                 << notice::badNumber() << none << none << none;
    QTest::newRow("emoji that the number's limit would cut")
        << Umc << u"123456"_s + Emoji << u"x"_s << none << notice::badNumber() << none << none
        << none;
    QTest::newRow("emoji amid the number is left out")
        << Umc << u"123"_s + Emoji + u"4567"_s << u"x"_s << none << sent << u"1"_s << u"1234567"_s
        << u"x"_s;
    QTest::newRow("full-width and Arabic-Indic digits typed into the number go out as digits")
        << Umc << u"１２３٤٥٦٧"_s << u"x"_s << none << sent << u"1"_s << u"1234567"_s << u"x"_s;
    QTest::newRow("CJK typed into the number")
        << Umc << u"123456中"_s << u"x"_s << none << notice::badNumber() << none << none << none;
    QTest::newRow("combining mark typed into the number")
        << Umc << u"123456\u0301"_s << u"x"_s << none << notice::badNumber() << none << none
        << none;
    QTest::newRow("emoji typed into the operator box")
        << Umc + Emoji << Number << u"x"_s << none << badOperator << none << none << none;
    QTest::newRow("combining mark typed into the operator box")
        << u"Джинс\u0301 (066)"_s << Number << u"x"_s << none << badOperator << none << none
        << none;
    QTest::newRow("address signs and spaces in number and message")
        << u"Киевстар (067)"_s << u"&=#+%? "_s << u"a & b = c # d + e % f ? g"_s << none << sent
        << u"2"_s << u"&=#+%? "_s << u"a & b = c # d + e % f ? g"_s;
    QTest::newRow("address signs in the operator box")
        << u"UMC (050)&oper=2"_s << Number << u"x"_s << none << badOperator << none << none << none;
    QTest::newRow("operator with + for its space")
        << u"UMC+(050)"_s << Number << u"x"_s << none << badOperator << none << none << none;
    QTest::newRow("operator in lower case")
        << u"umc (050)"_s << Number << u"x"_s << none << badOperator << none << none << none;
    QTest::newRow("operator in Cyrillic capitals")
        << u"КИЕВСТАР (067)"_s << Number << u"x"_s << none << badOperator << none << none << none;
    QTest::newRow("operator with a trailing space")
        << u"Wellcom (068) "_s << Number << u"x"_s << none << badOperator << none << none << none;
    QTest::newRow("operator with its space doubled")
        << u"Golden  Telecom (039)"_s << Number << u"x"_s << none << badOperator << none << none
        << none;
}

void TestFaults::badInputIsRefusedOrSentExactly() {
    QFETCH(QString, oper);
    QFETCH(QString, number);
    QFETCH(QString, typed);
    QFETCH(QString, pasted);
    QFETCH(QString, notice);
    QFETCH(QString, code);
    QFETCH(QString, sentTel);
    QFETCH(QString, sentText);

    Window w;
    replaceText(w.oper()->lineEdit());
    typeText(w.oper()->lineEdit(), oper);
    typeText(w.tel(), number);
    typeMessage(w.sms(), typed);
    if (!pasted.isEmpty()) {
        w.sms()->moveCursor(QTextCursor::End);
        QApplication::clipboard()->setText(pasted);
        QTest::keyClick(w.sms(), Qt::Key_V, Qt::ControlModifier);
    }
    QCOMPARE(w.oper()->currentText(), oper);
    const QString message = w.sms()->messageText();

    QCOMPARE(w.pressAndWait(), QStringList{notice});
    const QJsonArray got = m_sim.received();
    if (notice != notice::sent()) {
        QCOMPARE(got.size(), 0);
        QCOMPARE(w.sms()->messageText(), message);
        return;
    }
    QCOMPARE(got.size(), 1);
    const QJsonObject send = got.at(0).toObject();
    QVERIFY(send.value(u"decode_error"_s).isNull());
    QCOMPARE(hex(send), expectedHex(code, sentTel, sentText));
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
