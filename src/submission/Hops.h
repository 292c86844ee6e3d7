#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

namespace zantro {

// Where a Location header or a page refresh leads from `base`, read from its raw bytes as a
// browser reads them: spaces and controls around it and tabs and line breaks inside it left out,
// a backslash before the query taken for a slash, and every byte that may not stand in an address
// escaped as it is. The server then gets the very bytes the answer named, not characters made up
// from them in some code page.
QUrl hopTarget(const QUrl& base, QByteArrayView raw);

// The address a page's relative addresses are read against: that of its first <base href>, read
// by hopTarget() from the page's own address, or the page's own address where it has none or it
// leads nowhere a base may (data: and javascript: addresses are never one, as in browsers).
QUrl documentBase(const QUrl& page, const std::optional<QByteArray>& baseHref);

// The address as curl puts a request for it on the wire: no fragment, no user info, no port where
// it is the scheme's own, "/" for an empty path, "." and ".." segments resolved, no "?" before an
// empty query; and the host, which names the same server in any letter case and with or without a
// trailing dot, in lower case without one. Two addresses with the same wire form are one request.
QString wireForm(const QUrl& url);

// What becomes of a hop that an answer (a redirect or a page refresh) asks for.
enum class Hop {
    Follow,
    Ends,    // no browser goes there: the navigation ends at the page that asked
    Refused, // the engine will not go there, though a browser might (see Hops::judge)
};

// The hops of one navigation, which began with the request that sends the message. Every paid
// copy is one request for the gateway's send script with the message's fields, so a hop that
// would make another is never taken, however the gateway spells it.
class Hops {
public:
    static constexpr int Max = 20;
    // The shortest message, not counting spaces, '+' and line breaks, that is looked for in the
    // addresses hops lead to. Shorter ones are as likely to be one of the words that make up
    // ordinary addresses ("index", "status", "confirm", "success") as an echo of the message.
    static constexpr int MinCarriedLength = 8;

    explicit Hops(const QUrl& sendRequest);

    // Refused: a hop that would send the message again; one from https down to http, where the
    // next page's request would travel in the clear; one past the limit of hops; and one to an
    // address this navigation has asked for already, which can only be a loop.
    Hop judge(const QUrl& from, const QUrl& to) const;

    // The hop to `to` is taken.
    void take(const QUrl& to);

    int taken() const { return m_taken; }

    // Whether a request for `url` would deliver the message again: it asks for the gateway's send
    // script in any spelling that a server still runs it by (any scheme or port, host in any case
    // or with a trailing dot, path in any case, escaped, with doubled slashes, "." and ".."
    // segments, path parameters or extra path after it, or the script's folder whose index it
    // is), on the send's own host or, with any query, on its "www." name; or it carries the
    // message's text (without signature and padding, at least MinCarriedLength characters) in its
    // user info, path or query, in any letter case, however escaped or written as character
    // references, in Windows-1251 or in UTF-8.
    bool wouldSendAgain(const QUrl& url) const;

private:
    bool namesScript(const QUrl& url) const;
    bool carriesMessage(const QUrl& url) const;

    QString m_host;
    QList<QByteArray> m_script; // the send script's path as a server resolves it
    QString m_message;          // the message's text in the form carriesMessage() compares
    QSet<QString> m_requested;
    int m_taken = 0;
};

} // namespace zantro
