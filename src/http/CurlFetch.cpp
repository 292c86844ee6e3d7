// The module behind HttpFetch: the only code that links libcurl (and, through ProxyLookup, the
// desktop's proxy library).
//
// libcurl rather than QtNetwork because every GET here is a paid message: QtNetwork silently sends
// a request again when its connection ends before an answer, and cannot be told not to. Here each
// request goes out once, on a connection of its own that is closed after its answer, so nothing
// can be sent twice. curl is driven from the window's event loop through its multi-socket
// interface; no thread of ours waits on the network.

#include <QByteArrayView>
#include <QObject>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <curl/curl.h>

#include <map>
#include <memory>
#include <optional>

#include "CookieCap.h"
#include "HttpFetch.h"
#include "PageReader.h"
#include "ProxyLookup.h"

namespace {

// All header lines of one GET together, 1xx answers included. curl caps a single line at 100 KiB
// but keeps every line it is sent; a server streaming lines without end would grow us without end.
constexpr qsizetype MaxHeaderBytes = 256 * 1024;

// How long a page's answer waits for its reading, at most: far longer than any real page takes,
// short enough that a page made to hold the parser holds up nothing for long.
constexpr int ReadingMs = 3000;

class CurlFetch final : public QObject, public HttpFetch {
public:
    CurlFetch()
        : m_multi(curl_multi_init()), m_easy(curl_easy_init()), m_jar(curl_share_init()),
          m_jarKeeper(curl_easy_init()),
          m_proxies(this,
                    [this](quint64 ticket, std::optional<QByteArray> proxy) {
                        proxyKnown(ticket, std::move(proxy));
                    }),
          m_pages(this, [this](quint64 ticket, const PageReading& reading, bool last) {
              pageRead(ticket, reading, last);
          }) {
        curl_share_setopt(m_jar, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_easy_setopt(m_easy, CURLOPT_SHARE, m_jar);
        curl_easy_setopt(m_jarKeeper, CURLOPT_SHARE, m_jar);
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlFetch::onSocket);
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlFetch::onTimer);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);

