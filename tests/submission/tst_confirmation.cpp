/*
 * Feeds hand-made engine reports to Confirmation and checks which notice comes back and whether
 * the typed text is to be restored; no engine or network takes part. A request is armed with
 * requestStarted under a navigation number. Reports then go to engineReported together with what
 * the message field holds at that moment, and gaveUp closes a request that is still open. The
 * first report or giving up that decides the outcome uses the request up, and an empty notice is
 * the answer from then on. The number ties a report to its request, so reports of a replaced
 * navigation are passed over.
 */
#include <QTest>

#include "Confirmation.h"
#include "Submission.h"

using namespace zantro;
using namespace Qt::StringLiterals;

namespace {

// Expected texts come from the program's own notice functions, so rewording a notice needs no
// change here. This constant is a text; the c.Sent read in the tests is a number kept by
// Confirmation.
const QString Sent = notice::sent();
const QString NotSent = notice::notSent();
// Holds a CR LF so that a restored text is compared with its line break intact, and differs from
// the default text, which stands for an untouched field.
const QString Typed = QStringLiteral("typed text\r\nsecond line");
const QString Request =
    QStringLiteral("http://") + GatewayHost + QStringLiteral("/sms/index.php?oper=1&action=1");

// A report from a navigation still under way: the false after the location says it has not come to
// rest, and the closing 0 that there is no status yet. The values fill EngineReport by position,
// so reordering its fields would silently shift them.
EngineReport passing(quint64 navigation, const QString& location, int hop = 0) {
    return {navigation, location, false, Reach::Answered, hop, false, 0};
}
// A report from a navigation that has stopped. The status goes in just for a whole answer: with
// NoAnswer or NeverLeft it becomes 0, even though the parameter defaults to 200.
EngineReport resting(quint64 navigation, const QString& location, Reach reach = Reach::Answered,
                     int hop = 0, bool cut = false, int status = 200) {
    return {navigation, location, true, reach, hop, cut, reach == Reach::Answered ? status : 0};
}

} // namespace

// Qt Test runs the private slots; one ending in _data fills the table for its namesake, which then
// runs once per row. Each test function makes its own Confirmation, so no state passes from one
// row or test to the next.
class TestConfirmation : public QObject {
    Q_OBJECT
private slots:
    void nothingIsToldBeforeAnySend();
    void oneSendIsConfirmedExactlyOnce();
    void arrivingAtTheGatewaysPageIsAcceptance();
    void whereItRestsAndHowFarItGotDecideTheNotice_data();
    void whereItRestsAndHowFarItGotDecideTheNotice();
    void failureKeepsWhatTheUserTypedSinceTheSend();
    void onlyTheNewestRequestIsTold();
    void aLeftoverAddressNeverConfirmsALaterRequest();
    void givingUpTellsAnUnknownOutcomeOnce_data();
    void givingUpTellsAnUnknownOutcomeOnce();
};

void TestConfirmation::nothingIsToldBeforeAnySend() {
    Confirmation c;
    QCOMPARE(c.Sent, 0);
    // Nothing was armed, so even the gateway's page must stay silent. Navigation 0 is among the
    // cases because a fresh object must not take it for a request of its own.
    for (const EngineReport& r : {resting(0, QString()), resting(0, ConfirmationAddress),
                                  resting(1, ConfirmationAddress)}) {
        QCOMPARE(c.engineReported(r, DefaultMessageText).notice, QString());
    }
}

void TestConfirmation::oneSendIsConfirmedExactlyOnce() {
    Confirmation c;
    // Arms navigation 1 and hands over the text to give back should the send fail. Starting does
    // not touch c.Sent, which stays 0 until the outcome is told.
    c.requestStarted(1, Typed);
    QCOMPARE(c.Sent, 0);
    // On the way: the request address, then a page between.
    QCOMPARE(c.engineReported(passing(1, Request), DefaultMessageText).notice, QString());
    QCOMPARE(c.engineReported(passing(1, u"http://www.smsgate.example/sms/wait"_s, 1),
                              DefaultMessageText)
                 .notice,
             QString());
    // Reports in passing from other addresses settle nothing, so the request is still open after
    // two of them.
    QVERIFY(c.awaiting());
    const ConfirmationStep told =
        c.engineReported(resting(1, ConfirmationAddress, Reach::Answered, 2), DefaultMessageText);
    QCOMPARE(told.notice, Sent);
    // After success there is nothing to give back, so the message field is left alone.
    QVERIFY(!told.restoreText);
    QCOMPARE(c.Sent, 1);
    // More reports from the same page, as while the notice is open, say nothing more.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(c.engineReported(resting(1, ConfirmationAddress), DefaultMessageText).notice,
                 QString());
    }
    // A refused press starts nothing and so re-arms nothing.
    QCOMPARE(c.engineReported(resting(1, ConfirmationAddress), DefaultMessageText).notice,
             QString());
}

