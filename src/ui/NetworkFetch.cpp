// The module behind HttpFetch: the only code that links QtNetwork.

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include "HttpFetch.h"

namespace {

// Runs one GET at a time; a null m_reply means that none is under way. A request ends either in
// finish(), which calls its callback once, or in cancel(), which drops it without a call.
class NetworkFetch final : public HttpFetch {
public:
    NetworkFetch() {
        // Like a browser, honour the system's proxy settings (http_proxy and friends here).
        QNetworkProxyFactory::setUseSystemConfiguration(true);
    }
    ~NetworkFetch() override { cancel(); }

    void get(const QUrl& url, int timeoutMs, qsizetype peekLimit, Done done) override {
        cancel();
        QNetworkRequest request(url);
        // A redirect is not followed but ends the request like any answer, and finish() passes its
        // Location on for the caller to decide.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::AlwaysNetwork);
        request.setTransferTimeout(timeoutMs);
        m_reply = m_network.get(request);
        // Keeps Qt from buffering a huge page while we read and drop it.
        m_reply->setReadBufferSize(peekLimit);
        m_head.clear();
        m_peekLimit = peekLimit;
        m_done = std::move(done);
        QObject::connect(m_reply, &QNetworkReply::readyRead, &m_network, [this] { read(); });
        QObject::connect(m_reply, &QNetworkReply::finished, &m_network, [this] { finish(); });
    }

    void cancel() override {
        // The order matters: abort() emits finished() at once, so the member is cleared and the
        // signals are cut first. Otherwise finish() would report a cancelled request to its
        // callback.
        if (QNetworkReply* reply = m_reply) {
            m_reply = nullptr;
            QObject::disconnect(reply, nullptr, &m_network, nullptr);
            reply->abort();
            reply->deleteLater();
        }
    }

private:
    void read() {
        char scratch[16 * 1024];
        while (m_reply && m_reply->bytesAvailable() > 0) {
            const qint64 n = m_reply->read(scratch, sizeof scratch);
            if (n <= 0) {
                break;
            }
            // Bytes past the limit are still read, only not kept, since a full read buffer would
            // stall the transfer and finished() would not come. With a limit of 20000 and full
            // chunks, 16384 bytes are kept from the first and 3616 from the second.
            const qsizetype room = m_peekLimit - m_head.size();
            if (room > 0) {
                m_head.append(scratch, qMin<qsizetype>(room, n));
            }
        }
    }

    void finish() {
        // Collects what arrived since the last readyRead; it has to come before m_reply is
        // cleared, as read() works through that member.
        read();
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        if (!reply) {
            return;
        }
        // Deferred because this runs inside the reply's own signal; the reply stays usable for the
        // lines below.
        reply->deleteLater();
        HttpAnswer answer;
        answer.failed = reply->error() != QNetworkReply::NoError;
        // Without an HTTP response, as when the connection fails, the attribute is empty and the
        // status becomes 0.
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->hasRawHeader("Location")) {
            answer.location = reply->rawHeader("Location");
        }
        if (reply->hasRawHeader("Refresh")) {
            answer.refresh = reply->rawHeader("Refresh");
        }
        answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
        answer.head = std::exchange(m_head, {});
        // Taken out first: whatever runs from here may start the next GET.
        const Done done = std::exchange(m_done, {});
        done(answer);
    }

    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_head;
    qsizetype m_peekLimit = 0;
    Done m_done;
};

} // namespace

// C linkage keeps the exported name unmangled, so it can be looked up by that name. The caller
// owns the object returned.
extern "C" Q_DECL_EXPORT HttpFetch* zantroMakeHttpFetch() {
    return new NetworkFetch;
}
