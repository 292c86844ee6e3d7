/*
 * Drives Confirmation by hand, with no browser or network: each test announces a request with a
 * navigation number, feeds in made-up engine reports and checks the notice that comes back.
 * Together they pin down when a send may be told as sent, not sent or unknown. A notice needs a
 * report that is at rest and carries the newest request's number, and it is given once per
 * request. The tests also check when the typed text is handed back.
 */
#include <QTest>

#include "Confirmation.h"
#include "Submission.h"

using namespace zantro;
using namespace Qt::StringLiterals;

namespace {

const QString Sent = notice::sent();
const QString NotSent = notice::notSent();
// The line break in it shows that a multi-line message is given back whole.
const QString Typed = QStringLiteral("typed text\r\nsecond line");
const QString Request =
    QStringLiteral("http://") + GatewayHost + QStringLiteral("/sms/index.php?oper=1&action=1");

// A report from a navigation still under way: the third field, false here and true in resting(),
// says whether the engine has come to rest.
EngineReport passing(quint64 navigation, const QString& location) {
    return {navigation, location, false, Reach::Answered};
}
EngineReport resting(quint64 navigation, const QString& location, Reach reach = Reach::Answered) {
    return {navigation, location, true, reach};
}

} // namespace

class TestConfirmation : public QObject {
    Q_OBJECT
private slots:
    void nothingIsToldBeforeAnySend();
    void oneSendIsConfirmedExactlyOnce();
    void whereItRestsAndHowFarItGotDecideTheNotice_data();
    void whereItRestsAndHowFarItGotDecideTheNotice();
    void failureKeepsWhatTheUserTypedSinceTheSend();
    void onlyTheNewestRequestIsTold();
    void aLeftoverAddressNeverConfirmsALaterRequest();
};

void TestConfirmation::nothingIsToldBeforeAnySend() {
    Confirmation c;
    QCOMPARE(c.Sent, 0);
    // Even the confirmation address at rest must stay silent here, since no requestStarted() came
    // first.
    for (const EngineReport& r : {resting(0, QString()), resting(0, ConfirmationAddress),
                                  resting(1, ConfirmationAddress)}) {
        QCOMPARE(c.engineReported(r, DefaultMessageText).notice, QString());
    }
}

void TestConfirmation::oneSendIsConfirmedExactlyOnce() {
    Confirmation c;
    c.requestStarted(1, Typed);
    QCOMPARE(c.Sent, 0);
    // On the way: the request address, then the gateway's page before it has finished loading.
    QCOMPARE(c.engineReported(passing(1, Request), DefaultMessageText).notice, QString());
    // The address is already the right one; only the missing rest holds the notice back.
    QCOMPARE(c.engineReported(passing(1, ConfirmationAddress), DefaultMessageText).notice,
             QString());
    const ConfirmationStep told =
        c.engineReported(resting(1, ConfirmationAddress), DefaultMessageText);
    QCOMPARE(told.notice, Sent);
    QVERIFY(!told.restoreText);
    // Sent goes from 0 to 1 with the notice, and the next requestStarted() sets it back to 0.
    QCOMPARE(c.Sent, 1);
    // More reports from the same page, as while the notice is open, say nothing more.
    for (int i = 0; i < 3; ++i) {
        // The very report that brought the notice is repeated, so only the state kept in c can
        // silence it.
        QCOMPARE(c.engineReported(resting(1, ConfirmationAddress), DefaultMessageText).notice,
                 QString());
    }
    // A refused press starts nothing and so re-arms nothing.
    QCOMPARE(c.engineReported(resting(1, ConfirmationAddress), DefaultMessageText).notice,
             QString());
}

// Each row is a resting place, how far the request got and the notice expected. The rows up to
// "without www" are all answered and mostly differ from the confirmation address in one detail,
// which shows that the match is exact. The later rows vary the reach.
void TestConfirmation::whereItRestsAndHowFarItGotDecideTheNotice_data() {
    QTest::addColumn<QString>("location");
    QTest::addColumn<Reach>("reach");
    QTest::addColumn<QString>("notice");
    const QString page = QString(ConfirmationAddress);
    const QString unknown = notice::unknown();
    QTest::newRow("the request address itself") << Request << Reach::Answered << NotSent;
    QTest::newRow("path in other case")
        << QString(page).replace(u"/sms/"_s, u"/SMS/"_s) << Reach::Answered << NotSent;
    QTest::newRow("trailing slash") << page + u'/' << Reach::Answered << NotSent;
    QTest::newRow("query") << page + u"?x=1"_s << Reach::Answered << NotSent;
    QTest::newRow("empty query") << page + u'?' << Reach::Answered << NotSent;
    QTest::newRow("fragment") << page + u"#top"_s << Reach::Answered << NotSent;
    QTest::newRow("https") << QString(page).replace(u"http://"_s, u"https://"_s) << Reach::Answered
                           << NotSent;
    QTest::newRow("without www") << QString(page).remove(u"www."_s) << Reach::Answered << NotSent;
    QTest::newRow("request never left") << Request << Reach::NeverLeft << NotSent;
    // Same address as the row above, but here the request did leave. The gateway may have acted on
    // it, so the notice is unknown instead of not sent.
    QTest::newRow("request left, no whole answer") << Request << Reach::NoAnswer << unknown;
    QTest::newRow("no whole answer on a page elsewhere")
        << page + u'/' << Reach::NoAnswer << unknown;
    // The gateway's redirect there was its acceptance, whatever its page then does.
    QTest::newRow("the gateway's page cut off") << page << Reach::NoAnswer << Sent;
    // On the exact confirmation address the reach no longer counts: even NeverLeft is told as
    // sent.
    QTest::newRow("the gateway's page unreachable") << page << Reach::NeverLeft << Sent;
}