void TestConfirmation::arrivingAtTheGatewaysPageIsAcceptance() {
    // Told the moment the navigation gets there, though it then moves on, fails or is cut: the
    // gateway led there because it took the message.
    Confirmation c;
    // The fragment below is no part of what is requested, so #done still counts as the gateway's
    // page. The report is a passing one: arrival decides, without waiting for rest.
    c.requestStarted(3, Typed);
    const ConfirmationStep told =
        c.engineReported(passing(3, ConfirmationAddress + u"#done"_s, 1), DefaultMessageText);
    QCOMPARE(told.notice, Sent);
    QVERIFY(!told.restoreText);
    QVERIFY(!c.awaiting());
    // On an open request the second and third of these would tell an unknown outcome. Here the
    // request is used up, so they must not contradict the notice already given.
    for (const EngineReport& later :
         {passing(3, u"http://www.smsgate.example/"_s, 2),
          resting(3, u"http://www.smsgate.example/"_s, Reach::NoAnswer, 2),
          resting(3, Request, Reach::Answered, 3, true)}) {
        QCOMPARE(c.engineReported(later, DefaultMessageText).notice, QString());
    }
}

void TestConfirmation::whereItRestsAndHowFarItGotDecideTheNotice_data() {
    QTest::addColumn<QString>("location");
    QTest::addColumn<Reach>("reach");
    QTest::addColumn<int>("hop");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<int>("status"); // of the whole answer it rests at
    QTest::addColumn<QString>("notice");
    const QString page = QString(ConfirmationAddress);
    const QString elsewhere = u"http://www.smsgate.example/sms/status"_s;
    const QString unknown = notice::unknown();
    // The values are streamed in the order of the addColumn calls, status before notice. In the
    // parameters status comes last so that it can default to 200, a plain successful page.
    auto row = [](const char* name, const QString& location, Reach reach, int hop, bool cut,
                  const QString& notice, int status = 200) {
        QTest::newRow(name) << location << reach << hop << cut << status << notice;
    };

    // The gateway's own whole answers end the navigation elsewhere: certainly not sent.
    row("the request address itself", Request, Reach::Answered, 0, false, NotSent);
    row("a page the gateway led to", elsewhere, Reach::Answered, 3, false, NotSent);
    row("path in other case", QString(page).replace(u"/sms/"_s, u"/SMS/"_s), Reach::Answered, 1,
        false, NotSent);
    row("trailing slash", page + u'/', Reach::Answered, 1, false, NotSent);
    row("query", page + u"?x=1"_s, Reach::Answered, 1, false, NotSent);
    row("https", QString(page).replace(u"http://"_s, u"https://"_s), Reach::Answered, 1, false,
        NotSent);
    row("without www", QString(page).remove(u"www."_s), Reach::Answered, 1, false, NotSent);
    // Just the default port may be written out: 8080 is another address, while :80 further down is
    // the same one.
    row("another port", QString(page).replace(u".example/"_s, u".example:8080/"_s), Reach::Answered,
        1, false, NotSent);
    // At hop 0 the request that never left is the send itself, so it certainly did not go out. The
    // same reach at hop 2 below is unknown, since the send had left before.
    row("request never left", Request, Reach::NeverLeft, 0, false, NotSent);
    // What a 503 means depends on the hop: here the send itself was turned away, so it is not
    // sent. On hop 1 below the send was already answered, and the outcome is unknown.
    row("the send turned away: 503", Request, Reach::Answered, 0, false, NotSent, 503);
    row("the send failed: 500", Request, Reach::Answered, 0, false, NotSent, 500);
    row("a page the gateway led to: 404", elsewhere, Reach::Answered, 1, false, NotSent, 404);
    row("a page the gateway led to: 500", elsewhere, Reach::Answered, 2, false, NotSent, 500);

    // Anything else after the request left: nobody knows.
    row("request left, no whole answer", Request, Reach::NoAnswer, 0, false, unknown);
    row("no whole answer on a page elsewhere", page + u'/', Reach::NoAnswer, 1, false, unknown);
    row("a later hop that could not leave", elsewhere, Reach::NeverLeft, 2, false, unknown);
    // A cut outweighs a whole answer: without it, the same address with Reach::Answered is told as
    // not sent, as in the row for a page the gateway led to.
    row("a hop refused or beyond the limits", elsewhere, Reach::Answered, 20, true, unknown);
    row("a hop back to the send refused", Request, Reach::Answered, 0, true, unknown);
    // Answers from something in between that could not reach a server or lost its answer.
    row("the send's answer lost: 502", Request, Reach::Answered, 0, false, unknown, 502);
    row("the send's answer lost: 504", Request, Reach::Answered, 0, false, unknown, 504);
    row("a later hop unreachable: 502", elsewhere, Reach::Answered, 1, false, unknown, 502);
    row("a later hop unreachable: 503", elsewhere, Reach::Answered, 1, false, unknown, 503);
    row("a later hop unreachable: 504", elsewhere, Reach::Answered, 3, false, unknown, 504);

    // At the gateway's page, by whatever spelling that is the same request: sent.
    row("the gateway's page", page, Reach::Answered, 1, false, Sent);
    row("the gateway's page cut off", page, Reach::NoAnswer, 1, false, Sent);
    row("the gateway's page unreachable", page, Reach::NeverLeft, 1, false, Sent);
    row("the gateway's page answered 503", page, Reach::Answered, 1, false, Sent, 503);
    row("empty query, which curl leaves out", page + u'?', Reach::Answered, 1, false, Sent);
    row("empty query and a fragment", page + u"?#top"_s, Reach::Answered, 1, false, Sent);
    // /sms/./x/../ comes down to /sms/ before the comparison, so the address is the same.
    row("dot segments", QString(page).replace(u"/sms/"_s, u"/sms/./x/../"_s), Reach::Answered, 1,
        false, Sent);
    row("the gateway's page, then a hop refused", page, Reach::Answered, 1, true, Sent);
    row("fragment", page + u"#top"_s, Reach::Answered, 1, false, Sent);
    row("default port written out", QString(page).replace(u".example/"_s, u".example:80/"_s),
        Reach::Answered, 1, false, Sent);
    row("host in capitals", QString(page).replace(u"www.smsgate"_s, u"WWW.SmsGate"_s),
        Reach::Answered, 1, false, Sent);
    row("host with a trailing dot", QString(page).replace(u".example/"_s, u".example./"_s),
        Reach::Answered, 1, false, Sent);
    row("user info", QString(page).replace(u"://"_s, u"://user@"_s), Reach::Answered, 1, false,
        Sent);
}

