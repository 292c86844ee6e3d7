#include <QApplication>
#include <QTest>

#include "Submission.h"
#include "support/GatewaySim.h"
#include "support/Platform.h"
#include "support/Window.h"

using namespace zantro;
using namespace Qt::StringLiterals;

// A SOCKS proxy as the desktop names it on Linux (libproxy hands the settings over as URLs): the
// message goes through it, or nowhere; never around it, straight to the gateway.
class TestSocksProxy : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void sendGoesThroughTheSocksProxy_data();
    void sendGoesThroughTheSocksProxy();

private:
    GatewaySim m_sim;
};

void TestSocksProxy::initTestCase() {
    QVERIFY2(m_sim.started(), "the gateway simulator did not start");
}

void TestSocksProxy::cleanup() {
    platform::setDesktopProxy(QString());
}

void TestSocksProxy::sendGoesThroughTheSocksProxy_data() {
    // {sim}: the simulator, which plays the SOCKS proxy too; {closed}: a port that refuses.
    QTest::addColumn<QString>("proxy");
    QTest::addColumn<QString>("handshake"); // what the simulator saw first, "" for nothing
    QTest::addColumn<int>("sends");
    QTest::addColumn<QString>("notice");

    const QString gateway = QString(GatewayHost) + u":80"_s;
    const QString sent = notice::sent();
    const QString notSent = notice::notSent();

    // libproxy's own spelling for a SOCKS proxy of the desktop's settings: version 5, the
    // gateway's name resolved by the proxy, as browsers do.
    QTest::newRow("socks://") << u"socks://{sim}"_s << u"SOCKS5 "_s + gateway << 1 << sent;
    QTest::newRow("socks5h://") << u"socks5h://{sim}"_s << u"SOCKS5 "_s + gateway << 1 << sent;
    QTest::newRow("socks4a://") << u"socks4a://{sim}"_s << u"SOCKS4 "_s + gateway << 1 << sent;
    QTest::newRow("socks:// that refuses") << u"socks://{closed}"_s << u""_s << 0 << notSent;
}

void TestSocksProxy::sendGoesThroughTheSocksProxy() {
    QFETCH(QString, proxy);
    QFETCH(QString, handshake);
    QFETCH(int, sends);
    QFETCH(QString, notice);

    platform::ClosedPort closed;
    QVERIFY(closed.port() != 0);
    proxy.replace(u"{sim}"_s, u"127.0.0.1:%1"_s.arg(m_sim.port()));
    proxy.replace(u"{closed}"_s, u"127.0.0.1:%1"_s.arg(closed.port()));
    platform::setDesktopProxy(proxy);
    QVERIFY(m_sim.reset());

    Window w;
    w.oper()->setCurrentIndex(1);
    typeText(w.tel(), u"0501234"_s);
    typeText(w.sms(), u"Через SOCKS"_s);
    QCOMPARE(w.pressAndWait(), QStringList{notice});
    QCOMPARE(m_sim.received().size(), sends);
    const QStringList requests = m_sim.requests();
    QCOMPARE(requests.value(0), handshake);
    if (sends > 0) {
        QVERIFY2(requests.value(1).startsWith(u"/sms/index.php?"_s),
                 qPrintable(requests.join('\n')));
    }
}

QTEST_MAIN(TestSocksProxy)
#include "tst_socks_proxy.moc"
