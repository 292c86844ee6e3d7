#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace zantro {

// A refresh that a Refresh header or a <meta http-equiv=refresh> asks for.
struct Refresh {
    qint64 seconds = 0;
    std::optional<QByteArray> url; // none: the page itself
};

// Reads a refresh value ("5; url=/next", "0 /next", ".5;URL='x'") by the HTML standard's shared
// declarative refresh steps, which browsers follow for the header and the meta element alike.
// Nothing when the value asks for no refresh at all; a browser then goes on to the page's next
// meta refresh, if any. The address comes back as written, to be read by hopTarget().
std::optional<Refresh> readRefresh(QByteArrayView value);

} // namespace zantro
