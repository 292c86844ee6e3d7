#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <functional>
#include <optional>

// A <meta http-equiv=refresh> of a page, in the form a Refresh header has: its content, and the
// page's first <base href> where one comes before it. What stands for an address in them is written
// as the page's encoding has it sent: the query in that encoding, the rest in UTF-8, characters
// the encoding lacks as escaped character references.
struct PageRefresh {
    QByteArray content;
    std::optional<QByteArray> base;
};

// The Fetch standard's redirect statuses. An answer with any other status is a page, whatever
// Location it gives.
inline bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One GET as the hidden browser needs it: one attempt on a connection of its own, no redirect
// followed, and an answer that says how far the request got.
struct HttpAnswer {
    // Whether the request may have reached the server. False only when it certainly did not:
    // the proxy or server could not be reached, its name did not resolve, TLS failed.
    bool requestLeft = false;
    // Whether a whole answer came back. A redirect with a Location is whole once its headers are
    // in; anything else once its body has ended as announced.
    bool complete = false;
    int status = 0;
    std::optional<QByteArray> location; // the raw headers of the final answer, when present
    std::optional<QByteArray> refresh;
    // Every meta refresh of the page, in the order its parser met them, read from the start of
    // its body (see HttpLimits::peekLimit); none for a redirect, or for what is not HTML.
    QList<PageRefresh> pageRefreshes;
};

// The hidden browser sets them all (see HiddenBrowser.h for their values).
struct HttpLimits {
    int idleMs = 0;          // a transfer with no progress for this long fails
    int totalMs = 0;         // and one that has not finished in this long fails too
    qsizetype peekLimit = 0; // of the body, only this much is kept and read for refreshes
};

// The HTTP side of the hidden browser. It lives in a module of its own (CurlFetch.cpp), loaded on
// the first send: libcurl, libproxy and what they pull in cost a window that is only being looked
// at neither start-up time nor memory.
class HttpFetch {
public:
    using Done = std::function<void(const HttpAnswer&)>;

    virtual ~HttpFetch() = default;

    // Starts a GET through the proxy the desktop names for `url`, cancelling the one in progress.
    // `done` runs once, from the event loop and never from inside get(), unless the GET is
    // cancelled first.
    virtual void get(const QUrl& url, const HttpLimits& limits, Done done) = 0;
    virtual void cancel() = 0;
};

// The module's entry points, looked up by these names: the one that makes the fetcher, and the one
// that tells the build stamp the module carries.
#define ZANTRO_HTTP_FETCH_ENTRY "zantroMakeHttpFetch"
using MakeHttpFetch = HttpFetch* (*)();
#define ZANTRO_HTTP_STAMP_ENTRY "zantroHttpBuildStamp"
using HttpBuildStamp = const char* (*)();