        // One attempt: a fresh connection, closed after the answer. curl sends a request again
        // only on a reused connection.
        curl_easy_setopt(m_easy, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(m_easy, CURLOPT_FORBID_REUSE, 1L);
        // The hidden browser decides every hop itself.
        curl_easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(m_easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(m_easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(m_easy, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
        // What the gateway saw from us before; some sites turn away clients without one.
        curl_easy_setopt(m_easy, CURLOPT_USERAGENT, "Mozilla/5.0");
        // Every encoding this curl can undo (gzip and deflate, br and zstd where built in), as
        // browsers ask: some servers compress whatever the client asks for.
        curl_easy_setopt(m_easy, CURLOPT_ACCEPT_ENCODING, "");
        // Cookies live as long as the window, in memory only, as in a browser session.
        curl_easy_setopt(m_easy, CURLOPT_COOKIEFILE, "");
        // A tunnel's own answer is not the page's.
        curl_easy_setopt(m_easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &CurlFetch::onHeader);
        curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &CurlFetch::onBody);
        curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(m_easy, CURLOPT_PREREQFUNCTION, &CurlFetch::onRequestReady);
        curl_easy_setopt(m_easy, CURLOPT_PREREQDATA, this);

        m_curlTimer.setSingleShot(true);
        connect(&m_curlTimer, &QTimer::timeout, this, [this] { drive(CURL_SOCKET_TIMEOUT, 0); });
        for (QTimer* deadline : {&m_idle, &m_total}) {
            deadline->setSingleShot(true);
            // A coarse timer may fire 5 % early: a slow answer must get all the time it was given.
            deadline->setTimerType(Qt::PreciseTimer);
            connect(deadline, &QTimer::timeout, this,
                    [this] { conclude(CURLE_OPERATION_TIMEDOUT); });
        }
        m_reading.setSingleShot(true);
        connect(&m_reading, &QTimer::timeout, this, [this] {
            m_pages.cancel();
            deliver();
        });
    }

    ~CurlFetch() override {
        cancel();
        curl_easy_cleanup(m_easy);
        curl_easy_cleanup(m_jarKeeper);
        curl_share_cleanup(m_jar);
        curl_multi_cleanup(m_multi);
    }

    CurlFetch(const CurlFetch&) = delete;
    CurlFetch& operator=(const CurlFetch&) = delete;

    bool usable() const { return m_multi && m_easy && m_jar && m_jarKeeper; }

    void get(const QUrl& url, const HttpLimits& limits, Done done) override {
        cancel();
        m_done = std::move(done);
        m_limits = limits;
        m_url = url.toEncoded();
        m_answer = HttpAnswer();
        m_contentType.clear();
        m_body.clear();
        m_headerBytes = 0;
        m_requestReady = false;
        m_headersEnded = false;
        m_redirectReady = false;
        m_idle.start(limits.idleMs);
        m_total.start(limits.totalMs);
        m_proxies.ask(m_url, m_ticket);
    }

    void cancel() override {
        ++m_ticket;
        m_done = nullptr;
        m_reading.stop();
        m_pages.cancel();
        stop();
    }

private:
    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    void proxyKnown(quint64 ticket, std::optional<QByteArray> proxy) {
        if (ticket != m_ticket || !m_done) {
            return;
        }
        if (!proxy) {
            conclude(CURLE_COULDNT_RESOLVE_PROXY);
            return;
        }
        curl_easy_setopt(m_easy, CURLOPT_URL, m_url.constData());
        // Always set, even to none: curl would otherwise consult the environment on its own.
        curl_easy_setopt(m_easy, CURLOPT_PROXY, proxy->constData());
        curl_easy_setopt(m_easy, CURLOPT_NOPROXY, "");
        if (curl_multi_add_handle(m_multi, m_easy) != CURLM_OK) {
            conclude(CURLE_FAILED_INIT);
            return;
        }
        m_transferring = true;
    }

    // Ends the GET under way and hands its answer to the event loop.
    void conclude(CURLcode result) {
        if (!m_done || m_reading.isActive()) {
            return;
        }
        m_answer.requestLeft = m_requestReady;
        // curl takes a connection closed in the middle of the headers for their end; an answer
        // cut there is no answer.
        m_answer.complete = m_redirectReady || (result == CURLE_OK && m_headersEnded);
        const int timeLeft = m_total.remainingTime();
        stop();
        capCookies();
        // A whole page is read for its refreshes before it is told; the window waits for neither.
        if (m_answer.complete && !m_redirectReady && !m_body.isEmpty() && isHtml(m_contentType)) {
            m_reading.start(qMax(0, qMin(ReadingMs, timeLeft)));
            m_pages.read(m_ticket, std::exchange(m_body, QByteArray()), m_contentType);
            return;
        }
        deliver();
    }

    void pageRead(quint64 ticket, const PageReading& reading, bool last) {
        if (ticket != m_ticket || !m_done || !m_reading.isActive()) {
            return;
        }
        m_answer.pageRefreshes = reading.refreshes;
        if (last) {
            deliver();
        }
    }

    // Hands the answer of the GET under way to the event loop.
    void deliver() {
        m_reading.stop();
        QMetaObject::invokeMethod(
            this,
            [this, ticket = m_ticket, done = std::exchange(m_done, nullptr),
             answer = std::exchange(m_answer, HttpAnswer())] {
                if (ticket == m_ticket) {
                    done(answer);
                }
            },
            Qt::QueuedConnection);
    }

    // curl's jar keeps every cookie it is sent; the ones the cap lets go are set again as long
    // expired, which makes curl drop them, and every other cookie stays as it is. Emptying the jar
    // and setting back the rest would lose them all: a handle that has taken 50 cookies from one
    // answer takes no more, not even from us, until its next request. So another handle on the same
    // jar, which never makes a request, sets them.
    void capCookies() {
        curl_slist* list = nullptr;
        if (curl_easy_getinfo(m_easy, CURLINFO_COOKIELIST, &list) != CURLE_OK) {
            return;
        }
        QList<QByteArray> jar;
        for (const curl_slist* item = list; item; item = item->next) {
            jar.append(QByteArray(item->data));
        }
        curl_slist_free_all(list);
        const std::optional<QList<QByteArray>> kept = m_cookieCap.kept(jar);
        if (!kept) {
            return;
        }
        const QSet<QByteArray> stay(kept->cbegin(), kept->cend());
        for (const QByteArray& cookie : jar) {
            QList<QByteArray> fields = cookie.split('\t');
            if (stay.contains(cookie) || fields.size() < 6) {
                continue;
            }
            fields[4] = "1"; // its expiry: one second into 1970
            curl_easy_setopt(m_jarKeeper, CURLOPT_COOKIELIST, fields.join('\t').constData());
        }
    }

    void stop() {
        m_idle.stop();
        m_total.stop();
        if (m_transferring) {
            m_transferring = false;
            curl_multi_remove_handle(m_multi, m_easy);
        }
    }

    // curl wants `socket` watched for `what`.
    void watch(curl_socket_t socket, int what) {
        if (what == CURL_POLL_REMOVE) {
            const auto found = m_sockets.find(socket);
            if (found != m_sockets.end()) {
                retire(found->second.read);
                retire(found->second.write);
                m_sockets.erase(found);
            }
            return;
        }
        Watch& w = m_sockets[socket];
        notify(w.read, socket, QSocketNotifier::Read, what & CURL_POLL_IN);
        notify(w.write, socket, QSocketNotifier::Write, what & CURL_POLL_OUT);
    }

    void notify(QSocketNotifier*& notifier, curl_socket_t socket, QSocketNotifier::Type type,
                bool wanted) {
        if (wanted && !notifier) {
            notifier = new QSocketNotifier(socket, type, this);
            const int event = type == QSocketNotifier::Read ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
            connect(notifier, &QSocketNotifier::activated, this,
                    [this, socket, event] { drive(socket, event); });
        }
        if (notifier) {
            notifier->setEnabled(wanted);
        }
    }

    // Called from a notifier's own signal, maybe: deleting it at once would pull it from under
    // its emitter.
    static void retire(QSocketNotifier* notifier) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }

    void drive(curl_socket_t socket, int events) {
        if (socket != CURL_SOCKET_TIMEOUT && m_transferring) {
            m_idle.start(m_limits.idleMs); // something moved on the connection
        }
        int running = 0;
        curl_multi_socket_action(m_multi, socket, events, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == m_easy) {
                conclude(message->data.result);
            }
        }
    }

