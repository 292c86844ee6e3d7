#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// One GET as the hidden browser needs it: sent as is (no redirect followed, nothing cached) and
// answered with what decides where the navigation goes next.
struct HttpAnswer {
    bool failed = false; // no complete HTTP answer: refused, cut off, timed out
    int status = 0;
    std::optional<QByteArray> location; // the raw headers, when present
    std::optional<QByteArray> refresh;
    QString contentType;
    QByteArray head; // the start of the body, where a page may ask for a refresh
};

// The HTTP side of the hidden browser. It lives in a module of its own (NetworkFetch.cpp), loaded
// on the first send: QtNetwork and what it pulls in (libproxy, Kerberos, ...) cost a window that
// is only being looked at neither start-up time nor memory.
class HttpFetch {
public:
    using Done = std::function<void(const HttpAnswer&)>;

    virtual ~HttpFetch() = default;

    // Starts a GET through the system proxy, cancelling the one in progress. `done` runs once,
    // from the event loop, unless the GET is cancelled first. Of the body only the first
    // `peekLimit` bytes are kept; a transfer with no progress for `timeoutMs` fails.
    virtual void get(const QUrl& url, int timeoutMs, qsizetype peekLimit, Done done) = 0;
    virtual void cancel() = 0;
};

// The module's one entry point, looked up by this name.
#define ZANTRO_HTTP_FETCH_ENTRY "zantroMakeHttpFetch"
using MakeHttpFetch = HttpFetch* (*)();
