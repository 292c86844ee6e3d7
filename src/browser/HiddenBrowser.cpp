#include "HiddenBrowser.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QLibrary>
#include <QRegularExpression>
#include <QTimer>

#include "HttpFetch.h"
#include "ModuleCheck.h"
#include "ModuleFile.h"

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

// An attribute's value as a browser reads it: character references stand for their characters.
QString withReferencesResolved(const QString& value) {
    static const QRegularExpression reference(
        QStringLiteral(R"re(&(?:#(\d{1,7})|#[xX]([0-9A-Fa-f]{1,6})|(amp|lt|gt|quot|apos));)re"));
    QString out;
    qsizetype done = 0;
    for (auto it = reference.globalMatch(value); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(value).mid(done, m.capturedStart() - done);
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
    out += QStringView(value).mid(done);
    return out;
}

// The bytes a target read from a header or a page stands for. The page is read as Latin-1, so
// each of its bytes is one character up to U+00FF; a character reference beyond that goes out in
// UTF-8, as a browser writes it into an address.
QByteArray bytesOf(const QString& target) {
    QByteArray bytes;
    QString wide;
    const auto flush = [&] {
        bytes += wide.toUtf8();
        wide.clear();
    };
    for (const QChar c : target) {
        if (c.unicode() <= 0xff) {
            flush();
            bytes += char(c.unicode());
        } else {
            wide += c;
        }
    }
    flush();
    return bytes;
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
            return withReferencesResolved(m.captured(i));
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
        if (attribute(tag, QStringLiteral("http-equiv"))
                .trimmed()
                .compare(QLatin1String("refresh"), Qt::CaseInsensitive) == 0) {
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
// (see src/http/CMakeLists.txt).
QString defaultHttpModule() {
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') +
           QLatin1String(ZANTRO_HTTP_MODULE);
}

// Without the module nothing can be sent, and every navigation fails as one that never left. A
// damaged or foreign file is never loaded: the check reads it first, since loading a file cut
// short kills the process when it touches what is missing.
std::unique_ptr<HttpFetch> loadHttpFetch(const QString& path) {
    // Far more than any build of the module; a file this size is something else.
    constexpr qint64 MaxModuleBytes = 64 * 1024 * 1024;
    const zantro::ModuleFile file = zantro::readModuleFile(path, MaxModuleBytes);
    if (!file.error.isEmpty()) {
        qWarning("Cannot load the HTTP module %s: %s", qPrintable(path), qPrintable(file.error));
        return nullptr;
    }
    const zantro::ModuleFault fault = file.fault != zantro::ModuleFault::None
                                          ? file.fault
                                          : zantro::checkModule(file.bytes, zantro::buildStamp());
    if (fault != zantro::ModuleFault::None) {
        qWarning("Cannot send: the HTTP module %s %s", qPrintable(path),
                 qPrintable(zantro::describe(fault)));
        return nullptr;
    }
    QLibrary module(path);
    const auto stamp = reinterpret_cast<HttpBuildStamp>(module.resolve(ZANTRO_HTTP_STAMP_ENTRY));
    const auto make = reinterpret_cast<MakeHttpFetch>(module.resolve(ZANTRO_HTTP_FETCH_ENTRY));
    if (!stamp || !make || QByteArrayView(stamp()) != zantro::buildStamp()) {
        qWarning("Cannot load the HTTP module %s: %s", qPrintable(path),
                 qPrintable(stamp && make ? zantro::describe(zantro::ModuleFault::OtherBuild)
                                          : module.errorString()));
        return nullptr;
    }
    return std::unique_ptr<HttpFetch>(make());
}

} // namespace

HiddenBrowser::HiddenBrowser(QWidget* parent) : QWidget(parent) {}

HiddenBrowser::~HiddenBrowser() = default;

quint64 HiddenBrowser::Navigate(const QString& address) {
    if (m_fetch) {
        m_fetch->cancel();
    }
    if (m_refresh) {
        m_refresh->stop();
    }
    ++m_navigation;
    m_started.start();
    if (!m_refresh) {
        m_refresh = new QTimer(this);
        m_refresh->setSingleShot(true);
        connect(m_refresh, &QTimer::timeout, this, [this] { load(m_pendingRefresh); });
    }
    if (!m_fetch) {
        m_fetch = loadHttpFetch(m_httpModule.isEmpty() ? defaultHttpModule() : m_httpModule);
    }
    // Deferred so that every report arrives from the event loop, after Navigate() has returned
    // and the caller has noted the navigation's number; posted rather than timed, so that the
    // request starts ahead of the repaint the caller's changes to the window bring.
    m_location = QUrl(QLatin1String("http://") + address, QUrl::StrictMode);
    m_hops.emplace(m_location);
    QMetaObject::invokeMethod(
        this,
        [this, navigation = m_navigation, url = m_location] {
            if (navigation == m_navigation) {
                load(url);
            }
        },
        Qt::QueuedConnection);
    return m_navigation;
}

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
    const HttpLimits limits{m_transferTimeoutMs, navigationTimeLeft(), PeekLimit};
    m_fetch->get(url, limits, [this](const HttpAnswer& answer) { loadFinished(answer); });
    report(false, zantro::Reach::Answered, false);
}

void HiddenBrowser::loadFinished(const HttpAnswer& answer) {
    if (!answer.complete) {
        comeToRest(answer.requestLeft ? zantro::Reach::NoAnswer : zantro::Reach::NeverLeft);
        return;
    }
    const int status = answer.status;
    if (status >= 300 && status < 400 && answer.location) {
        follow(zantro::hopTarget(m_location, *answer.location), 0);
        return;
    }
    if (status < 200 || status >= 300) {
        comeToRest(zantro::Reach::Answered);
        return;
    }
    Refresh refresh;
    if (answer.refresh) {
        refresh = parseRefresh(QString::fromLatin1(*answer.refresh));
    } else if (isHtml(answer.contentType)) {
        refresh = metaRefresh(answer.head);
    }
    if (refresh.asked) {
        follow(zantro::hopTarget(m_location, bytesOf(refresh.target)), refresh.delaySeconds);
        return;
    }
    comeToRest(zantro::Reach::Answered);
}

void HiddenBrowser::follow(const QUrl& target, int delaySeconds) {
    // Wherever the navigation is not sent on, it rests at the page that asked, whose answer was
    // whole.
    switch (m_hops->judge(m_location, target)) {
    case zantro::Hop::Ends:
        comeToRest(zantro::Reach::Answered);
        return;
    case zantro::Hop::Refused:
        comeToRest(zantro::Reach::Answered, true);
        return;
    case zantro::Hop::Follow:
        break;
    }
    // A refresh due later than the engine waits for is one it does not follow.
    const qint64 delayMs = qint64(delaySeconds) * 1000;
    if (delayMs > m_transferTimeoutMs || delayMs >= navigationTimeLeft()) {
        comeToRest(zantro::Reach::Answered, true);
        return;
    }
    m_hops->take(target);
    m_pendingRefresh = target;
    m_refresh->start(int(delayMs));
}

void HiddenBrowser::comeToRest(zantro::Reach reach, bool cut) {
    report(true, reach, cut);
}

void HiddenBrowser::report(bool atRest, zantro::Reach reach, bool cut) {
    emit CommandStateChange({m_navigation, LocationURL(), atRest, reach, m_hops->taken(), cut});
}
