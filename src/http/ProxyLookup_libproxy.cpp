// The desktop's proxy on Linux: libproxy reads http_proxy and friends, the desktop's settings and
// PAC scripts.

#include "ProxyLookup.h"

#include <proxy.h>

namespace {

// The proxy curl is to use for an address, from what libproxy lists: "" for none, or nothing when
// it names only kinds curl cannot speak.
std::optional<QByteArray> proxyForCurl(char** proxies) {
    for (char** p = proxies; p && *p; ++p) {
        const QByteArray proxy(*p);
        if (proxy.startsWith("direct://")) {
            return QByteArray();
        }
        // libproxy's name for the desktop's SOCKS proxy, of no version: version 5, with the
        // gateway's name resolved by the proxy, as browsers speak to it.
        if (proxy.startsWith("socks://")) {
            return "socks5h://" + proxy.mid(8);
        }
        for (const char* scheme :
             {"http://", "https://", "socks4://", "socks4a://", "socks5://", "socks5h://"}) {
            if (proxy.startsWith(scheme)) {
                return proxy;
            }
        }
    }
    return std::nullopt;
}

} // namespace

struct DesktopProxy::State {
    pxProxyFactory* factory = nullptr;
};

DesktopProxy::DesktopProxy() : m_state(std::make_unique<State>()) {}

DesktopProxy::~DesktopProxy() {
    if (m_state->factory) {
        px_proxy_factory_free(m_state->factory);
    }
}

std::optional<QByteArray> DesktopProxy::proxyFor(const QByteArray& url) {
    if (!m_state->factory) {
        m_state->factory = px_proxy_factory_new();
    }
    char** proxies = m_state->factory
                         ? px_proxy_factory_get_proxies(m_state->factory, url.constData())
                         : nullptr;
    std::optional<QByteArray> proxy = proxyForCurl(proxies);
    if (proxies) {
        px_proxy_factory_free_proxies(proxies);
    }
    return proxy;
}
