#include <QTest>

#include "Confirmation.h"
#include "Submission.h"

using namespace zantro;
using namespace Qt::StringLiterals;

namespace {

const QString Sent = notice::sent();
const QString NotSent = notice::notSent();
const QString Typed = QStringLiteral("typed text\r\nsecond line");
const QString Request =
    QStringLiteral("http://") + GatewayHost + QStringLiteral("/sms/index.php?oper=1&action=1");

EngineReport passing(quint64 navigation, const QString& location) {
    return {navigation, location, false, false};
}
EngineReport resting(quint64 navigation, const QString& location, bool failed = false) {
    return {navigation, location, true, failed};
}

} // namespace

class TestConfirmation : public QObject {
    Q_OBJECT
private slots:
    void nothingIsToldBeforeAnySend();
    void oneSendIsConfirmedExactlyOnce();
    void restingElsewhereTellsFailureAndGivesTheTextBack_data();
    void restingElsewhereTellsFailureAndGivesTheTextBack();
    void failureKeepsWhatTheUserTypedSinceTheSend();
    void onlyTheNewestRequestIsTold();
    void aLeftoverAddressNeverConfirmsALaterRequest();
};

void TestConfirmation::nothingIsToldBeforeAnySend() {
    Confirmation c;
    QCOMPARE(c.Sent, 0);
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
    QCOMPARE(c.engineReported(passing(1, ConfirmationAddress), DefaultMessageText).notice,
             QString());
    const ConfirmationStep told =
        c.engineReported(resting(1, ConfirmationAddress), DefaultMessageText);
    QCOMPARE(told.notice, Sent);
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

void TestConfirmation::restingElsewhereTellsFailureAndGivesTheTextBack_data() {
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("failed");
    const QString page = QString(ConfirmationAddress);
    QTest::newRow("the request address itself") << Request << false;
    QTest::newRow("path in other case") << QString(page).replace(u"/sms/"_s, u"/SMS/"_s) << false;
    QTest::newRow("trailing slash") << page + u'/' << false;
    QTest::newRow("query") << page + u"?x=1"_s << false;
    QTest::newRow("empty query") << page + u'?' << false;
    QTest::newRow("fragment") << page + u"#top"_s << false;
    QTest::newRow("https") << QString(page).replace(u"http://"_s, u"https://"_s) << false;
    QTest::newRow("without www") << QString(page).remove(u"www."_s) << false;
    QTest::newRow("nowhere") << QString() << true;
    QTest::newRow("failed on the gateway's page") << page << true;
}

void TestConfirmation::restingElsewhereTellsFailureAndGivesTheTextBack() {
    QFETCH(QString, location);
    QFETCH(bool, failed);
    Confirmation c;
    c.requestStarted(7, Typed);
    const ConfirmationStep step =
        c.engineReported(resting(7, location, failed), DefaultMessageText);
    QCOMPARE(step.notice, NotSent);
    QCOMPARE(step.restoreText, std::optional<QString>(Typed));
    QCOMPARE(c.Sent, 1);
    QCOMPARE(c.engineReported(resting(7, location, failed), DefaultMessageText).notice, QString());
}

void TestConfirmation::failureKeepsWhatTheUserTypedSinceTheSend() {
    Confirmation c;
    c.requestStarted(1, Typed);
    const ConfirmationStep step =
        c.engineReported(resting(1, Request, true), QStringLiteral("a new message"));
    QCOMPARE(step.notice, NotSent);
    QVERIFY(!step.restoreText);
}

void TestConfirmation::onlyTheNewestRequestIsTold() {
    Confirmation c;
    c.requestStarted(1, QStringLiteral("first"));
    c.requestStarted(2, QStringLiteral("second"));
    // The replaced navigation's last words are stale, whichever way they went.
    QCOMPARE(c.engineReported(resting(1, ConfirmationAddress), DefaultMessageText).notice,
             QString());
    QCOMPARE(c.engineReported(resting(1, Request, true), DefaultMessageText).notice, QString());
    const ConfirmationStep step = c.engineReported(resting(2, Request, true), DefaultMessageText);
    QCOMPARE(step.notice, NotSent);
    QCOMPARE(step.restoreText, std::optional<QString>(QStringLiteral("second")));
}

void TestConfirmation::aLeftoverAddressNeverConfirmsALaterRequest() {
    Confirmation c;
    c.requestStarted(1, Typed);
    QCOMPARE(c.engineReported(resting(1, ConfirmationAddress), DefaultMessageText).notice, Sent);
    c.requestStarted(2, Typed);
    QCOMPARE(c.Sent, 0);
    // Still showing the first request's page: only navigation 2's own rest may speak.
    QCOMPARE(c.engineReported(resting(1, ConfirmationAddress), DefaultMessageText).notice,
             QString());
    QCOMPARE(c.engineReported(passing(2, ConfirmationAddress), DefaultMessageText).notice,
             QString());
    QCOMPARE(c.engineReported(resting(2, ConfirmationAddress), DefaultMessageText).notice, Sent);
}

QTEST_APPLESS_MAIN(TestConfirmation)
#include "tst_confirmation.moc"
