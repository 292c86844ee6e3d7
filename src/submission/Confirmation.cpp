#include "Confirmation.h"

#include "Settings.h"
#include "Submission.h"

namespace zantro {

void Confirmation::requestStarted(quint64 navigation, const QString& sentText) {
    Sent = 0;
    m_awaited = navigation;
    m_sentText = sentText;
}

ConfirmationStep Confirmation::engineReported(const EngineReport& report,
                                              const QString& messageFieldText) {
    ConfirmationStep step;
    // Reports of a replaced navigation, and every report once the outcome has been told, are
    // stale: they must never speak for the newest request.
    if (Sent != 0 || !m_awaited || report.navigation != *m_awaited || !report.atRest) {
        return step;
    }
    // Set before the notice opens: the notice runs a nested event loop in which further reports
    // can arrive.
    Sent = 1;
    m_awaited.reset();
    // Arriving at the gateway's page is its acceptance, whether or not that page then loads.
    if (report.location == ConfirmationAddress) {
        step.notice = notice::sent();
        return step;
    }
    // Only a request that went out without a whole answer leaves the outcome open; saying "not
    // sent" then would invite a second, paid copy.
    step.notice = report.reach == Reach::NoAnswer ? notice::unknown() : notice::notSent();
    if (messageFieldText == DefaultMessageText) {
        step.restoreText = m_sentText;
    }
    m_sentText.clear();
    return step;
}

} // namespace zantro
