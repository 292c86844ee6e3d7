#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

// Windows keeps a user's proxy in the form Internet Options writes: a proxy list, either one
// "host:port" for every scheme or per scheme ("http=host:port;https=host:port;socks=host:port"),
// and a bypass list of host patterns ("*.example;10.*;<local>"). WinHTTP hands both over as they
// are, and leaves choosing among them to the caller.

// The proxy curl is to use for `url` under those lists: "" for none, or nothing when the list
// names nothing curl can speak for this scheme.
std::optional<QByteArray> proxyFromLists(const QString& proxies, const QString& bypass,
                                         const QUrl& url);

// One entry of a PAC script's answer, as Windows' proxy resolver lists them ("PROXY host:port",
// "SOCKS host:port", "DIRECT", ...).
struct ScriptEntry {
    enum class Kind { Direct, Http, Https, Socks, Other };
    Kind kind = Kind::Direct;
    QString host;
    int port = 0;
};

// The proxy curl is to use under a script's answer: its first entry curl can speak, "" for
// DIRECT, or nothing when no entry is one curl can speak.
std::optional<QByteArray> proxyFromScript(const std::vector<ScriptEntry>& answer);
