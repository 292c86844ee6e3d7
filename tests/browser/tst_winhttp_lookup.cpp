#include <QCoreApplication>
#include <QTest>
#include <QUrl>

#include "ProxyLookup.h"
#include "Settings.h"
#include "support/GatewaySim.h"
#include "support/Platform.h"

using namespace zantro;
using namespace Qt::StringLiterals;

namespace {
// Stands for "no proxy curl can use": the send fails rather than go out some other way.
const QString Unusable = u"<unusable>"_s;
} // namespace

// What the Windows lookup answers for the gateway's address under the user's settings, however
// they were written. Among the answers a row allows, never one that goes around a proxy the
// settings name: a PAC script's SOCKS answer reads as that proxy where Windows lists the
// script's entries, and as nothing to send through where it cannot (Wine's WinHTTP).
class TestWinHttpLookup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void answerFollowsTheUsersSettings_data();
    void answerFollowsTheUsersSettings();

private:
    GatewaySim m_sim;
};

void TestWinHttpLookup::initTestCase() {
    QVERIFY2(m_sim.started(), "the gateway simulator did not start");
}

void TestWinHttpLookup::cleanup() {
    platform::setDesktopProxy(QString());
}

void TestWinHttpLookup::answerFollowsTheUsersSettings_data() {
    // {sim}: the simulator, {closed}: a port that refuses.
    QTest::addColumn<QString>("proxies");
    QTest::addColumn<QString>("bypass");
    // {script:ANSWER}: a PAC script whose every answer is ANSWER.
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("plainValuesOnly");
    QTest::addColumn<QStringList>("allowed"); // "" for straight to the gateway

    const QString gateway = QString(GatewayHost);
    const QString sim = u"http://{sim}"_s;
    auto row = [](const char* name, const QString& proxies, const QString& bypass,
                  const QString& script, bool plain, const QStringList& allowed) {
        QTest::newRow(name) << proxies << bypass << script << plain << allowed;
    };

    row("record: fixed proxy", u"{sim}"_s, u""_s, u""_s, false, {sim});
    row("record: nothing", u""_s, u""_s, u""_s, false, {u""_s});
    row("older values: fixed proxy", u"{sim}"_s, u""_s, u""_s, true, {sim});
    row("older values: bypass naming the gateway", u"{sim}"_s, gateway, u""_s, true, {u""_s});
    row("older values: bypass of other hosts", u"{sim}"_s, u"<local>;*.lan"_s, u""_s, true, {sim});
    row("older values: per-scheme list", u"http={sim};https={closed}"_s, u""_s, u""_s, true, {sim});
    row("older values: AutoConfigURL", u""_s, u""_s, u"{script:PROXY {sim}}"_s, true, {sim});
    row("older values: AutoConfigURL over a fixed proxy", u"{closed}"_s, u""_s,
        u"{script:PROXY {sim}}"_s, true, {sim});
    row("older values: nothing", u""_s, u""_s, u""_s, true, {u""_s});
    row("PAC answering SOCKS", u""_s, u""_s, u"{script:SOCKS {sim}}"_s, false,
        {u"socks4://{sim}"_s, Unusable});
    row("PAC answering SOCKS over a fixed proxy", u"{closed}"_s, u""_s, u"{script:SOCKS {sim}}"_s,
        false, {u"socks4://{sim}"_s, Unusable});
    row("PAC answering SOCKS, then DIRECT", u""_s, u""_s, u"{script:SOCKS {sim}; DIRECT}"_s, false,
        {u"socks4://{sim}"_s, Unusable});
    row("older values: PAC answering SOCKS", u""_s, u""_s, u"{script:SOCKS {sim}}"_s, true,
        {u"socks4://{sim}"_s, Unusable});
    row("PAC answering PROXY", u""_s, u""_s, u"{script:PROXY {sim}}"_s, false, {sim});
    row("PAC answering DIRECT", u""_s, u""_s, u"{script:DIRECT}"_s, false, {u""_s, Unusable});
}

void TestWinHttpLookup::answerFollowsTheUsersSettings() {
    QFETCH(QString, proxies);
    QFETCH(QString, bypass);
    QFETCH(QString, script);
    QFETCH(bool, plainValuesOnly);
    QFETCH(QStringList, allowed);

    platform::ClosedPort closed;
    QVERIFY(closed.port() != 0);
    const auto fill = [&](QString text) {
        text.replace(u"{sim}"_s, u"127.0.0.1:%1"_s.arg(m_sim.port()));
        return text.replace(u"{closed}"_s, u"127.0.0.1:%1"_s.arg(closed.port()));
    };
    if (script.startsWith(u"{script:"_s)) {
        const QString answer = fill(script.mid(8).chopped(1));
        script = u"http://127.0.0.1:%1/__sim/proxy.pac?answer="_s.arg(m_sim.port()) +
                 QString::fromLatin1(QUrl::toPercentEncoding(answer));
    }
    platform::setDesktopProxy(fill(proxies), bypass, script,
                              plainValuesOnly ? platform::ProxyRecord::PlainValuesOnly
                                              : platform::ProxyRecord::WithConnection);
    for (QString& answer : allowed) {
        answer = fill(answer);
    }

    DesktopProxy desktop;
    const std::optional<QByteArray> got = desktop.proxyFor(
        "http://" + QByteArray(GatewayHost.data(), GatewayHost.size()) + "/sms/index.php?tel=1");
    const QString answer = got ? QString::fromLatin1(*got) : Unusable;
    QVERIFY2(allowed.contains(answer),
             qPrintable(u"%1, not one of: %2"_s.arg(answer, allowed.join(u", "_s))));
}

QTEST_GUILESS_MAIN(TestWinHttpLookup)
#include "tst_winhttp_lookup.moc"