// Each row is a single resting report on a freshly armed request. The field is passed as the
// default text, meaning the user has typed nothing since, which is what allows the text to be
// given back.
void TestConfirmation::whereItRestsAndHowFarItGotDecideTheNotice() {
    QFETCH(QString, location);
    QFETCH(Reach, reach);
    QFETCH(int, hop);
    QFETCH(bool, cut);
    QFETCH(int, status);
    QFETCH(QString, notice);
    Confirmation c;
    c.requestStarted(7, Typed);
    QVERIFY(c.awaiting());
    const ConfirmationStep step =
        c.engineReported(resting(7, location, reach, hop, cut, status), DefaultMessageText);
    QCOMPARE(step.notice, notice);
    // Whatever did not certainly go out is given back to be sent again, or not, knowingly.
    QCOMPARE(step.restoreText, notice == Sent ? std::nullopt : std::optional<QString>(Typed));
    // The count is 1 for the failures too: it says that this request's outcome has been told, not
    // that the message went out.
    QCOMPARE(c.Sent, 1);
    QVERIFY(!c.awaiting());
    // The same report again, now with the default status. It stays silent whatever the row,
    // because the request is closed.
    QCOMPARE(c.engineReported(resting(7, location, reach, hop, cut), DefaultMessageText).notice,
             QString());
}

// The field holds new text and not the default, so putting the old message back would overwrite
// it. The notice still comes, just without a text to restore.
void TestConfirmation::failureKeepsWhatTheUserTypedSinceTheSend() {
    Confirmation c;
    c.requestStarted(1, Typed);
    const ConfirmationStep step =
        c.engineReported(resting(1, Request, Reach::NoAnswer), QStringLiteral("a new message"));
    QCOMPARE(step.notice, notice::unknown());
    QVERIFY(!step.restoreText);
}

void TestConfirmation::onlyTheNewestRequestIsTold() {
    Confirmation c;
    // Starting navigation 2 replaces navigation 1 before it was told. No notice is owed for the
    // first any more, and its text is dropped with it.
    c.requestStarted(1, QStringLiteral("first"));
    c.requestStarted(2, QStringLiteral("second"));
    // The replaced navigation's last words are stale, whichever way they went.
    QCOMPARE(c.engineReported(resting(1, ConfirmationAddress), DefaultMessageText).notice,
             QString());
    QCOMPARE(c.engineReported(resting(1, Request, Reach::NeverLeft), DefaultMessageText).notice,
             QString());
    const ConfirmationStep step =
        c.engineReported(resting(2, Request, Reach::NeverLeft), DefaultMessageText);
    QCOMPARE(step.notice, NotSent);
    // The text given back is the second request's, which shows that the stored text is replaced
    // along with the number.
    QCOMPARE(step.restoreText, std::optional<QString>(QStringLiteral("second")));
}

