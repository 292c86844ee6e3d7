/*
 * Follows one address at a time through redirects and page refreshes until it can go no further.
 * Navigate() resets the per-navigation state and queues load(); load() hands the address to the
 * HTTP module, and loadFinished() reads the answer and either ends in comeToRest() or goes through
 * follow() and the single-shot timer back to load(). The hop count, the set of requested addresses
 * and the clock belong to the whole navigation, so they are reset only in Navigate() and not
 * between hops.
 */
#include "HiddenBrowser.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QRegularExpression>
#include <QTimer>

#include "HttpFetch.h"

namespace {

// `asked` tells a missing refresh from one with no delay and no target, since both leave the other
// two fields at their defaults.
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
    // Six digits at most keep toInt() from overflowing, which would yield 0 and turn a very long
    // delay into an immediate one. A fraction is dropped: "0.9" gives 0.
    refresh.delaySeconds = m.captured(1).left(6).toInt();
    QString target = m.captured(2).trimmed();
    if (target.size() >= 2 && (target.front() == u'"' || target.front() == u'\'')) {
        const qsizetype end = target.indexOf(target.front(), 1);
        // Text after the closing quote is ignored: for 'x' the quote is found at 2, so mid(1, 1)
        // gives x. Without a closing quote, -1 takes all the rest.
        target = target.mid(1, end < 0 ? -1 : end - 1);
    }
    refresh.target = target.trimmed();
    return refresh;
}

// The whitespace required before the name keeps "content" from matching inside "data-content". The
// result is empty both for a missing attribute and for an empty one.
QString attribute(const QString& tag, const QString& name) {
    const QRegularExpression attr(
        QStringLiteral(R"re(\s%1\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re")
            .arg(QRegularExpression::escape(name)),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = attr.match(tag);
    if (!m.hasMatch()) {
        return {};
    }
    // One group per quoting style; only the one that took part in the match has a start, even when
    // it captured nothing.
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
    // Latin-1 maps each byte to one character, so a head cut off in the middle of a multi-byte
    // character still converts.
    const QString page = QString::fromLatin1(head);
    for (auto it = metaTag.globalMatch(page); it.hasNext();) {
        const QString tag = it.next().captured(0);
        if (attribute(tag, QStringLiteral("http-equiv"))
                .trimmed()
                .compare(QLatin1String("refresh"), Qt::CaseInsensitive) == 0) {
            // The first refresh tag decides, even if its content does not parse; later ones are
            // not looked at.
            return parseRefresh(attribute(tag, QStringLiteral("content")));
        }
    }
    return {};
}

bool isHtml(const QString& contentType) {
    return contentType.isEmpty() ||
           contentType.contains(QLatin1String("html"), Qt::CaseInsensitive);
}

// The module sits at the same place relative to the program in the build tree as once installed
// (see src/ui/CMakeLists.txt). Without it nothing can be sent, and every navigation fails.
std::unique_ptr<HttpFetch> loadHttpFetch() {
    QLibrary module(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                    QLatin1String(ZANTRO_HTTP_MODULE));
    const auto make = reinterpret_cast<MakeHttpFetch>(module.resolve(ZANTRO_HTTP_FETCH_ENTRY));
    if (!make) {
        qWarning("Cannot load the HTTP module: %s", qPrintable(module.errorString()));
        return nullptr;
    }
    // The QLibrary object going out of scope does not unload the module, so the returned object's
    // code stays mapped.
    return std::unique_ptr<HttpFetch>(make());
}

} // namespace

HiddenBrowser::HiddenBrowser(QWidget* parent) : QWidget(parent) {}

// Defined here because the unique_ptr needs the complete HttpFetch, which the header only
// forward-declares.
HiddenBrowser::~HiddenBrowser() = default;

