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
    // No browser follows these: the gateway's own answer ends the navigation.
    row("redirect to file:", u"redirect"_s, u"file:///etc/passwd"_s, 1, notSent);
    row("redirect to ftp:", u"redirect"_s, u"ftp://"_s + acceptedPath, 1, notSent);
    row("redirect to javascript:", u"redirect"_s, u"javascript:location='"_s + accepted + u"'"_s, 1,
        notSent);
    row("page at the request address", u"page"_s, none, 1, notSent);
    row("accepted page, other letter case", u"redirect"_s,
        QString(accepted).replace(u"/sms/"_s, u"/SMS/"_s), 1, notSent);
    row("accepted page with a trailing /", u"redirect"_s, accepted + u"/"_s, 1, notSent);
    row("accepted page with a query", u"redirect"_s, accepted + u"?x=1"_s, 1, notSent);
    row("500 MB page", u"huge"_s, u"500"_s, 1, notSent, 0, 0, 30000);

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
    row("page reloading itself by header", u"reload"_s, u"header"_s, 1, unknown);
    row("page reloading itself by meta refresh", u"reload"_s, u"meta"_s, 1, unknown);

    // Cut short by the engine's own limits, or a later hop that could not leave: nobody knows.
    row("21 redirects", u"hops"_s, u"21"_s, 1, unknown);
    row("25 redirects", u"hops"_s, u"25"_s, 1, unknown);
    row("page refreshing to the gateway's page only after 45 s", u"meta"_s, u"45"_s, 1, unknown);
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
