// The desktop's proxy on Windows, as a browser there finds it: the user's Internet Options
// (automatic detection, a PAC script's address, a fixed proxy with its bypass list), with WinHTTP
// running detection and the script.

#include "ProxyList.h"
#include "ProxyLookup.h"

#include <QString>
#include <QUrl>

#include <windows.h>
#include <winhttp.h>

namespace {

QString taken(LPWSTR text) {
    if (!text) {
        return QString();
    }
    QString copy = QString::fromWCharArray(text);
    GlobalFree(text);
    return copy;
}

struct Settings {
    bool autoDetect = false;
    QString scriptUrl;
    QString proxies;
    QString bypass;
};

// With nothing recorded, Windows detects automatically.
Settings userSettings() {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    Settings settings;
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) {
        settings.autoDetect = true;
        return settings;
    }
    settings.autoDetect = config.fAutoDetect;
    settings.scriptUrl = taken(config.lpszAutoConfigUrl);
    settings.proxies = taken(config.lpszProxy);
    settings.bypass = taken(config.lpszProxyBypass);
    return settings;
}

} // namespace

struct DesktopProxy::State {
    HINTERNET session = nullptr;

    // What detection or the script says, or nothing when neither gives an answer; a browser then
    // falls back to the fixed settings.
    std::optional<QByteArray> automatic(const Settings& settings, const QUrl& url) {
        if (!settings.autoDetect && settings.scriptUrl.isEmpty()) {
            return std::nullopt;
        }
        if (!session) {
            session = WinHttpOpen(L"Mozilla/5.0", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
            if (!session) {
                return std::nullopt;
            }
        }
        const std::wstring address = url.toString(QUrl::FullyEncoded).toStdWString();
        const std::wstring script = settings.scriptUrl.toStdWString();
        // Detection first, then the script's address, as Internet Options orders them; WinHTTP
        // takes one of the two at a time.
        for (const bool detect : {true, false}) {
            if (detect ? !settings.autoDetect : script.empty()) {
                continue;
            }
            WINHTTP_AUTOPROXY_OPTIONS options{};
            if (detect) {
                options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
                options.dwAutoDetectFlags =
                    WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
            } else {
                options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
                options.lpszAutoConfigUrl = script.c_str();
            }
            options.fAutoLogonIfChallenged = TRUE;
            WINHTTP_PROXY_INFO info{};
            if (!WinHttpGetProxyForUrl(session, address.c_str(), &options, &info)) {
                continue;
            }
            const QString proxies = taken(info.lpszProxy);
            const QString bypass = taken(info.lpszProxyBypass);
            if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
                return QByteArray();
            }
            return proxyFromLists(proxies, bypass, url);
        }
        return std::nullopt;
    }
};

DesktopProxy::DesktopProxy() : m_state(std::make_unique<State>()) {}

DesktopProxy::~DesktopProxy() {
    if (m_state->session) {
        WinHttpCloseHandle(m_state->session);
    }
}

std::optional<QByteArray> DesktopProxy::proxyFor(const QByteArray& url) {
    const QUrl address = QUrl::fromEncoded(url, QUrl::StrictMode);
    const Settings settings = userSettings();
    if (std::optional<QByteArray> proxy = m_state->automatic(settings, address)) {
        return proxy;
    }
    return proxyFromLists(settings.proxies, settings.bypass, address);
}
