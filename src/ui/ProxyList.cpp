/*
 * Chooses the proxy for one URL from a proxy list and a bypass list written in the style of
 * Internet Options. proxyFromLists() first asks bypassed() whether the URL goes direct, then picks
 * one entry and has forCurl() complete and check it. The result has three forms: an empty array
 * for a direct connection, a proxy URL for curl, or nullopt when the chosen entry cannot be used.
 */
#include "ProxyList.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

QStringList entries(const QString& list) {
    static const QRegularExpression separators(QStringLiteral("[;\\s]+"));
    return list.split(separators, Qt::SkipEmptyParts);
}

// One entry as curl wants it, with Internet Options' defaults: port 80, or 1080 for SOCKS.
std::optional<QByteArray> forCurl(QString entry, bool socks) {
    // A bare "proxy:8080" has to get a scheme before parsing, or QUrl would take "proxy" for the
    // scheme.
    if (!entry.contains(QLatin1String("://"))) {
        entry.prepend(socks ? QLatin1String("socks4://") : QLatin1String("http://"));
    }
    QUrl proxy(entry, QUrl::StrictMode);
    const QString scheme = proxy.scheme().toLower();
    if (!proxy.isValid() || proxy.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
         !scheme.startsWith(QLatin1String("socks")))) {
        return std::nullopt;
    }
    if (proxy.port() < 0) {
        proxy.setPort(scheme.startsWith(QLatin1String("socks")) ? 1080 : 80);
    }
    return proxy.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toLatin1();
}

// Host patterns match the whole host name, `*` standing for any run of characters; a pattern may
// also name the scheme ("https://…") and the port (":8080").
bool bypassMatches(QString pattern, const QUrl& url) {
    const qsizetype schemeEnd = pattern.indexOf(QLatin1String("://"));
    if (schemeEnd >= 0) {
        if (pattern.left(schemeEnd).compare(url.scheme(), Qt::CaseInsensitive) != 0) {
            return false;
        }
        pattern = pattern.mid(schemeEnd + 3);
    }
    static const QRegularExpression portAtEnd(QStringLiteral(":(\\d+)$"));
    const QRegularExpressionMatch port = portAtEnd.match(pattern);
    if (port.hasMatch() && !pattern.startsWith(QLatin1Char('['))) {
        if (port.captured(1).toInt() !=
            url.port(url.scheme() == QLatin1String("https") ? 443 : 80)) {
            return false;
        }
        pattern.chop(port.capturedLength());
    }
    QStringList pieces = pattern.split(QLatin1Char('*'));
    for (QString& piece : pieces) {
        // Escaped piece by piece, so that dots stay literal and only the stars become wildcards.
        piece = QRegularExpression::escape(piece);
    }
    const QRegularExpression glob(
        QRegularExpression::anchoredPattern(pieces.join(QLatin1String(".*"))),
        QRegularExpression::CaseInsensitiveOption);
    return glob.match(url.host()).hasMatch();
}

bool bypassed(const QString& bypass, const QUrl& url) {
    const QString host = url.host();
    // Applied after the whole list has been read, so <-loopback> works wherever it stands. It
    // lifts only this implied bypass; a pattern that names a loopback host still matches.
    bool loopback = true; // as every browser there, unless the list says <-loopback>
    for (const QString& pattern : entries(bypass)) {
        if (pattern.compare(QLatin1String("<-loopback>"), Qt::CaseInsensitive) == 0) {
            loopback = false;
        } else if (pattern.compare(QLatin1String("<local>"), Qt::CaseInsensitive) == 0) {
            // Internet Options' "bypass for local addresses": a host name without a dot.
            if (!host.contains(QLatin1Char('.')) && !host.contains(QLatin1Char(':'))) {
                // The colon test keeps out IPv6 addresses, which have no dot either.
                return true;
            }
        } else if (bypassMatches(pattern, url)) {
            return true;
        }
    }
    static const QRegularExpression loopbackAddress(
        QStringLiteral("^(localhost|127\\.\\d+\\.\\d+\\.\\d+|::1)$"),
        QRegularExpression::CaseInsensitiveOption);
    return loopback && loopbackAddress.match(host).hasMatch();
}

} // namespace

std::optional<QByteArray> proxyFromLists(const QString& proxies, const QString& bypass,
                                         const QUrl& url) {
    const QStringList list = entries(proxies);
    if (list.isEmpty() || bypassed(bypass, url)) {
        return QByteArray();
    }
    const QString scheme = url.scheme().toLower();
    // The first entry of each kind wins. Being optional, these tell a missing entry from an empty
    // one: "http=" counts as found, and forCurl() then rejects it for want of a host.
    std::optional<QString> everyScheme;
    std::optional<QString> ownScheme;
    std::optional<QString> socks;
    for (const QString& entry : list) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        if (equals < 0) {
            if (!everyScheme) {
                everyScheme = entry;
            }
            continue;
        }
        const QString key = entry.left(equals).toLower();
        if (key == scheme && !ownScheme) {
            ownScheme = entry.mid(equals + 1);
        } else if (key == QLatin1String("socks") && !socks) {
            socks = entry.mid(equals + 1);
        }
    }
    if (ownScheme) {
        return forCurl(*ownScheme, false);
    }
    if (everyScheme) {
        return forCurl(*everyScheme, false);
    }
    if (socks) {
        return forCurl(*socks, true);
    }
    // A list for other schemes only: this one goes direct, as it does in a browser there.
    return QByteArray();
}
