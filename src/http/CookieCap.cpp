#include "CookieCap.h"

#include <QDateTime>

#include <algorithm>
#include <vector>

namespace {

struct Cookie {
    QByteArray key;     // domain, path and name: what makes it one cookie
    QByteArray domain;  // the host or domain it is kept for
    qint64 expires = 0; // seconds since the epoch; 0: when the session ends
    qsizetype index = 0;
};

// Fields: domain, whether subdomains get it, path, secure, expiry, name, value. An HttpOnly
// cookie's domain carries a prefix.
Cookie parse(const QByteArray& line, qsizetype index) {
    const QList<QByteArray> fields = line.split('\t');
    Cookie cookie;
    cookie.index = index;
    QByteArray domain = fields.value(0);
    if (domain.startsWith("#HttpOnly_")) {
        domain.remove(0, 10);
    }
    while (domain.startsWith('.')) {
        domain.remove(0, 1);
    }
    cookie.domain = domain.toLower();
    cookie.key = cookie.domain + '\t' + fields.value(2) + '\t' + fields.value(5);
    cookie.expires = fields.value(4).toLongLong();
    return cookie;
}

} // namespace

std::optional<QList<QByteArray>> CookieCap::kept(const QList<QByteArray>& jar) {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    std::vector<Cookie> cookies;
    cookies.reserve(size_t(jar.size()));
    QHash<QByteArray, quint64> firstSeen;
    for (qsizetype i = 0; i < jar.size(); ++i) {
        Cookie cookie = parse(jar[i], i);
        if (cookie.expires > 0 && cookie.expires < now) {
            continue; // gone for every request; curl drops it when it next looks
        }
        const auto known = m_firstSeen.constFind(cookie.key);
        firstSeen.insert(cookie.key, known != m_firstSeen.cend() ? *known : ++m_seen);
        cookies.push_back(std::move(cookie));
    }
    // Cookies no longer in the jar (expired, replaced, dropped) are forgotten with it.
    m_firstSeen = std::move(firstSeen);

    // Newest first: a domain's first PerDomain and the jar's first Total stay.
    std::stable_sort(cookies.begin(), cookies.end(), [&](const Cookie& a, const Cookie& b) {
        return m_firstSeen.value(a.key) > m_firstSeen.value(b.key);
    });
    QHash<QByteArray, qsizetype> perDomain;
    std::vector<bool> byIndex(size_t(jar.size()), false);
    qsizetype total = 0;
    for (const Cookie& cookie : cookies) {
        qsizetype& inDomain = perDomain[cookie.domain];
        if (inDomain < PerDomain && total < Total) {
            ++inDomain;
            ++total;
            byIndex[size_t(cookie.index)] = true;
        }
    }
    if (total == qsizetype(cookies.size())) {
        return std::nullopt;
    }
    QList<QByteArray> stay;
    stay.reserve(total);
    for (qsizetype i = 0; i < jar.size(); ++i) {
        if (byIndex[size_t(i)]) {
            stay.append(jar[i]);
        }
    }
    return stay;
}
