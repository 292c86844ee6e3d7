#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>

#include <optional>

// Keeps the cookie jar within the bounds browsers keep theirs in, so that a gateway that sets new
// cookies with every answer cannot grow the program for as long as its window is open. As in
// Chrome and Firefox: at most 180 cookies a domain and 3000 in all; the oldest go first.
class CookieCap {
public:
    static constexpr qsizetype PerDomain = 180;
    static constexpr qsizetype Total = 3000;

    // Given the jar's cookies as curl lists them (one line each in the Netscape cookie file
    // format), the ones to keep when some must go, in the order given; nothing when all may stay.
    // A cookie's age counts from the first time it was seen here under its domain, path and name:
    // a cookie set again keeps its age, as in a browser. An expired cookie, which curl lists until
    // it next looks, counts for nothing and is never kept.
    std::optional<QList<QByteArray>> kept(const QList<QByteArray>& jar);

private:
    QHash<QByteArray, quint64> m_firstSeen;
    quint64 m_seen = 0;
};