void TestConfirmation::aLeftoverAddressNeverConfirmsALaterRequest() {
    Confirmation c;
    c.requestStarted(1, Typed);
    QCOMPARE(c.engineReported(resting(1, ConfirmationAddress), DefaultMessageText).notice, Sent);
    // Arming again sets c.Sent back to 0, so the notice of the first request does not count for
    // the second.
    c.requestStarted(2, Typed);
    QCOMPARE(c.Sent, 0);
    // Still showing the first request's page: only navigation 2's own arrival may speak.
    QCOMPARE(c.engineReported(resting(1, ConfirmationAddress), DefaultMessageText).notice,
             QString());
    QCOMPARE(c.engineReported(passing(1, ConfirmationAddress), DefaultMessageText).notice,
             QString());
    // The address is the same in all four reports of this test; the navigation number alone makes
    // this one count.
    QCOMPARE(c.engineReported(passing(2, ConfirmationAddress), DefaultMessageText).notice, Sent);
}

// addColumn and QFETCH pass values through QMetaType, so the two column types are declared to it.
// The macro specialises a template and has to stand outside any namespace, ahead of the first use.
Q_DECLARE_METATYPE(QList<zantro::EngineReport>)
Q_DECLARE_METATYPE(std::optional<QString>)

void TestConfirmation::givingUpTellsAnUnknownOutcomeOnce_data() {
    QTest::addColumn<QList<EngineReport>>("before"); // reports of navigation 1 before giving up
    QTest::addColumn<bool>("started");
    QTest::addColumn<QString>("field"); // the message field when giving up
    QTest::addColumn<QString>("notice");
    QTest::addColumn<std::optional<QString>>("restored");
    // An optional without a value means "leave the field alone", which is not the same as
    // restoring an empty text.
    const std::optional<QString> none;
    const QString Default = DefaultMessageText;
    // With no request open, giving up has nothing to tell: no notice, no text.
    QTest::newRow("nothing sent") << QList<EngineReport>{} << false << Default << QString() << none;
    QTest::newRow("sent, no report yet") << QList<EngineReport>{} << true << Default
                                         << notice::unknown() << std::optional<QString>(Typed);
    QTest::newRow("on its way through a page between")
        << QList<EngineReport>{passing(1, Request),
                               passing(1, u"http://www.smsgate.example/sms/wait"_s, 1)}
        << true << Default << notice::unknown() << std::optional<QString>(Typed);
    // As when a report fails: the outcome is told, but "new" in the field keeps the old text from
    // coming back.
    QTest::newRow("the user has typed anew since") << QList<EngineReport>{passing(1, Request)}
                                                   << true << u"new"_s << notice::unknown() << none;
    // The report has already used up the request, so giving up afterwards adds nothing. The next
    // row shows the same for a failure.
    QTest::newRow("already told sent") << QList<EngineReport>{passing(1, ConfirmationAddress, 1)}
                                       << true << Default << QString() << none;
    QTest::newRow("already told not sent")
        << QList<EngineReport>{resting(1, Request, Reach::NeverLeft)} << true << Default
        << QString() << none;
}

void TestConfirmation::givingUpTellsAnUnknownOutcomeOnce() {
    QFETCH(QList<EngineReport>, before);
    QFETCH(bool, started);
    QFETCH(QString, field);
    QFETCH(QString, notice);
    QFETCH(std::optional<QString>, restored);
    Confirmation c;
    if (started) {
        c.requestStarted(1, Typed);
    }
    // These reports are given with the default field whatever the row says; the row's own field
    // matters from gaveUp on.
    for (const EngineReport& report : before) {
        c.engineReported(report, DefaultMessageText);
    }
    const ConfirmationStep step = c.gaveUp(field);
    QCOMPARE(step.notice, notice);
    QCOMPARE(step.restoreText, restored);
    QVERIFY(!c.awaiting());
    // A started request counts as told once, whether a report or the giving up told it. Without a
    // start the count stays 0.
    QCOMPARE(c.Sent, started ? 1 : 0);
    // Whatever the engine brings after, the outcome has been told: neither giving up again nor
    // the gateway's answer says anything more.
    QCOMPARE(c.gaveUp(field).notice, QString());
    // The hardest late report: the gateway's page for the right navigation. After an unknown
    // outcome was told it must not turn into a second notice.
    QCOMPARE(c.engineReported(passing(1, ConfirmationAddress, 1), DefaultMessageText).notice,
             QString());
    QCOMPARE(c.engineReported(resting(1, ConfirmationAddress, Reach::Answered, 1), field).notice,
             QString());
}

// Makes a main without an application object, enough here since no test needs an event loop. The
// .moc include below is required because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestConfirmation)
#include "tst_confirmation.moc"
