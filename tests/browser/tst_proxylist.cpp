/*
 * Checks how proxy settings become the one proxy address handed to curl, from a fixed or
 * per-scheme list with its bypass entries and from a script's parsed answer. Qt Test runs each
 * function ending in _data first, then the slot of the same name once for every row it added. Both
 * lookups return an optional: empty bytes mean a direct connection, no value means the send must
 * fail. The tests fold these into one string column, with Unusable standing for the missing value.
 */
#include <QTest>

#include "ProxyList.h"

using namespace Qt::StringLiterals;

namespace {
// Stands for "no proxy curl can use": the send fails rather than go out some other way.
const QString Unusable = u"<unusable>"_s;
} // namespace

class TestProxyList : public QObject {
    Q_OBJECT

private slots:
    void proxyForAddress_data();
    void proxyForAddress();
    void proxyForScriptAnswer_data();
    void proxyForScriptAnswer();
};

void TestProxyList::proxyForAddress_data() {
    QTest::addColumn<QString>("proxies");
    QTest::addColumn<QString>("bypass");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected"); // "" for no proxy

    // No port is written here, so rows that match on a port rely on http's default, 80.
    const QString gate = u"http://smsgate.example/sms/index.php?tel=1"_s;
    const QString secure = u"https://www.smsgate.example/sms/index.php"_s;
    // The values must be streamed in the order of the addColumn calls. All four are QString, so
    // Qt's type check would not catch two swapped ones.
    auto row = [](const char* name, const QString& proxies, const QString& bypass,
                  const QString& url, const QString& expected) {
        QTest::newRow(name) << proxies << bypass << url << expected;
    };

    row("no proxy set", u""_s, u""_s, gate, u""_s);
    row("fixed proxy", u"proxy.lan:3128"_s, u""_s, gate, u"http://proxy.lan:3128"_s);
    row("fixed proxy for https too", u"proxy.lan:3128"_s, u""_s, secure,
        u"http://proxy.lan:3128"_s);
    row("fixed proxy with its scheme", u"http://proxy.lan:3128"_s, u""_s, gate,
        u"http://proxy.lan:3128"_s);
    row("fixed proxy without a port", u"proxy.lan"_s, u""_s, gate, u"http://proxy.lan:80"_s);
    row("per scheme, http", u"http=a.lan:1;https=b.lan:2"_s, u""_s, gate, u"http://a.lan:1"_s);
    row("per scheme, https", u"http=a.lan:1;https=b.lan:2"_s, u""_s, secure, u"http://b.lan:2"_s);
    row("per scheme, names in capitals", u"HTTP=a.lan:1"_s, u""_s, gate, u"http://a.lan:1"_s);
    // Listed in reverse, so the entry has to be found by its scheme name, not by its position.
    row("per scheme, spaces between", u"https=b.lan:2 http=a.lan:1"_s, u""_s, gate,
        u"http://a.lan:1"_s);
    // A list that leaves out the address's scheme means direct; another scheme's proxy is not
    // borrowed.
    row("per scheme, none for this one", u"https=b.lan:2;ftp=c.lan:3"_s, u""_s, gate, u""_s);
    row("per scheme, SOCKS for the rest", u"https=b.lan:2;socks=s.lan:9"_s, u""_s, gate,
        u"socks4://s.lan:9"_s);
    row("per scheme, own scheme before SOCKS", u"socks=s.lan:9;http=a.lan:1"_s, u""_s, gate,
        u"http://a.lan:1"_s);
    row("SOCKS without a port", u"socks=s.lan"_s, u""_s, gate, u"socks4://s.lan:1080"_s);
    row("bypass names the host", u"p.lan:1"_s, u"smsgate.example"_s, gate, u""_s);
    row("bypass in other letter case", u"p.lan:1"_s, u"SMSGate.Example"_s, gate, u""_s);
    row("bypass by wildcard", u"p.lan:1"_s, u"*.example"_s, secure, u""_s);
    row("bypass by wildcard in the middle", u"p.lan:1"_s, u"sms*.example"_s, gate, u""_s);
    row("bypass by two wildcards", u"p.lan:1"_s, u"s*g*.EXAMPLE"_s, gate, u""_s);
    row("bypass by a wildcard alone", u"p.lan:1"_s, u"*"_s, gate, u""_s);
    // Both patterns fail on one end: the host ends in "te.example", not "ge.example", and it
    // starts with "smsgate.ex" but does not end in "e.org".
    row("bypass by a wildcard, near miss", u"p.lan:1"_s, u"*ge.example;smsgate.ex*e.org"_s, gate,
        u"http://p.lan:1"_s);
    row("bypass among others", u"p.lan:1"_s, u"10.*; *.test ;smsgate.example"_s, gate, u""_s);
    // A bypass entry without a wildcard must equal the whole host; being the tail of
    // "smsgate.example" is not enough.
    row("bypass of a longer name only", u"p.lan:1"_s, u"gate.example"_s, gate, u"http://p.lan:1"_s);
    row("bypass of other hosts", u"p.lan:1"_s, u"*.test;intranet"_s, gate, u"http://p.lan:1"_s);
    row("bypass for another scheme", u"p.lan:1"_s, u"https://smsgate.example"_s, gate,
        u"http://p.lan:1"_s);
    row("bypass for this scheme", u"p.lan:1"_s, u"http://smsgate.example"_s, gate, u""_s);
    row("bypass for this port", u"p.lan:1"_s, u"smsgate.example:80"_s, gate, u""_s);
    row("bypass for another port", u"p.lan:1"_s, u"smsgate.example:8080"_s, gate,
        u"http://p.lan:1"_s);
    row("<local> and a plain host name", u"p.lan:1"_s, u"<local>"_s, u"http://intranet/x"_s, u""_s);
    row("<local> and a dotted name", u"p.lan:1"_s, u"<local>"_s, gate, u"http://p.lan:1"_s);
    row("loopback goes direct", u"p.lan:1"_s, u""_s, u"http://127.0.0.1:8080/"_s, u""_s);
    row("a name that starts as loopback", u"p.lan:1"_s, u""_s, u"http://127.0.0.1.example/"_s,
        u"http://p.lan:1"_s);
    row("localhost goes direct", u"p.lan:1"_s, u""_s, u"http://localhost/"_s, u""_s);
    // Loopback hosts skip the proxy even with an empty bypass list; this entry takes that
    // exemption away.
    row("<-loopback> sends loopback through", u"p.lan:1"_s, u"<-loopback>"_s,
        u"http://127.0.0.1:8080/"_s, u"http://p.lan:1"_s);
    row("a proxy curl cannot speak", u"ftp://p.lan:1"_s, u""_s, gate, Unusable);
    // A broken proxy setting must give no value, since empty bytes would send the message direct.
    row("a proxy without a host", u"http=:3128"_s, u""_s, gate, Unusable);
}

