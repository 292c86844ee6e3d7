#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

#include "Confirmation.h"
#include "Hops.h"
#include "Refresh.h"

class HttpFetch;
struct HttpAnswer;
class QTimer;

// The window's one-pixel web engine: it opens a gateway address as a browser would (redirects,
// page refreshes), without showing anything, and reports where each navigation got to.
class HiddenBrowser : public QWidget {
    Q_OBJECT
public:
    static constexpr int DefaultTransferTimeoutMs = 30000;
    static constexpr int DefaultNavigationTimeoutMs = 60000;
    static constexpr qsizetype PeekLimit = 1024 * 1024;

    explicit HiddenBrowser(QWidget* parent = nullptr);
    ~HiddenBrowser() override;

    // Opens "http://" + address with GET, cancelling the navigation in progress. Returns the new
    // navigation's number, which every later report of it carries.
    quint64 Navigate(const QString& address);

    // Ends the navigation in progress where it is: nothing more is requested for it, no hop is
    // followed and no report comes.
    void Stop();

    // The address the current navigation has reached; empty before the first one.
    QString LocationURL() const;

    // How long a transfer may go without any progress, and a whole navigation with all its hops,
    // before it comes to rest where it is.
    void setTransferTimeout(int milliseconds) { m_transferTimeoutMs = milliseconds; }
    void setNavigationTimeout(int milliseconds) { m_navigationTimeoutMs = milliseconds; }

    // For tests: the HTTP module file to load on the next send that finds none loaded, instead of
    // the one beside the program (empty: that one).
    void setHttpModule(const QString& path) { m_httpModule = path; }

signals:
    // Raised each time the navigation reaches a new address and once when it comes to rest. Never
    // raised from inside Navigate().
    void CommandStateChange(const zantro::EngineReport& report);

private:
    void load(const QUrl& url);
    void loadFinished(const HttpAnswer& answer);
    bool followRefresh(const zantro::Refresh& refresh, const QUrl& base);
    void follow(const QUrl& target, qint64 delaySeconds);
    void comeToRest(zantro::Reach reach, bool cut = false);
    void report(bool atRest, zantro::Reach reach, bool cut);
    int navigationTimeLeft() const;

    std::unique_ptr<HttpFetch> m_fetch; // loaded on the first Navigate: start-up stays lean
    QTimer* m_refresh = nullptr;
    QUrl m_location;
    int m_status = 0; // of the whole answer for m_location, 0 while none has come
    QUrl m_pendingRefresh;
    // Decides every hop of the navigation under way; none that would send the message again is
    // taken.
    std::optional<zantro::Hops> m_hops;
    QElapsedTimer m_started;
    quint64 m_navigation = 0;
    QString m_httpModule;
    int m_transferTimeoutMs = DefaultTransferTimeoutMs;
    int m_navigationTimeoutMs = DefaultNavigationTimeoutMs;
};