quint64 HiddenBrowser::Navigate(const QString& address) {
    if (m_fetch) {
        m_fetch->cancel();
    }
    if (m_refresh) {
        m_refresh->stop();
    }
    ++m_navigation;
    m_hops = 0;
    m_requested.clear();
    m_started.start();
    if (!m_refresh) {
        m_refresh = new QTimer(this);
        m_refresh->setSingleShot(true);
        connect(m_refresh, &QTimer::timeout, this, [this] { load(m_pendingRefresh); });
    }
    if (!m_fetch) {
        m_fetch = loadHttpFetch();
    }
    // Deferred so that every report arrives from the event loop, after Navigate() has returned
    // and the caller has noted the navigation's number; posted rather than timed, so that the
    // request starts ahead of the repaint the caller's changes to the window bring.
    m_location = QUrl(QLatin1String("http://") + address, QUrl::StrictMode);
    QMetaObject::invokeMethod(
        this,
        [this, navigation = m_navigation, url = m_location] {
            // After two calls in a row, the first queued load carries number 1 while m_navigation
            // is already 2, so it does nothing.
            if (navigation == m_navigation) {
                load(url);
            }
        },
        Qt::QueuedConnection);
    return m_navigation;
}

// The same encoding as in follow()'s lookup in m_requested; if the two differed, repeats would go
// unnoticed.
QString HiddenBrowser::LocationURL() const {
    return m_location.toString(QUrl::FullyEncoded);
}

int HiddenBrowser::navigationTimeLeft() const {
    return int(qMax<qint64>(0, m_navigationTimeoutMs - m_started.elapsed()));
}

void HiddenBrowser::load(const QUrl& url) {
    m_location = url;
    if (!url.isValid() || !m_fetch) {
        comeToRest(zantro::Reach::NeverLeft);
        return;
    }
    m_requested.insert(LocationURL());
    const HttpLimits limits{m_transferTimeoutMs, navigationTimeLeft(), PeekLimit};
    m_fetch->get(url, limits, [this](const HttpAnswer& answer) { loadFinished(answer); });
    emit CommandStateChange(m_navigation, false, zantro::Reach::Answered);
}

void HiddenBrowser::loadFinished(const HttpAnswer& answer) {
    if (!answer.complete) {
        comeToRest(answer.requestLeft ? zantro::Reach::NoAnswer : zantro::Reach::NeverLeft);
        return;
    }
    const int status = answer.status;
    // A 3xx answer without a Location header falls through to the next check and rests here.
    if (status >= 300 && status < 400 && answer.location) {
        follow(m_location.resolved(QUrl(QString::fromLatin1(*answer.location))), 0);
        return;
    }
    if (status < 200 || status >= 300) {
        comeToRest(zantro::Reach::Answered);
        return;
    }
    Refresh refresh;
    // A Refresh header takes precedence: the page is not searched even if the header's value does
    // not parse.
    if (answer.refresh) {
        refresh = parseRefresh(QString::fromLatin1(*answer.refresh));
    } else if (isHtml(answer.contentType)) {
        refresh = metaRefresh(answer.head);
    }
    if (refresh.asked) {
        follow(m_location.resolved(QUrl(refresh.target)), refresh.delaySeconds);
        return;
    }
    comeToRest(zantro::Reach::Answered);
}

bool HiddenBrowser::mayFollow(const QUrl& from, const QUrl& to) {
    const QString scheme = to.scheme();
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    const bool downgrade =
        from.scheme() == QLatin1String("https") && scheme == QLatin1String("http");
    return to.isValid() && web && !downgrade;
}

// Redirects come here with delay 0 and still pass through the timer. With MaxHops at 20, the
// twentieth hop is taken and the twenty-first rests.
void HiddenBrowser::follow(const QUrl& target, int delaySeconds) {
    // Wherever the navigation is not sent on, it rests at the page that asked, whose answer was
    // whole.
    if (!mayFollow(m_location, target) || ++m_hops > MaxHops ||
        m_requested.contains(target.toString(QUrl::FullyEncoded))) {
        comeToRest(zantro::Reach::Answered);
        return;
    }
    // A page that only refreshes much later is where the navigation rests, as a browser would
    // show it.
    const qint64 delayMs = qint64(delaySeconds) * 1000;
    // With the default limits, a 30-second refresh is followed if more than 30 seconds remain, and
    // a 31-second one is not. Once no time is left, even a delay of 0 rests here.
    if (delayMs > m_transferTimeoutMs || delayMs >= navigationTimeLeft()) {
        comeToRest(zantro::Reach::Answered);
        return;
    }
    m_pendingRefresh = target;
    m_refresh->start(int(delayMs));
}

void HiddenBrowser::comeToRest(zantro::Reach reach) {
    emit CommandStateChange(m_navigation, true, reach);
}