void TestConfirmation::whereItRestsAndHowFarItGotDecideTheNotice() {
    QFETCH(QString, location);
    QFETCH(Reach, reach);
    QFETCH(QString, notice);
    Confirmation c;
    // The number itself is free, as long as the reports below carry the same one.
    c.requestStarted(7, Typed);
    QVERIFY(c.awaiting());
    // The default text as the current message stands for a user who has typed nothing since the
    // send, so giving the old text back overwrites nothing.
    const ConfirmationStep step = c.engineReported(resting(7, location, reach), DefaultMessageText);
    QCOMPARE(step.notice, notice);
    // Whatever did not certainly go out is given back to be sent again, or not, knowingly.
    QCOMPARE(step.restoreText, notice == Sent ? std::nullopt : std::optional<QString>(Typed));
    // Sent is 1 in the failing rows too: it marks that the outcome was told, not that the message
    // went out.
    QCOMPARE(c.Sent, 1);
    QVERIFY(!c.awaiting());
    QCOMPARE(c.engineReported(resting(7, location, reach), DefaultMessageText).notice, QString());
}

void TestConfirmation::failureKeepsWhatTheUserTypedSinceTheSend() {
    Confirmation c;
    c.requestStarted(1, Typed);
    // This outcome would normally give the text back, but the field now holds "a new message".
    // Restoring would wipe that out, so only the notice comes.
    const ConfirmationStep step =
        c.engineReported(resting(1, Request, Reach::NoAnswer), QStringLiteral("a new message"));
    QCOMPARE(step.notice, notice::unknown());
    QVERIFY(!step.restoreText);
}

void TestConfirmation::onlyTheNewestRequestIsTold() {
    Confirmation c;
    c.requestStarted(1, QStringLiteral("first"));
    // The first request is replaced before it came to rest, so it never gets a notice of its own.
    c.requestStarted(2, QStringLiteral("second"));
    // The replaced navigation's last words are stale, whichever way they went.
    QCOMPARE(c.engineReported(resting(1, ConfirmationAddress), DefaultMessageText).notice,
             QString());
    // A late failure of request 1 must not use up the notice or the text that belong to request 2.
    QCOMPARE(c.engineReported(resting(1, Request, Reach::NeverLeft), DefaultMessageText).notice,
             QString());
    const ConfirmationStep step =
        c.engineReported(resting(2, Request, Reach::NeverLeft), DefaultMessageText);
    QCOMPARE(step.notice, NotSent);
    // The text given back is that of request 2, so each start replaces the stored text as well as
    // the number.
    QCOMPARE(step.restoreText, std::optional<QString>(QStringLiteral("second")));
}

void TestConfirmation::aLeftoverAddressNeverConfirmsALaterRequest() {
    Confirmation c;
    c.requestStarted(1, Typed);
    QCOMPARE(c.engineReported(resting(1, ConfirmationAddress), DefaultMessageText).notice, Sent);
    c.requestStarted(2, Typed);
    // Back at 0, so the second request can be told although the first already was.
    QCOMPARE(c.Sent, 0);
    // Still showing the first request's page: only navigation 2's own rest may speak.
    QCOMPARE(c.engineReported(resting(1, ConfirmationAddress), DefaultMessageText).notice,
             QString());
    // Right number and right address, but not at rest: this may be the old page's address seen
    // early in navigation 2.
    QCOMPARE(c.engineReported(passing(2, ConfirmationAddress), DefaultMessageText).notice,
             QString());
    // The same navigation and address, now at rest, bring the second notice.
    QCOMPARE(c.engineReported(resting(2, ConfirmationAddress), DefaultMessageText).notice, Sent);
}

// No application object is created; the tests only make direct calls and need no event loop.
QTEST_APPLESS_MAIN(TestConfirmation)
#include "tst_confirmation.moc"
