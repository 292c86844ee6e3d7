#pragma once

#include <QString>

#include <optional>

namespace zantro {

// What the HTTP engine says each time it reports: which navigation, the address that navigation
// has reached, and whether it has come to rest (finished, failed or timed out).
struct EngineReport {
    quint64 navigation = 0;
    QString location;
    bool atRest = false;
    bool failed = false;
};

// What to do after a report: show a notice (when set) and, when set, put that text back into the
// message field before the notice opens.
struct ConfirmationStep {
    QString notice;
    std::optional<QString> restoreText;
};

// Tells the user, once per started request, whether the gateway took the message. Only the
// newest request is told, and only from addresses its own navigation reached.
class Confirmation {
public:
    // A request was handed to the engine as navigation number `navigation`.
    void requestStarted(quint64 navigation, const QString& sentText);

    // The engine reported; `messageFieldText` is what the message field holds now.
    ConfirmationStep engineReported(const EngineReport& report, const QString& messageFieldText);

    // 0 while the newest request's outcome is still to be told, 1 once it has been told.
    int Sent = 0;

private:
    std::optional<quint64> m_awaited;
    QString m_sentText;
};

} // namespace zantro