void TestProxyList::proxyForAddress() {
    QFETCH(QString, proxies);
    QFETCH(QString, bypass);
    QFETCH(QString, url);
    QFETCH(QString, expected);

    const std::optional<QByteArray> got =
        proxyFromLists(proxies, bypass, QUrl(url, QUrl::StrictMode));
    QCOMPARE(got ? QString::fromLatin1(*got) : Unusable, expected);
}

void TestProxyList::proxyForScriptAnswer_data() {
    // A script's answer, written as the script writes it, one entry after another.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("expected"); // "" for no proxy

    QTest::newRow("PROXY") << u"PROXY p.lan:3128"_s << u"http://p.lan:3128"_s;
    QTest::newRow("HTTPS") << u"HTTPS p.lan:443"_s << u"https://p.lan:443"_s;
    QTest::newRow("SOCKS") << u"SOCKS s.lan:1080"_s << u"socks4://s.lan:1080"_s;
    QTest::newRow("DIRECT") << u"DIRECT"_s << u""_s;
    QTest::newRow("SOCKS before DIRECT") << u"SOCKS s.lan:9; DIRECT"_s << u"socks4://s.lan:9"_s;
    QTest::newRow("DIRECT before PROXY") << u"DIRECT; PROXY p.lan:1"_s << u""_s;
    // An entry of an unsupported kind is passed over and the next one decides.
    QTest::newRow("a kind curl cannot speak, then SOCKS")
        << u"FTP f.lan:21; SOCKS s.lan:9"_s << u"socks4://s.lan:9"_s;
    QTest::newRow("only kinds curl cannot speak") << u"FTP f.lan:21"_s << Unusable;
    QTest::newRow("no entry at all") << u""_s << Unusable;
    // Unlike an unsupported kind, a supported one with no host ends the search, so the DIRECT
    // after it is not used.
    QTest::newRow("a proxy without a host") << u"PROXY :3128; DIRECT"_s << Unusable;
}

void TestProxyList::proxyForScriptAnswer() {
    QFETCH(QString, answer);
    QFETCH(QString, expected);

    std::vector<ScriptEntry> entries;
    for (const QString& item : answer.split(u';', Qt::SkipEmptyParts)) {
        // Skipping empty parts drops the space after a semicolon: " DIRECT" gives "DIRECT" as word
        // 0, not "".
        const QStringList words = item.split(u' ', Qt::SkipEmptyParts);
        const QString kind = words.value(0);
        ScriptEntry entry;
        // Unknown words are kept as Other, so that proxyFromScript itself has to deal with them.
        entry.kind = kind == u"DIRECT"_s  ? ScriptEntry::Kind::Direct
                     : kind == u"PROXY"_s ? ScriptEntry::Kind::Http
                     : kind == u"HTTPS"_s ? ScriptEntry::Kind::Https
                     : kind == u"SOCKS"_s ? ScriptEntry::Kind::Socks
                                          : ScriptEntry::Kind::Other;
        // "p.lan:3128" splits into host "p.lan" and port 3128, ":3128" into an empty host. DIRECT
        // has no second word, so value(1) is empty and the port becomes 0.
        entry.host = words.value(1).section(u':', 0, 0);
        entry.port = words.value(1).section(u':', 1).toInt();
        entries.push_back(entry);
    }
    const std::optional<QByteArray> got = proxyFromScript(entries);
    QCOMPARE(got ? QString::fromLatin1(*got) : Unusable, expected);
}

QTEST_APPLESS_MAIN(TestProxyList)
#include "tst_proxylist.moc"
