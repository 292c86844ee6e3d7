#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// Windows keeps a user's proxy in the form Internet Options writes: a proxy list, either one
// "host:port" for every scheme or per scheme ("http=host:port;https=host:port;socks=host:port"),
// and a bypass list of host patterns ("*.example;10.*;<local>"). WinHTTP hands both over as they
// are, and leaves choosing among them to the caller.

// The proxy curl is to use for `url` under those lists: "" for none, or nothing when the list
// names nothing curl can speak for this scheme.
std::optional<QByteArray> proxyFromLists(const QString& proxies, const QString& bypass,
                                         const QUrl& url);
