#include "Confirmation.h"

#include <QUrl>

#include "Hops.h"
#include "Settings.h"
#include "Submission.h"

namespace zantro {

bool isConfirmationAddress(const QString& location) {
    static const QString confirmation = wireForm(QUrl(ConfirmationAddress));
    const QUrl url(location);
    return url.isValid() && wireForm(url) == confirmation;
}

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
    if (Sent != 0 || !m_awaited || report.navigation != *m_awaited) {
        return step;
    }
    // Arriving at the gateway's page is its acceptance, whatever that page then does: loads,
    // fails, or moves on.
    const bool accepted = isConfirmationAddress(report.location);
    if (!accepted && !report.atRest) {
        return step;
    }
    // Set before the notice opens: the notice runs a nested event loop in which further reports
    // can arrive.
    Sent = 1;
    m_awaited.reset();
    if (accepted) {
        step.notice = notice::sent();
        m_sentText.clear();
        return step;
    }
    // "Not sent" only where it is certain: the request never left, or the gateway's own whole
    // answers brought the navigation to rest elsewhere. Saying it otherwise would invite a
    // second, paid copy.
    const bool neverLeft = report.hop == 0 && report.reach == Reach::NeverLeft;
    // A proxy answers so for a page it could not reach, and a gateway's front server for an answer
    // it lost; a 503 to the send itself is the gateway turning it away.
    const bool inBetween =
        report.status == 502 || report.status == 504 || (report.status == 503 && report.hop > 0);
    const bool endedByGateway = report.reach == Reach::Answered && !report.cut && !inBetween;
    step.notice = neverLeft || endedByGateway ? notice::notSent() : notice::unknown();
    if (messageFieldText == DefaultMessageText) {
        step.restoreText = m_sentText;
    }
    m_sentText.clear();
    return step;
}

ConfirmationStep Confirmation::gaveUp(const QString& messageFieldText) {
    ConfirmationStep step;
    if (!awaiting()) {
        return step;
    }
    Sent = 1;
    m_awaited.reset();
    step.notice = notice::unknown();
    if (messageFieldText == DefaultMessageText) {
        step.restoreText = m_sentText;
    }
    m_sentText.clear();
    return step;
}

} // namespace zantro
