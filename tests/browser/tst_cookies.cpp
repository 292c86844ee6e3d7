#include <QDateTime>
#include <QTest>

#include "CookieCap.h"

using namespace Qt::StringLiterals;

namespace {

// One cookie as curl lists it: domain, subdomains too, path, secure, expiry, name, value.
QByteArray cookie(const QByteArray& domain, const QByteArray& name, const QByteArray& path = "/") {
    const bool subdomains = domain.startsWith('.');
    return domain + '\t' + (subdomains ? "TRUE" : "FALSE") + '\t' + path + "\tFALSE\t0\t" + name +
           "\tvalue";
}

QList<QByteArray> named(const QByteArray& domain, const QByteArray& prefix, int from, int to) {
    QList<QByteArray> cookies;
    for (int i = from; i < to; ++i) {
        cookies.append(cookie(domain, prefix + QByteArray::number(i)));
    }
    return cookies;
}

} // namespace

// The jar keeps at most 180 cookies a domain and 3000 in all, the newest, as browsers do.
class TestCookies : public QObject {
    Q_OBJECT
private slots:
    void aJarWithinBoundsIsLeftAlone();
    void theOldestOfADomainGo();
    void theOldestOfAllGo();
    void aCookieSetAgainKeepsItsAge();
    void forgottenCookiesAreForgotten();
    void expiredCookiesCountForNothing();
};

void TestCookies::aJarWithinBoundsIsLeftAlone() {
    CookieCap cap;
    QList<QByteArray> jar = named("smsgate.example", "a", 0, 180);
    jar += named("www.smsgate.example", "b", 0, 180);
    QVERIFY(!cap.kept(jar));
}

void TestCookies::theOldestOfADomainGo() {
    CookieCap cap;
    // The first answer's 150, then 100 more: the domain keeps the 180 newest.
    QList<QByteArray> jar = named("smsgate.example", "z", 0, 150);
    QVERIFY(!cap.kept(jar));
    jar += named("smsgate.example", "z", 150, 250);
    // Another host's count apart.
    jar += named("www.smsgate.example", "w", 0, 10);
    const auto kept = cap.kept(jar);
    QVERIFY(kept);
    QCOMPARE(kept->size(), 190);
    QCOMPARE(kept->mid(0, 180), named("smsgate.example", "z", 70, 250));
    QCOMPARE(kept->mid(180), named("www.smsgate.example", "w", 0, 10));
}

void TestCookies::theOldestOfAllGo() {
    CookieCap cap;
    QList<QByteArray> jar;
    // 20 domains of 160 each, one after another: 3200, of which the oldest 200 go.
    for (int d = 0; d < 20; ++d) {
        jar += named("host" + QByteArray::number(d) + ".example", "c", 0, 160);
        QVERIFY(d < 18 ? !cap.kept(jar) : true);
    }
    const auto kept = cap.kept(jar);
    QVERIFY(kept);
    QCOMPARE(kept->size(), CookieCap::Total);
    QCOMPARE(kept->first(), cookie("host1.example", "c40"));
    QCOMPARE(kept->last(), cookie("host19.example", "c159"));
}

void TestCookies::aCookieSetAgainKeepsItsAge() {
    CookieCap cap;
    QList<QByteArray> jar = named("#HttpOnly_.smsgate.example", "z", 0, 180);
    QVERIFY(!cap.kept(jar));
    // The gateway sets its oldest cookie again, with a new value, then one new cookie: the one to
    // go is still the oldest, not the newest.
    jar[0] = cookie("#HttpOnly_.smsgate.example", "z0").replace("value", "again");
    jar += cookie(".SMSGATE.example", "new");
    const auto kept = cap.kept(jar);
    QVERIFY(kept);
    QCOMPARE(kept->size(), 180);
    QVERIFY(!kept->contains(jar[0]));
    QCOMPARE(kept->last(), cookie(".SMSGATE.example", "new"));
}

void TestCookies::forgottenCookiesAreForgotten() {
    CookieCap cap;
    QVERIFY(!cap.kept(named("smsgate.example", "z", 0, 100)));
    // They expired meanwhile; cookies of the same name set later are new ones.
    QVERIFY(!cap.kept({}));
    QList<QByteArray> jar = named("smsgate.example", "y", 0, 100);
    QVERIFY(!cap.kept(jar));
    jar += named("smsgate.example", "z", 0, 100);
    const auto kept = cap.kept(jar);
    QVERIFY(kept);
    QCOMPARE(*kept, named("smsgate.example", "y", 20, 100) + named("smsgate.example", "z", 0, 100));
}

void TestCookies::expiredCookiesCountForNothing() {
    CookieCap cap;
    // The cap's own evictions, set again as expired, stay listed until curl next looks; a cookie
    // that expires in a year is alive.
    auto expiring = [](const QByteArray& name, const QByteArray& when) {
        return cookie("smsgate.example", name).replace("\t0\t", '\t' + when + '\t');
    };
    const QByteArray nextYear =
        QByteArray::number(QDateTime::currentSecsSinceEpoch() + 365 * 86400);
    QList<QByteArray> jar = named("smsgate.example", "z", 0, 179);
    jar += expiring("gone", "1");
    jar += expiring("later", nextYear);
    QVERIFY(!cap.kept(jar));
    jar += cookie("smsgate.example", "new");
    const auto kept = cap.kept(jar);
    QVERIFY(kept);
    QCOMPARE(kept->size(), 180);
    QVERIFY(!kept->contains(expiring("gone", "1")));
    QCOMPARE(kept->first(), cookie("smsgate.example", "z1"));
    QCOMPARE(kept->mid(178), (QList<QByteArray>{expiring("later", nextYear), jar.last()}));
}

QTEST_APPLESS_MAIN(TestCookies)
#include "tst_cookies.moc"
