// The desktop's proxy on Windows, as a browser there finds it: the user's Internet Options
// (automatic detection, a PAC script's address, a fixed proxy with its bypass list), with WinHTTP
// running detection and the script. A proxy any of them names is never gone around: an answer
// that cannot be read sends nothing.

#include "ProxyList.h"
#include "ProxyLookup.h"

#include <QString>
#include <QUrl>

#include <string>
#include <vector>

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

const wchar_t* const SettingsKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

bool connectionRecorded() {
    return RegGetValueW(HKEY_CURRENT_USER, (std::wstring(SettingsKey) + L"\\Connections").c_str(),
                        L"DefaultConnectionSettings", RRF_RT_REG_BINARY, nullptr, nullptr,
                        nullptr) == ERROR_SUCCESS;
}

// Read at whatever length it has: a bypass list cut short would change where requests go.
QString settingsText(const wchar_t* name) {
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, SettingsKey, name, RRF_RT_REG_SZ, nullptr, nullptr,
                     &size) != ERROR_SUCCESS) {
        return QString();
    }
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = DWORD(text.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_CURRENT_USER, SettingsKey, name, RRF_RT_REG_SZ, nullptr, text.data(),
                     &size) != ERROR_SUCCESS) {
        return QString();
    }
    return QString::fromWCharArray(text.c_str());
}

// Deployment tools and policy scripts often write only the plain values beside the connection
// record; Internet Options then takes those, and WinHTTP sees nothing but detection.
Settings olderSettings() {
    Settings settings;
    DWORD enable = 0;
    DWORD size = sizeof enable;
    if (RegGetValueW(HKEY_CURRENT_USER, SettingsKey, L"ProxyEnable", RRF_RT_REG_DWORD, nullptr,
                     &enable, &size) == ERROR_SUCCESS &&
        enable != 0) {
        settings.proxies = settingsText(L"ProxyServer");
        settings.bypass = settingsText(L"ProxyOverride");
    }
    settings.scriptUrl = settingsText(L"AutoConfigURL");
    // Detection, Windows' default, only where nothing is named: its answer must not outrank a
    // proxy the user did name.
    settings.autoDetect = settings.proxies.isEmpty() && settings.scriptUrl.isEmpty();
    return settings;
}

// With nothing recorded, Windows detects automatically.
Settings userSettings() {
    if (!connectionRecorded()) {
        return olderSettings();
    }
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

ScriptEntry::Kind entryKind(const WINHTTP_PROXY_RESULT_ENTRY& entry) {
    if (!entry.fProxy) {
        return ScriptEntry::Kind::Direct;
    }
    switch (entry.ProxyScheme) {
    case INTERNET_SCHEME_HTTP:
        return ScriptEntry::Kind::Http;
    case INTERNET_SCHEME_HTTPS:
        return ScriptEntry::Kind::Https;
    case INTERNET_SCHEME_SOCKS:
        return ScriptEntry::Kind::Socks;
    default:
        return ScriptEntry::Kind::Other;
    }
}

struct ResolverWait {
    HANDLE done = nullptr;
    DWORD error = ERROR_SUCCESS;
};

void CALLBACK resolverStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD) {
    // WinHTTP hands back, as an integer, the pointer it was given with the question.
    auto* wait = reinterpret_cast<ResolverWait*>(context); // NOLINT(performance-no-int-to-ptr)
    if (status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
        wait->error = static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError;
    }
    SetEvent(wait->done);
}

} // namespace

// What detection or a script answers, or nothing when neither gives an answer; a browser then
// falls back to the fixed settings. Inside: an answer that sends nowhere at all.
using Automatic = std::optional<std::optional<QByteArray>>;

struct DesktopProxy::State {
    HINTERNET session = nullptr;
    HINTERNET resolverSession = nullptr; // asynchronous, as the resolver wants it
    bool resolverMissing = false;

