#include "HiddenBrowser.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

namespace {

struct Refresh {
    bool asked = false;
    int delaySeconds = 0;
    QString target; // empty: the page itself
};

// "5; url=http://x/", "0;URL='x'", "3": the value of a Refresh header or of a meta refresh.
Refresh parseRefresh(const QString& value) {
    static const QRegularExpression form(
        QStringLiteral(R"re(^\s*(\d+)(?:\.\d*)?\s*(?:[;,]\s*(?:url\s*=\s*)?(.*))?$)re"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    Refresh refresh;
    const QRegularExpressionMatch m = form.match(value);
    if (!m.hasMatch()) {
        return refresh;
    }
    refresh.asked = true;
    refresh.delaySeconds = m.captured(1).left(6).toInt();
    QString target = m.captured(2).trimmed();
    if (target.size() >= 2 && (target.front() == u'"' || target.front() == u'\'')) {
        const qsizetype end = target.indexOf(target.front(), 1);
        target = target.mid(1, end < 0 ? -1 : end - 1);
    }
    refresh.target = target.trimmed();
    return refresh;
}

QString attribute(const QString& tag, const QString& name) {
    const QRegularExpression attr(
        QStringLiteral(R"re(\s%1\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re")
            .arg(QRegularExpression::escape(name)),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = attr.match(tag);
    if (!m.hasMatch()) {
        return {};
    }
    for (int i = 1; i <= 3; ++i) {
        if (m.capturedStart(i) >= 0) {
            return m.captured(i);
        }
    }
    return {};
}

Refresh metaRefresh(const QByteArray& head) {
    static const QRegularExpression metaTag(QStringLiteral(R"re(<meta\s[^>]*>)re"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QString page = QString::fromLatin1(head);
    for (auto it = metaTag.globalMatch(page); it.hasNext();) {
        const QString tag = it.next().captured(0);
        if (attribute(tag, QStringLiteral("http-equiv")).trimmed().compare(
                QLatin1String("refresh"), Qt::CaseInsensitive) == 0) {
            return parseRefresh(attribute(tag, QStringLiteral("content")));
        }
    }
    return {};
}

bool isHtml(const QNetworkReply& reply) {
    const QString type = reply.header(QNetworkRequest::ContentTypeHeader).toString();
    return type.isEmpty() || type.contains(QLatin1String("html"), Qt::CaseInsensitive);
}

} // namespace

HiddenBrowser::HiddenBrowser(QWidget* parent) : QWidget(parent) {}

HiddenBrowser::~HiddenBrowser() { dropReply(); }

quint64 HiddenBrowser::Navigate(const QString& address) {
    dropReply();
    if (m_refresh) {
        m_refresh->stop();
    }
    ++m_navigation;
    m_hops = 0;
    if (!m_network) {
        // Like a browser, honour the system's proxy settings (http_proxy and friends here).
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        m_network = new QNetworkAccessManager(this);
        m_refresh = new QTimer(this);
        m_refresh->setSingleShot(true);
        connect(m_refresh, &QTimer::timeout, this, [this] { load(m_pendingRefresh); });
    }
    // Deferred so that every report arrives from the event loop, after Navigate() has returned
    // and the caller has noted the navigation's number.
    m_location = QUrl(QLatin1String("http://") + address, QUrl::StrictMode);
    m_pendingRefresh = m_location;
    m_refresh->start(0);
    return m_navigation;
}

QString HiddenBrowser::LocationURL() const { return m_location.toString(QUrl::FullyEncoded); }

void HiddenBrowser::load(const QUrl& url) {
    m_location = url;
    m_head.clear();
    if (!url.isValid()) {
        comeToRest(true);
        return;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(m_transferTimeoutMs);
    m_reply = m_network->get(request);
    // Keeps Qt from buffering a huge page while we read and drop it.
    m_reply->setReadBufferSize(PeekLimit);
    connect(m_reply, &QNetworkReply::readyRead, this, &HiddenBrowser::readAvailable);
    connect(m_reply, &QNetworkReply::finished, this, &HiddenBrowser::loadFinished);
    emit CommandStateChange(m_navigation, false, false);
}

void HiddenBrowser::readAvailable() {
    char scratch[16 * 1024];
    while (m_reply && m_reply->bytesAvailable() > 0) {
        const qint64 n = m_reply->read(scratch, sizeof scratch);
        if (n <= 0) {
            break;
        }
        const qsizetype room = PeekLimit - m_head.size();
        if (room > 0) {
            m_head.append(scratch, qMin<qsizetype>(room, n));
        }
    }
}

void HiddenBrowser::loadFinished() {
    readAvailable();
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    if (!reply) {
        return;
    }
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        comeToRest(true);
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400 && reply->hasRawHeader("Location")) {
        follow(m_location.resolved(QUrl(QString::fromLatin1(reply->rawHeader("Location")))), 0);
        return;
    }
    if (status < 200 || status >= 300) {
        comeToRest(true);
        return;
    }
    Refresh refresh;
    if (reply->hasRawHeader("Refresh")) {
        refresh = parseRefresh(QString::fromLatin1(reply->rawHeader("Refresh")));
    } else if (isHtml(*reply)) {
        refresh = metaRefresh(m_head);
    }
    m_head.clear();
    if (refresh.asked) {
        follow(m_location.resolved(QUrl(refresh.target)), refresh.delaySeconds);
        return;
    }
    comeToRest(false);
}

bool HiddenBrowser::mayFollow(const QUrl& from, const QUrl& to) {
    const QString scheme = to.scheme();
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    const bool downgrade =
        from.scheme() == QLatin1String("https") && scheme == QLatin1String("http");
    return to.isValid() && web && !downgrade;
}

void HiddenBrowser::follow(const QUrl& target, int delaySeconds) {
    if (!mayFollow(m_location, target) || ++m_hops > MaxHops) {
        comeToRest(true);
        return;
    }
    if (delaySeconds * 1000 > m_transferTimeoutMs) {
        // A page that only refreshes much later is where the navigation rests, as a browser
        // would show it.
        comeToRest(false);
        return;
    }
    m_pendingRefresh = target;
    m_refresh->start(delaySeconds * 1000);
}

void HiddenBrowser::comeToRest(bool failed) {
    emit CommandStateChange(m_navigation, true, failed);
}

void HiddenBrowser::dropReply() {
    if (QNetworkReply* reply = m_reply) {
        m_reply = nullptr;
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
}
