#pragma once

#include <QElapsedTimer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>

#include "Confirmation.h"

class HttpFetch;
struct HttpAnswer;
class QTimer;

// The window's one-pixel web engine: it opens a gateway address as a browser would (redirects,
// page refreshes), without showing anything, and reports where each navigation got to.
class HiddenBrowser : public QWidget {
    Q_OBJECT
public:
    static constexpr int MaxHops = 20;
    static constexpr int DefaultTransferTimeoutMs = 30000;
    static constexpr int DefaultNavigationTimeoutMs = 60000;
    static constexpr qsizetype PeekLimit = 64 * 1024;

    explicit HiddenBrowser(QWidget* parent = nullptr);
    ~HiddenBrowser() override;

    // Opens "http://" + address with GET, cancelling the navigation in progress. Returns the new
    // navigation's number, which every later report of it carries.
    quint64 Navigate(const QString& address);

    // The address the current navigation has reached; empty before the first one.
    QString LocationURL() const;

    // How long a transfer may go without any progress, and a whole navigation with all its hops,
    // before it comes to rest where it is.
    void setTransferTimeout(int milliseconds) { m_transferTimeoutMs = milliseconds; }
    void setNavigationTimeout(int milliseconds) { m_navigationTimeoutMs = milliseconds; }

    // Whether a navigation that has reached `from` may be sent on to `to` (already resolved), by a
    // redirect or a page refresh: only to web addresses, and never from https down to http, where
    // the message would travel in the clear.
    static bool mayFollow(const QUrl& from, const QUrl& to);

signals:
    // Raised each time the navigation reaches a new address and once when it comes to rest, with
    // how far the request for the address it rests at got. Never raised from inside Navigate().
    void CommandStateChange(quint64 navigation, bool atRest, zantro::Reach reach);

private:
    void load(const QUrl& url);
    void loadFinished(const HttpAnswer& answer);
    void follow(const QUrl& target, int delaySeconds);
    void comeToRest(zantro::Reach reach);
    int navigationTimeLeft() const;

    std::unique_ptr<HttpFetch> m_fetch; // loaded on the first Navigate: start-up stays lean
    QTimer* m_refresh = nullptr;
    QUrl m_location;
    QUrl m_pendingRefresh;
    // Every address this navigation has asked for: none is asked for twice, so a page that
    // reloads itself or sends us back to the send address can never send the message again.
    QSet<QString> m_requested;
    QElapsedTimer m_started;
    quint64 m_navigation = 0;
    int m_hops = 0;
    int m_transferTimeoutMs = DefaultTransferTimeoutMs;
    int m_navigationTimeoutMs = DefaultNavigationTimeoutMs;
};