    // Windows 8 and later list every entry of a script's answer, SOCKS ones included. Nothing
    // when this Windows lacks the resolver or it gives no answer.
    Automatic resolve(const std::wstring& address, WINHTTP_AUTOPROXY_OPTIONS& options) {
        if (resolverMissing) {
            return std::nullopt;
        }
        if (!resolverSession) {
            resolverSession =
                WinHttpOpen(L"Mozilla/5.0", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
        }
        HINTERNET resolver = nullptr;
        if (!resolverSession ||
            WinHttpCreateProxyResolver(resolverSession, &resolver) != ERROR_SUCCESS) {
            resolverMissing = true;
            return std::nullopt;
        }
        ResolverWait wait;
        wait.done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        Automatic answer;
        const bool told =
            WinHttpSetStatusCallback(resolver, resolverStatus,
                                     WINHTTP_CALLBACK_FLAG_REQUEST_ERROR |
                                         WINHTTP_CALLBACK_FLAG_GETPROXYFORURL_COMPLETE,
                                     0) != WINHTTP_INVALID_STATUS_CALLBACK;
        if (wait.done && told &&
            WinHttpGetProxyForUrlEx(resolver, address.c_str(), &options,
                                    reinterpret_cast<DWORD_PTR>(&wait)) == ERROR_IO_PENDING &&
            WaitForSingleObject(wait.done, INFINITE) == WAIT_OBJECT_0 &&
            wait.error == ERROR_SUCCESS) {
            WINHTTP_PROXY_RESULT result{};
            if (WinHttpGetProxyResult(resolver, &result) == ERROR_SUCCESS) {
                std::vector<ScriptEntry> entries;
                for (DWORD i = 0; i < result.cEntries; ++i) {
                    const WINHTTP_PROXY_RESULT_ENTRY& entry = result.pEntries[i];
                    entries.push_back(
                        {entryKind(entry),
                         entry.pwszProxy ? QString::fromWCharArray(entry.pwszProxy) : QString(),
                         int(entry.ProxyPort)});
                }
                WinHttpFreeProxyResult(&result);
                answer = proxyFromScript(entries);
            }
        }
        WinHttpCloseHandle(resolver);
        if (wait.done) {
            CloseHandle(wait.done);
        }
        return answer;
    }

    // Where the resolver is missing: WinHTTP's older call, which reports a SOCKS answer as no
    // proxy at all, the same as DIRECT. Since it might have named one, no such answer sends.
    Automatic older(const QUrl& url, const std::wstring& address,
                    WINHTTP_AUTOPROXY_OPTIONS& options) {
        if (!session) {
            session = WinHttpOpen(L"Mozilla/5.0", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
            if (!session) {
                return std::nullopt;
            }
        }
        WINHTTP_PROXY_INFO info{};
        if (!WinHttpGetProxyForUrl(session, address.c_str(), &options, &info)) {
            return std::nullopt;
        }
        const QString proxies = taken(info.lpszProxy);
        const QString bypass = taken(info.lpszProxyBypass);
        if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
            return Automatic(std::in_place, std::nullopt);
        }
        return Automatic(std::in_place, proxyFromLists(proxies, bypass, url));
    }

    Automatic automatic(const Settings& settings, const QUrl& url) {
        if (!settings.autoDetect && settings.scriptUrl.isEmpty()) {
            return std::nullopt;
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
            Automatic answer = resolve(address, options);
            if (!answer && resolverMissing) {
                answer = older(url, address, options);
            }
            if (answer) {
                return answer;
            }
        }
        return std::nullopt;
    }
};

DesktopProxy::DesktopProxy() : m_state(std::make_unique<State>()) {}

DesktopProxy::~DesktopProxy() {
    for (HINTERNET session : {m_state->session, m_state->resolverSession}) {
        if (session) {
            WinHttpCloseHandle(session);
        }
    }
}

std::optional<QByteArray> DesktopProxy::proxyFor(const QByteArray& url) {
    const QUrl address = QUrl::fromEncoded(url, QUrl::StrictMode);
    const Settings settings = userSettings();
    if (Automatic answer = m_state->automatic(settings, address)) {
        return *answer;
    }
    return proxyFromLists(settings.proxies, settings.bypass, address);
}
