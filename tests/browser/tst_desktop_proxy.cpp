#include <QApplication>
#include <QJsonArray>
#include <QTest>
#include <QUrl>

#include "Submission.h"
#include "support/GatewaySim.h"
#include "support/Platform.h"
#include "support/Window.h"

using namespace zantro;
using namespace Qt::StringLiterals;

// The proxy as a Windows user sets it in Internet Options, read through WinHTTP for every send:
// the message goes through the proxy named for it, or straight to the gateway, never elsewhere.
class TestDesktopProxy : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void sendFollowsInternetOptions_data();
    void sendFollowsInternetOptions();

private:
    GatewaySim m_sim;
};

void TestDesktopProxy::initTestCase() {
    QVERIFY2(m_sim.started(), "the gateway simulator did not start");
}

void TestDesktopProxy::cleanup() {
    platform::setDesktopProxy(QString());
}

void TestDesktopProxy::sendFollowsInternetOptions_data() {
    // {sim}: the simulator, {closed}: a port that refuses.
    QTest::addColumn<QString>("proxies");
    QTest::addColumn<QString>("bypass");
    // A PAC script's address: {script:ANSWER} one from the simulator whose every answer is
    // ANSWER, {closed} one that cannot be fetched.
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("sends");
    QTest::addColumn<QString>("notice");
    // The settings only in the plain values, without the connection record.
    QTest::addColumn<bool>("plainValuesOnly");

    const QString gateway = GatewayHost;
    const QString sent = notice::sent();
    // The gateway's reserved name resolves nowhere: straight to it, a send never leaves.
    const QString notSent = notice::notSent();

    QTest::newRow("fixed proxy") << u"{sim}"_s << u""_s << u""_s << 1 << sent << false;
    QTest::newRow("fixed proxy with its scheme")
        << u"http://{sim}"_s << u""_s << u""_s << 1 << sent << false;
    QTest::newRow("per-scheme list")
        << u"http={sim};https={closed};ftp={closed}"_s << u""_s << u""_s << 1 << sent << false;
    QTest::newRow("per-scheme list without http")
        << u"https={sim};ftp={sim}"_s << u""_s << u""_s << 0 << notSent << false;
    QTest::newRow("bypass list that names the gateway")
        << u"{sim}"_s << gateway << u""_s << 0 << notSent << false;
    QTest::newRow("bypass list with the gateway's domain")
        << u"{sim}"_s << u"<local>;*."_s + gateway.section(u'.', -1) << u""_s << 0 << notSent
        << false;
    QTest::newRow("bypass list of other hosts")
        << u"{sim}"_s << u"<local>;*.lan;10.*;www.zantro.test"_s << u""_s << 1 << sent << false;
    QTest::newRow("direct") << u""_s << u""_s << u""_s << 0 << notSent << false;
    // A script's answer outranks the fixed proxy; one that cannot be had leaves it in charge.
    QTest::newRow("PAC script naming the proxy")
        << u""_s << u""_s << u"{script:PROXY {sim}}"_s << 1 << sent << false;
    QTest::newRow("PAC script saying direct over a fixed proxy")
        << u"{sim}"_s << u""_s << u"{script:DIRECT}"_s << 0 << notSent << false;
    QTest::newRow("PAC script naming a refusing proxy over a fixed proxy")
        << u"{sim}"_s << u""_s << u"{script:PROXY {closed}}"_s << 0 << notSent << false;
    QTest::newRow("PAC script out of reach over a fixed proxy")
        << u"{sim}"_s << u""_s << u"{closed}"_s << 1 << sent << false;
    // Written only as the plain values, as deployment tools and policy scripts do.
    QTest::newRow("older values alone") << u"{sim}"_s << u""_s << u""_s << 1 << sent << true;
    QTest::newRow("older values with a bypass list of other hosts")
        << u"{sim}"_s << u"<local>;*.lan"_s << u""_s << 1 << sent << true;
    QTest::newRow("older values with a bypass list that names the gateway")
        << u"{sim}"_s << gateway << u""_s << 0 << notSent << true;
    QTest::newRow("older AutoConfigURL alone")
        << u""_s << u""_s << u"{script:PROXY {sim}}"_s << 1 << sent << true;
    // SOCKS 4, as Windows speaks it, leaves the gateway's name to be resolved here, where it
    // resolves nowhere: whether the script's SOCKS entry is read or cannot be, nothing leaves,
    // through the fixed proxy least of all.
    QTest::newRow("PAC script answering SOCKS over a fixed proxy")
        << u"{sim}"_s << u""_s << u"{script:SOCKS {sim}}"_s << 0 << notSent << false;
}

void TestDesktopProxy::sendFollowsInternetOptions() {
    QFETCH(QString, proxies);
    QFETCH(QString, bypass);
    QFETCH(QString, script);
    QFETCH(int, sends);
    QFETCH(QString, notice);
    QFETCH(bool, plainValuesOnly);

    platform::ClosedPort closed;
    QVERIFY(closed.port() != 0);
    const auto fill = [&](QString text) {
        text.replace(u"{sim}"_s, u"127.0.0.1:%1"_s.arg(m_sim.port()));
        return text.replace(u"{closed}"_s, u"127.0.0.1:%1"_s.arg(closed.port()));
    };
    proxies = fill(proxies);
    script = fill(script);
    if (script.startsWith(u"{script:"_s)) {
        const QString answer = script.mid(8).chopped(1);
        script = u"http://127.0.0.1:%1/__sim/proxy.pac?answer="_s.arg(m_sim.port()) +
                 QString::fromLatin1(QUrl::toPercentEncoding(answer));
    } else if (!script.isEmpty()) {
        script = u"http://%1/proxy.pac"_s.arg(script);
    }
    platform::setDesktopProxy(proxies, bypass, script,
                              plainValuesOnly ? platform::ProxyRecord::PlainValuesOnly
                                              : platform::ProxyRecord::WithConnection);
    QVERIFY(m_sim.reset());

    Window w;
    w.oper()->setCurrentIndex(1);
    typeText(w.tel(), u"0501234"_s);
    typeText(w.sms(), u"Через прокси"_s);
    QCOMPARE(w.pressAndWait(), QStringList{notice});
    QCOMPARE(m_sim.received().size(), sends);
    // Nothing went to the simulator as a proxy of another kind than the settings named.
    if (script.contains(u"SOCKS"_s)) {
        for (const QString& request : m_sim.requests()) {
            QVERIFY2(request.startsWith(u"SOCKS"_s), qPrintable(request));
        }
    }
}

QTEST_MAIN(TestDesktopProxy)
#include "tst_desktop_proxy.moc"
