#include "Hops.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cctype>

#include "CodePage1251.h"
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
// them out on both sides lets any of those spellings match, and folding case lets a gateway that
// changed the letters' case match too.
QString comparable(QString text) {
    text.removeIf([](QChar c) { return c == u' ' || c == u'+' || c == u'\r' || c == u'\n'; });
    return text.toCaseFolded();
}

// The two ways the bytes of an address are read as text: the gateway's code page, and UTF-8, which
// a page or a server may have turned the text into.
enum class Reading { Windows1251, Utf8 };

QString decoded(QByteArrayView bytes, Reading reading) {
    if (reading == Reading::Utf8) {
        return QString::fromUtf8(bytes);
    }
    // Byte by byte, so that a byte the code page leaves undefined spoils only itself.
    static const std::array<QChar, 256> table = [] {
        std::array<QChar, 256> characters{};
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            const std::optional<QString> one = cp1251::decode(QByteArrayView(&byte, 1));
            characters[size_t(b)] =
                one && one->size() == 1 ? one->front() : QChar::ReplacementCharacter;
        }
        return characters;
    }();
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        text += table[uchar(byte)];
    }
    return text;
}

// Every run of percent-escapes undone, its bytes read as `reading` says.
QString withEscapesUndone(QStringView text, Reading reading) {
    const auto hexAt = [&](qsizetype i) {
        return i < text.size() && text[i].unicode() < 0x80 && isxdigit(text[i].unicode());
    };
    QString out;
    out.reserve(text.size());
    QByteArray run;
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] == u'%' && hexAt(i + 1) && hexAt(i + 2)) {
            run += char(text.mid(i + 1, 2).toUInt(nullptr, 16));
            i += 3;
            continue;
        }
        if (!run.isEmpty()) {
            out += decoded(run, reading);
            run.clear();
        }
        out += text[i++];
    }
    out += decoded(run, reading);
    return out;
}

// Character references undone as an HTML page's are: a gateway that writes the text into a page
// that leads on may leave them in the address.
QString withReferencesUndone(const QString& text) {
    static const QRegularExpression reference(QStringLiteral(
        R"re(&(?:#([0-9]{1,7});?|#[xX]([0-9A-Fa-f]{1,6});?|(amp|lt|gt|quot|apos);))re"));
    if (!text.contains(u'&')) {
        return text;
    }
    QString out;
    qsizetype done = 0;
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(done, m.capturedStart() - done);
        done = m.capturedEnd();
        char32_t code = 0;
        if (m.capturedLength(1) > 0) {
            code = m.captured(1).toUInt();
        } else if (m.capturedLength(2) > 0) {
            code = m.captured(2).toUInt(nullptr, 16);
        } else {
            static const QHash<QString, char32_t> named{{QStringLiteral("amp"), U'&'},
                                                        {QStringLiteral("lt"), U'<'},
                                                        {QStringLiteral("gt"), U'>'},
                                                        {QStringLiteral("quot"), U'"'},
                                                        {QStringLiteral("apos"), U'\''}};
            code = named.value(m.captured(3));
        }
        out += code > 0 && code <= 0x10FFFF ? QString::fromUcs4(&code, 1)
                                            : QString(QChar::ReplacementCharacter);
    }
    out += QStringView(text).mid(done);
    return out;
}

// RFC 3986's removal of "." and ".." segments, as curl applies it to every path it requests.
QString withoutDotSegments(QStringView path) {
    QString out;
    while (!path.isEmpty()) {
        if (path.startsWith(u"../")) {
            path = path.mid(3);
        } else if (path.startsWith(u"./") || path.startsWith(u"/./")) {
            path = path.mid(2);
        } else if (path == u"/.") {
            path = u"/";
        } else if (path.startsWith(u"/../") || path == u"/..") {
            path = path.size() == 3 ? QStringView(u"/") : path.mid(3);
            out.truncate(qMax(qsizetype(0), out.lastIndexOf(u'/')));
        } else if (path == u"." || path == u"..") {
            path = {};
        } else {
            const qsizetype end = path.indexOf(u'/', 1);
            out += path.first(end < 0 ? path.size() : end);
            path = end < 0 ? QStringView() : path.mid(end);
        }
    }
    return out;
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
    wire += path.isEmpty() ? QStringLiteral("/") : withoutDotSegments(path);
    // curl asks for "page?" as for "page": an empty query is none.
    const QString query = url.query(QUrl::FullyEncoded);
    if (!query.isEmpty()) {
        wire += QLatin1Char('?') + query;
    }
    return wire;
}

Hops::Hops(const QUrl& sendRequest)
    : m_host(plainHost(sendRequest)),
      m_script(serverPath(sendRequest.path(QUrl::FullyEncoded).toLatin1())) {
    QByteArray body =
        fieldValue(sendRequest.query(QUrl::FullyEncoded).toLatin1(), QByteArrayView(MessageField));
    // The padding and the signature go: a gateway may drop them and still send the message.
    while (body.endsWith(' ')) {
        body.chop(1);
    }
    if (body.endsWith(QByteArrayView(Signature.data(), Signature.size()))) {
        body.chop(Signature.size());
    }
    m_message = comparable(decoded(body, Reading::Windows1251));
    if (m_message.size() < MinCarriedLength) {
        m_message.clear();
    }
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
    const QString host = plainHost(url);
    // The gateway's other name runs the same script: asked for without a query it only shows the
    // confirmation page, but any query may be read as the message's fields.
    const bool otherName =
        host == QLatin1String("www.") + m_host && !url.query(QUrl::FullyEncoded).isEmpty();
    if (m_script.isEmpty() || (host != m_host && !otherName)) {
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
    // The user info goes out too, in an Authorization header.
    QString where = url.userInfo(QUrl::FullyEncoded) + QLatin1Char('@') +
                    url.path(QUrl::FullyEncoded) + QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    for (const Reading reading : {Reading::Windows1251, Reading::Utf8}) {
        QString text = where;
        // Escapes and references undone in turn, for a gateway that wrote one inside the other or
        // escaped its escapes.
        for (int round = 0; round < 3; ++round) {
            QString next = withReferencesUndone(withEscapesUndone(text, reading));
            if (comparable(next).contains(m_message)) {
                return true;
            }
            if (next == text) {
                break;
            }
            text = std::move(next);
        }
    }
    return false;
}

} // namespace zantro
