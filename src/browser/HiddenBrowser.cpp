#include "HiddenBrowser.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibrary>
#include <QTimer>

#include "HttpFetch.h"
#include "ModuleCheck.h"
#include "ModuleFile.h"

namespace {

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
        // A coarse timer may fire 5 % early: a refresh is not taken before its time.
        m_refresh->setTimerType(Qt::PreciseTimer);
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

void HiddenBrowser::Stop() {
    if (m_fetch) {
        m_fetch->cancel();
    }
    if (m_refresh) {
        m_refresh->stop();
    }
    // A load still queued by Navigate() belongs to a navigation that is over.
    ++m_navigation;
}

QString HiddenBrowser::LocationURL() const {
    return m_location.toString(QUrl::FullyEncoded);
}

int HiddenBrowser::navigationTimeLeft() const {
    return int(qMax<qint64>(0, m_navigationTimeoutMs - m_started.elapsed()));
}

void HiddenBrowser::load(const QUrl& url) {
    m_location = url;
    m_status = 0;
    if (!url.isValid() || !m_fetch) {
        comeToRest(zantro::Reach::NeverLeft);
        return;
    }
    const HttpLimits limits{m_transferTimeoutMs, navigationTimeLeft(), PeekLimit};
    m_fetch->get(url, limits, [this](const HttpAnswer& answer) {
        m_status = answer.complete ? answer.status : 0;
        loadFinished(answer);
    });
    report(false, zantro::Reach::Answered, false);
}

void HiddenBrowser::loadFinished(const HttpAnswer& answer) {
    if (!answer.complete) {
        comeToRest(answer.requestLeft ? zantro::Reach::NoAnswer : zantro::Reach::NeverLeft);
        return;
    }
    const int status = answer.status;
    if (isRedirectStatus(status) && answer.location) {
        follow(zantro::hopTarget(m_location, *answer.location), 0);
        return;
    }
    // Browsers show no page for these and go nowhere from them.
    if (status == 204 || status == 205) {
        comeToRest(zantro::Reach::Answered);
        return;
    }
    // Any other page may refresh, an error page too. The header is read against the page's own
    // address, before any of the page is; the first meta refresh that asks for one, against the
    // page's <base> when one came before it. Neither counts where its address cannot be read.
    if (answer.refresh) {
        const std::optional<zantro::Refresh> refresh = zantro::readRefresh(*answer.refresh);
        if (refresh && followRefresh(*refresh, m_location)) {
            return;
        }
    }
    for (const PageRefresh& meta : answer.pageRefreshes) {
        const std::optional<zantro::Refresh> refresh = zantro::readRefresh(meta.content);
        if (refresh && followRefresh(*refresh, zantro::documentBase(m_location, meta.base))) {
            return;
        }
    }
    comeToRest(zantro::Reach::Answered);
}

bool HiddenBrowser::followRefresh(const zantro::Refresh& refresh, const QUrl& base) {
    const QUrl target = refresh.url ? zantro::hopTarget(base, *refresh.url) : m_location;
    if (!target.isValid()) {
        return false;
    }
    follow(target, refresh.seconds);
    return true;
}

void HiddenBrowser::follow(const QUrl& target, qint64 delaySeconds) {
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
    const qint64 delayMs = delaySeconds * 1000;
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
    emit CommandStateChange(
        {m_navigation, LocationURL(), atRest, reach, m_hops->taken(), cut, m_status});
}
