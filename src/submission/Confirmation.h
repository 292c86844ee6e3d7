#pragma once

#include <QString>

#include <optional>

namespace zantro {

// How far a request got.
enum class Reach {
    Answered,  // a whole answer came back
    NeverLeft, // it certainly never reached the server: unreachable, unresolved, refused
    NoAnswer,  // it went out, but no whole answer came back: closed, reset, cut, timed out
};

// What the HTTP engine says each time it reports: which navigation, the address that navigation
// has reached, whether it has come to rest, how far the request for that address got, how many
// hops (redirects, page refreshes) led there, whether it rests because the engine would not
// follow a hop that the answers asked for (one beyond its limits, or one that would send again),
// and the status of the whole answer that came for that address.
struct EngineReport {
    quint64 navigation = 0;
    QString location;
    bool atRest = false;
    Reach reach = Reach::Answered;
    int hop = 0; // 0: the address the navigation was sent to
    bool cut = false;
    int status = 0; // 0: no whole answer (yet)
};

// Whether a navigation that has reached `location` has reached ConfirmationAddress: the same
// request on the wire, whatever the fragment, a written-out default port, the host's letter case
// or a trailing dot after it.
bool isConfirmationAddress(const QString& location);

// What to do after a report: show a notice (when set) and, when set, put that text back into the
// message field before the notice opens.
struct ConfirmationStep {
    QString notice;
    std::optional<QString> restoreText;
};

// Tells the user, once per started request, what became of the message: taken by the gateway as
// soon as its navigation reaches the gateway's page, certainly not taken when the request never
// left or the gateway's own whole answers ended the navigation elsewhere, and otherwise not known.
// A 502, 503 or 504 after the send, and a 502 or 504 to the send itself, is no answer of the
// gateway's own but of something in between that could not reach a server or lost its answer.
// Only the newest request is told, and only from addresses its own navigation reached.
class Confirmation {
public:
    // A request was handed to the engine as navigation number `navigation`.
    void requestStarted(quint64 navigation, const QString& sentText);

    // The engine reported; `messageFieldText` is what the message field holds now.
    ConfirmationStep engineReported(const EngineReport& report, const QString& messageFieldText);

    // The user will wait no longer for the newest request's outcome, which is then unknown, and
    // told so, once: reports of it that come later are stale.
    ConfirmationStep gaveUp(const QString& messageFieldText);

    // Whether a started request's outcome is still to be told: no second one may start meanwhile.
    bool awaiting() const { return m_awaited.has_value(); }

    // 0 while the newest request's outcome is still to be told, 1 once it has been told.
    int Sent = 0;

private:
    std::optional<quint64> m_awaited;
    QString m_sentText;
};

} // namespace zantro
