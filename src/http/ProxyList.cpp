#include "ProxyList.h"

#include <QStringList>

#include <algorithm>
#include <utility>

// No regular expressions here: this runs on the lookup's own thread, where a match would leave
// Qt a thread-local JIT stack whose destructor MinGW's runtime runs after freeing its storage, as
// the thread ends.

namespace {

QStringList entries(const QString& list) {
    QStringList found;
    QString entry;
    for (const QChar c : list) {
        if (c == QLatin1Char(';') || c.isSpace()) {
            if (!entry.isEmpty()) {
                found.append(std::exchange(entry, QString()));
            }
        } else {
            entry.append(c);
        }
    }
    if (!entry.isEmpty()) {
        found.append(entry);
    }
    return found;
}

bool allDigits(QStringView text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
}

// `*` stands for any run of characters; the rest is compared as it is, case folded.
bool globMatches(QStringView pattern, QStringView text) {
    qsizetype p = 0;
    qsizetype t = 0;
    qsizetype star = -1; // the last `*` seen, and where in the text its run ends for now
    qsizetype resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p].toCaseFolded() == text[t].toCaseFolded()) {
            ++p;
            ++t;
        } else if (star >= 0) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
        ++p;
    }
    return p == pattern.size();
}

bool isLoopback(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
        host == QLatin1String("::1")) {
        return true;
    }
    const QStringList parts = host.split(QLatin1Char('.'));
    return parts.size() == 4 && parts.front() == QLatin1String("127") &&
           std::all_of(parts.begin(), parts.end(),
                       [](const QString& part) { return allDigits(part); });
}

// One entry as curl wants it, with Internet Options' defaults: port 80, or 1080 for SOCKS.
std::optional<QByteArray> forCurl(QString entry, bool socks) {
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
    const qsizetype colon = pattern.lastIndexOf(QLatin1Char(':'));
    const QStringView port = QStringView(pattern).mid(colon + 1);
    if (colon >= 0 && allDigits(port) && !pattern.startsWith(QLatin1Char('['))) {
        if (port.toInt() != url.port(url.scheme() == QLatin1String("https") ? 443 : 80)) {
            return false;
        }
        pattern.truncate(colon);
    }
    return globMatches(pattern, url.host());
}

bool bypassed(const QString& bypass, const QUrl& url) {
    const QString host = url.host();
    bool loopback = true; // as every browser there, unless the list says <-loopback>
    for (const QString& pattern : entries(bypass)) {
        if (pattern.compare(QLatin1String("<-loopback>"), Qt::CaseInsensitive) == 0) {
            loopback = false;
        } else if (pattern.compare(QLatin1String("<local>"), Qt::CaseInsensitive) == 0) {
            // Internet Options' "bypass for local addresses": a host name without a dot.
            if (!host.contains(QLatin1Char('.')) && !host.contains(QLatin1Char(':'))) {
                return true;
            }
        } else if (bypassMatches(pattern, url)) {
            return true;
        }
    }
    return loopback && isLoopback(host);
}

} // namespace

std::optional<QByteArray> proxyFromLists(const QString& proxies, const QString& bypass,
                                         const QUrl& url) {
    const QStringList list = entries(proxies);
    if (list.isEmpty() || bypassed(bypass, url)) {
        return QByteArray();
    }
    const QString scheme = url.scheme().toLower();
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

std::optional<QByteArray> proxyFromScript(const std::vector<ScriptEntry>& answer) {
    for (const ScriptEntry& entry : answer) {
        const QString address = entry.host + QLatin1Char(':') + QString::number(entry.port);
        switch (entry.kind) {
        case ScriptEntry::Kind::Direct:
            return QByteArray();
        case ScriptEntry::Kind::Http:
            return forCurl(address, false);
        case ScriptEntry::Kind::Https:
            return forCurl(QLatin1String("https://") + address, false);
        case ScriptEntry::Kind::Socks:
            return forCurl(address, true);
        case ScriptEntry::Kind::Other:
            break;
        }
    }
    return std::nullopt;
}
