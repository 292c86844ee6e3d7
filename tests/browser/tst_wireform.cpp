#include <QTest>

#include <curl/curl.h>

#include <memory>

#include "Hops.h"
#include "submission/HopSpellings.h"

using namespace zantro;
using namespace Qt::StringLiterals;

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The address curl puts on the wire for `url`, read by curl's own URL API from the very bytes the
// HTTP module gives it, or nothing when curl would refuse it. As to a proxy: no fragment, no user
// info (which goes into a header), no default port. The host then goes by the rule wireForm
// states: a trailing dot names the same server.
std::optional<QString> curlsRequest(const QUrl& url) {
    const std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    // The flags curl itself parses CURLOPT_URL with.
    if (curl_url_set(parsed.get(), CURLUPART_URL, url.toEncoded().constData(),
                     CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    for (const CURLUPart part : {CURLUPART_FRAGMENT, CURLUPART_USER, CURLUPART_PASSWORD}) {
        curl_url_set(parsed.get(), part, nullptr, 0);
    }
    char* host = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
        return std::nullopt;
    }
    QByteArray name(host);
    curl_free(host);
    if (name.endsWith('.')) {
        while (name.endsWith('.')) {
            name.chop(1);
        }
        curl_url_set(parsed.get(), CURLUPART_HOST, name.constData(), 0);
    }
    char* wire = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_URL, &wire, CURLU_NO_DEFAULT_PORT) != CURLUE_OK) {
        return std::nullopt;
    }
    const QString request = QString::fromLatin1(wire);
    curl_free(wire);
    return request;
}

bool isWebAddress(const QUrl& url) {
    return url.isValid() && (url.scheme() == u"http"_s || url.scheme() == u"https"_s) &&
           !url.host().isEmpty();
}

} // namespace

// The rules that judge hops and the gateway's page compare requests by their wire form: it must be
// the request curl makes, or a spelling curl sends as the very same request would pass for another.
class TestWireForm : public QObject {
    Q_OBJECT
private slots:
    void wireFormIsCurlsRequest_data();
    void wireFormIsCurlsRequest();
};

void TestWireForm::wireFormIsCurlsRequest_data() {
    QTest::addColumn<QUrl>("url");
    const QUrl send = hopspellings::sendRequest();
    QTest::newRow("the send request") << send;
    for (const hopspellings::HopSpelling& hop : hopspellings::hopSpellings()) {
        const QUrl from = hop.from.isEmpty() ? send : QUrl(hop.from);
        const QUrl url = hopTarget(from, hop.to);
        if (isWebAddress(url)) {
            QTest::newRow(hop.name) << url;
        }
    }
    const QUrl origin(hopspellings::LoopOrigin);
    for (const QByteArray& again : hopspellings::LoopSpellings) {
        QTest::addRow("again: %s", again.constData()) << hopTarget(origin, again);
    }
    // As the engine reports an address and the confirmation reads it back, without resolving it.
    for (const char* page :
         {"http://www.smsgate.example/sms/index.php?",
          "http://www.smsgate.example/sms/index.php?#x",
          "http://www.smsgate.example/sms/./x/../index.php", "http://www.smsgate.example/sms/.."}) {
        QTest::addRow("read back: %s", page) << QUrl(QString::fromLatin1(page));
    }
}

void TestWireForm::wireFormIsCurlsRequest() {
    QFETCH(QUrl, url);
    const std::optional<QString> curl = curlsRequest(url);
    QVERIFY2(curl, url.toEncoded().constData());
    QCOMPARE(wireForm(url), *curl);
}

QTEST_APPLESS_MAIN(TestWireForm)
#include "tst_wireform.moc"
