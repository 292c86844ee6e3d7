#pragma once

#include <QString>

#include <optional>

namespace zantro {

// How far the last request of a navigation got.
enum class Reach {
    Answered,  // a whole answer came back
    NeverLeft, // it certainly never reached the server: unreachable, unresolved, refused
    NoAnswer,  // it went out, but no whole answer came back: closed, reset, cut, timed out
};

// What the HTTP engine says each time it reports: which navigation, the address that navigation
// has reached, whether it has come to rest, and how far the request for that address got.
struct EngineReport {
    quint64 navigation = 0;
    QString location;
    bool atRest = false;
    Reach reach = Reach::Answered;
};

// What to do after a report: show a notice (when set) and, when set, put that text back into the
// message field before the notice opens.
struct ConfirmationStep {
    QString notice;
    std::optional<QString> restoreText;
};

// Tells the user, once per started request, what became of the message: taken by the gateway,
// certainly not taken, or not known. Only the newest request is told, and only from addresses its
// own navigation reached.
class Confirmation {
public:
    // A request was handed to the engine as navigation number `navigation`.
    void requestStarted(quint64 navigation, const QString& sentText);

    // The engine reported; `messageFieldText` is what the message field holds now.
    ConfirmationStep engineReported(const EngineReport& report, const QString& messageFieldText);

    // Whether a started request's outcome is still to be told: no second one may start meanwhile.
    bool awaiting() const { return m_awaited.has_value(); }

    // 0 while the newest request's outcome is still to be told, 1 once it has been told.
    int Sent = 0;

private:
    std::optional<quint64> m_awaited;
    QString m_sentText;
};

} // namespace zantro
