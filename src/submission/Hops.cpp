#include "Hops.h"

#include <QRegularExpression>

#include <algorithm>
#include <cctype>

#include "Submission.h"

namespace zantro {

namespace {

bool isWeb(const QString& scheme) {
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool isControlOrSpace(char c) {
    return uchar(c) <= 0x20;
}

// Bytes that cannot stand in an address as they are. Escaping them byte by byte keeps them what
// they were. Escapes the answer holds go on as written; a '%' that starts none is escaped itself,
// or QUrl would take every escape for plain text.
bool needsEscape(QByteArrayView text, qsizetype at) {
    const char c = text[at];
    const auto u = uchar(c);
    if (c == '%') {
        return at + 2 >= text.size() || !isxdigit(uchar(text[at + 1])) ||
               !isxdigit(uchar(text[at + 2]));
    }
    return u <= 0x20 || u >= 0x7f || QByteArrayView("\"<>`{}|^").contains(c);
}

QByteArray percentDecoded(QByteArray bytes, int rounds) {
    for (int i = 0; i < rounds; ++i) {
        QByteArray decoded = QByteArray::fromPercentEncoding(bytes);
        if (decoded == bytes) {
            break;
        }
        bytes = std::move(decoded);
    }
    return bytes;
}

// The segments of a path as a lenient server resolves them to a file: escapes undone (twice over,
// as some servers do), backslashes as slashes, empty and "." segments dropped, ".." applied,
// anything from a ';' or a NUL on ignored, trailing dots and spaces dropped (Windows file names),
// letters in lower case.
QList<QByteArray> serverPath(const QByteArray& encodedPath) {
    QByteArray path = percentDecoded(encodedPath, 3);
    path.replace('\\', '/');
    QList<QByteArray> segments;
    for (QByteArray segment : path.split('/')) {
        for (const char end : {';', '\0'}) {
            const qsizetype at = segment.indexOf(end);
            if (at >= 0) {
                segment.truncate(at);
            }
        }
        if (segment == "..") {
            if (!segments.isEmpty()) {
                segments.removeLast();
            }
            continue;
        }
        while (!segment.isEmpty() && (segment.back() == '.' || segment.back() == ' ')) {
            segment.chop(1);
        }
        if (!segment.isEmpty()) {
            segments.append(segment.toLower());
        }
    }
    return segments;
}

QString plainHost(const QUrl& url) {
    QString host = url.host(QUrl::FullyEncoded).toLower();
    while (host.endsWith(QLatin1Char('.'))) {
        host.chop(1);
    }
    return host;
}

// Spaces, '+' and line breaks are what form encodings and gateways trade for one another; leaving
// them out on both sides lets any of those spellings match.
QByteArray comparable(QByteArray text) {
    text.removeIf([](char c) { return c == ' ' || c == '+' || c == '\r' || c == '\n'; });
    return text;
}

QByteArray fieldValue(const QByteArray& query, QByteArrayView name) {
    for (const QByteArray& pair : query.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals >= 0 && QByteArrayView(pair).first(equals) == name) {
            return QByteArray::fromPercentEncoding(pair.mid(equals + 1));
        }
    }
    return {};
}

} // namespace

QUrl hopTarget(const QUrl& base, QByteArrayView raw) {
    QByteArray target = raw.toByteArray();
    while (!target.isEmpty() && isControlOrSpace(target.front())) {
        target.remove(0, 1);
    }
    while (!target.isEmpty() && isControlOrSpace(target.back())) {
        target.chop(1);
    }
    target.removeIf([](char c) { return c == '\t' || c == '\n' || c == '\r'; });

    static const QRegularExpression schemePart(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    const QRegularExpressionMatch scheme = schemePart.match(QString::fromLatin1(target));
    const QString schemeName = scheme.hasMatch() ? scheme.captured(1).toLower() : QString();
    if (schemeName.isEmpty() || isWeb(schemeName)) {
        // Web addresses take a backslash for a slash, up to the query.
        const qsizetype end = target.indexOf('?') >= 0 ? target.indexOf('?') : target.indexOf('#');
        for (qsizetype i = 0; i < (end < 0 ? target.size() : end); ++i) {
            if (target[i] == '\\') {
                target[i] = '/';
            }
        }
    }
    if (isWeb(schemeName)) {
        QByteArray rest = target.mid(scheme.capturedLength(0));
        if (schemeName == base.scheme() && !rest.startsWith("//")) {
            target = rest; // "http:page" from an http page is relative to it
        } else {
            // "https:host/" and "https:///host/" name the host as "https://host/" does.
            while (rest.startsWith('/')) {
                rest.remove(0, 1);
            }
            target = schemeName.toLatin1() + "://" + rest;
        }
    } else if (schemeName.isEmpty() && target.startsWith("//")) {
        while (target.startsWith("///")) {
            target.remove(0, 1);
        }
    }

    QByteArray escaped;
    escaped.reserve(target.size());
    for (qsizetype i = 0; i < target.size(); ++i) {
        const char c = target[i];
        if (needsEscape(target, i)) {
            escaped += '%' + QByteArray::number(uchar(c), 16).toUpper().rightJustified(2, '0');
        } else {
            escaped += c;
        }
    }
    return base.resolved(QUrl::fromEncoded(escaped, QUrl::TolerantMode));
}

QUrl documentBase(const QUrl& page, const std::optional<QByteArray>& baseHref) {
    if (!baseHref) {
        return page;
    }
    QUrl base = hopTarget(page, *baseHref);
    const QString scheme = base.scheme();
    if (!base.isValid() || scheme == QLatin1String("data") ||
        scheme == QLatin1String("javascript")) {
        return page;
    }
    return base;
}

QString wireForm(const QUrl& url) {
    const QString scheme = url.scheme();
    QString host = plainHost(url);
    if (host.contains(QLatin1Char(':'))) {
        host = QLatin1Char('[') + host + QLatin1Char(']');
    }
    int port = url.port();
    if ((scheme == QLatin1String("http") && port == 80) ||
        (scheme == QLatin1String("https") && port == 443)) {
        port = -1;
    }
    QString wire = scheme + QLatin1String("://") + host;
    if (port >= 0) {
        wire += QLatin1Char(':') + QString::number(port);
    }
    const QString path = url.path(QUrl::FullyEncoded);
    wire += path.isEmpty() ? QStringLiteral("/") : path;
    if (url.hasQuery()) {
        wire += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    }
    return wire;
}

Hops::Hops(const QUrl& sendRequest)
    : m_host(plainHost(sendRequest)),
      m_script(serverPath(sendRequest.path(QUrl::FullyEncoded).toLatin1())) {
    QByteArray message =
        fieldValue(sendRequest.query(QUrl::FullyEncoded).toLatin1(), QByteArrayView(MessageField));
    // The padding goes: a gateway may drop it and still send the message.
    while (message.endsWith(' ')) {
        message.chop(1);
    }
    m_message = comparable(message);
    m_requested.insert(wireForm(sendRequest));
}

Hop Hops::judge(const QUrl& from, const QUrl& to) const {
    if (!to.isValid() || !isWeb(to.scheme()) || to.host().isEmpty()) {
        return Hop::Ends;
    }
    const bool downgrade =
        from.scheme() == QLatin1String("https") && to.scheme() == QLatin1String("http");
    if (downgrade || wouldSendAgain(to) || m_taken >= Max || m_requested.contains(wireForm(to))) {
        return Hop::Refused;
    }
    return Hop::Follow;
}

void Hops::take(const QUrl& to) {
    ++m_taken;
    m_requested.insert(wireForm(to));
}

bool Hops::wouldSendAgain(const QUrl& url) const {
    return namesScript(url) || carriesMessage(url);
}

bool Hops::namesScript(const QUrl& url) const {
    if (m_script.isEmpty() || plainHost(url) != m_host) {
        return false;
    }
    const QList<QByteArray> path = serverPath(url.path(QUrl::FullyEncoded).toLatin1());
    // The script itself, or the script with extra path after it, which it runs too.
    if (path.size() >= m_script.size() &&
        std::equal(m_script.begin(), m_script.end(), path.begin())) {
        return true;
    }
    // Its folder, or the folder and the script's name without extension, which a server serves
    // by running its index.
    const QByteArray& name = m_script.last();
    const QByteArray stem = name.left(name.indexOf('.'));
    if (stem != "index" && stem != "default") {
        return false;
    }
    const QList<QByteArray> folder = m_script.first(m_script.size() - 1);
    return path == folder || path == folder + QList<QByteArray>{stem};
}

bool Hops::carriesMessage(const QUrl& url) const {
    if (m_message.isEmpty()) {
        return false;
    }
    QByteArray where = url.path(QUrl::FullyEncoded).toLatin1();
    if (url.hasQuery()) {
        where += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    }
    // Once unescaped, and once more for a gateway that escaped the escapes.
    const QByteArray once = percentDecoded(where, 1);
    return comparable(once).contains(m_message) ||
           comparable(percentDecoded(once, 1)).contains(m_message);
}

} // namespace zantro