    bool header(QByteArrayView raw) {
        m_headerBytes += raw.size();
        if (m_headerBytes > MaxHeaderBytes) {
            return false;
        }
        const QByteArray line = raw.trimmed().toByteArray();
        if (line.startsWith("HTTP/")) {
            // Each answer, an interim 1xx one included, starts afresh.
            const qsizetype space = line.indexOf(' ');
            const int status = space < 0 ? 0 : line.mid(space + 1, 3).toInt();
            m_answer = HttpAnswer();
            m_answer.status = status;
            m_headersEnded = false;
            return true;
        }
        if (line.isEmpty()) {
            // A redirect is whole once its headers are in: its body would only hold us up.
            const int status = m_answer.status;
            m_headersEnded = status >= 200;
            m_redirectReady = isRedirectStatus(status) && m_answer.location.has_value();
            return !m_redirectReady;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            return true;
        }
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name.compare("Location", Qt::CaseInsensitive) == 0 && !m_answer.location) {
            m_answer.location = value;
        } else if (name.compare("Refresh", Qt::CaseInsensitive) == 0 && !m_answer.refresh) {
            m_answer.refresh = value;
        } else if (name.compare("Content-Type", Qt::CaseInsensitive) == 0 &&
                   m_contentType.isEmpty()) {
            m_contentType = value;
        }
        return true;
    }

    void body(QByteArrayView data) {
        const qsizetype room = m_limits.peekLimit - m_body.size();
        if (room > 0) {
            m_body.append(data.first(qMin(room, data.size())));
        }
    }

    static int onSocket(CURL* /*easy*/, curl_socket_t socket, int what, void* self,
                        void* /*socketData*/) {
        static_cast<CurlFetch*>(self)->watch(socket, what);
        return 0;
    }

    static int onTimer(CURLM* /*multi*/, long timeoutMs, void* self) {
        QTimer& timer = static_cast<CurlFetch*>(self)->m_curlTimer;
        if (timeoutMs < 0) {
            timer.stop();
        } else {
            // Never from inside this callback: curl asks to be called back, not re-entered.
            timer.start(int(qMin<long>(timeoutMs, 24L * 3600 * 1000)));
        }
        return 0;
    }

    // The connection to the server (through any proxy or tunnel) stands and the request is about
    // to go: from here on the server may act on it, so only a whole answer says what it did.
    static int onRequestReady(void* self, char* /*connIp*/, char* /*localIp*/, int /*connPort*/,
                              int /*localPort*/) {
        static_cast<CurlFetch*>(self)->m_requestReady = true;
        return CURL_PREREQFUNC_OK;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* self) {
        const size_t bytes = size * count;
        return static_cast<CurlFetch*>(self)->header(QByteArrayView(data, qsizetype(bytes))) ? bytes
                                                                                             : 0;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* self) {
        const size_t bytes = size * count;
        static_cast<CurlFetch*>(self)->body(QByteArrayView(data, qsizetype(bytes)));
        return bytes;
    }

    CURLM* m_multi;
    CURL* m_easy;
    CURLSH* m_jar;     // the cookies of m_easy
    CURL* m_jarKeeper; // sets cookies in m_jar for the cap, and makes no request
    QTimer m_curlTimer;
    QTimer m_idle;
    QTimer m_total;
    std::map<curl_socket_t, Watch> m_sockets;
    ProxyLookup m_proxies;
    PageReader m_pages;
    QTimer m_reading; // the longest a page's answer waits for its reading
    CookieCap m_cookieCap;

    quint64 m_ticket = 0; // the GET under way; answers for an older one are dropped
    Done m_done;
    HttpLimits m_limits;
    QByteArray m_url;
    bool m_transferring = false;

    // What the GET under way has brought so far.
    HttpAnswer m_answer;
    QByteArray m_contentType;
    QByteArray m_body; // its start, up to the limit
    qsizetype m_headerBytes = 0;
    bool m_requestReady = false;
    bool m_headersEnded = false; // those of the final answer, not of a 1xx one
    bool m_redirectReady = false;
};

} // namespace

extern "C" Q_DECL_EXPORT HttpFetch* zantroMakeHttpFetch() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!ready) {
        return nullptr;
    }
    auto fetch = std::make_unique<CurlFetch>();
    return fetch->usable() ? fetch.release() : nullptr;
}
