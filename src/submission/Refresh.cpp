#include "Refresh.h"

namespace zantro {

namespace {

// Far beyond any delay the engine waits for; it keeps the seconds from overflowing.
constexpr qint64 MaxSeconds = 1000LL * 1000 * 1000;

bool isAsciiWhitespace(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isLetter(char c, char lower) {
    return c == lower || c == lower - ('a' - 'A');
}

} // namespace

std::optional<Refresh> readRefresh(QByteArrayView value) {
    const qsizetype end = value.size();
    qsizetype at = 0;
    const auto skipWhitespace = [&] {
        while (at < end && isAsciiWhitespace(value[at])) {
            ++at;
        }
    };
    const auto is = [&](char c) { return at < end && value[at] == c; };

    skipWhitespace();
    Refresh refresh;
    const qsizetype digits = at;
    while (at < end && isDigit(value[at])) {
        refresh.seconds = qMin(MaxSeconds, refresh.seconds * 10 + (value[at] - '0'));
        ++at;
    }
    // ".5" waits no time; a value that starts with anything else asks for nothing.
    if (at == digits && !is('.')) {
        return std::nullopt;
    }
    // Fractions, however many dots they hold, are ignored.
    while (at < end && (isDigit(value[at]) || value[at] == '.')) {
        ++at;
    }
    if (at < end) {
        if (!is(';') && !is(',') && !isAsciiWhitespace(value[at])) {
            return std::nullopt;
        }
        skipWhitespace();
        if (is(';') || is(',')) {
            ++at;
        }
        skipWhitespace();
    }
    if (at == end) {
        return refresh;
    }

    // "url=" in any case, with spaces around the "=", may come before the address; where it is
    // only begun ("u/x", "urn:x", "url"), what is there is the address itself.
    const qsizetype written = at;
    bool labelled = false;
    if (at < end && isLetter(value[at], 'u')) {
        ++at;
        if (at < end && isLetter(value[at], 'r')) {
            ++at;
            if (at < end && isLetter(value[at], 'l')) {
                ++at;
                skipWhitespace();
                if (is('=')) {
                    ++at;
                    skipWhitespace();
                    labelled = true;
                }
            }
        }
    } else {
        labelled = true; // no label: the address may still be quoted
    }
    if (!labelled) {
        refresh.url = value.sliced(written).toByteArray();
        return refresh;
    }
    char quote = 0;
    if (is('\'') || is('"')) {
        quote = value[at];
        ++at;
    }
    QByteArrayView url = value.sliced(at);
    if (quote != 0) {
        const qsizetype closing = url.indexOf(quote);
        if (closing >= 0) {
            url = url.first(closing);
        }
    }
    refresh.url = url.toByteArray();
    return refresh;
}

} // namespace zantro
