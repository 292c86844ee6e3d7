#pragma once

#include <QByteArray>
#include <QObject>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// Asks the desktop, as a browser on it would, which proxy to use, on a thread of its own: with a
// PAC script the answer may take seconds, and the window must not freeze meanwhile. One question
// at a time; a newer one replaces a question not yet taken up.
class ProxyLookup {
public:
    using Answer = std::function<void(quint64 ticket, std::optional<QByteArray> proxy)>;

    // `answer` runs on `receiver`'s thread.
    ProxyLookup(QObject* receiver, Answer answer);
    ~ProxyLookup();

    ProxyLookup(const ProxyLookup&) = delete;
    ProxyLookup& operator=(const ProxyLookup&) = delete;

    void ask(const QByteArray& url, quint64 ticket);

private:
    struct Question {
        QByteArray url;
        quint64 ticket = 0;
    };
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::optional<Question> question;
        QObject* receiver = nullptr;
        bool stopping = false;
        bool busy = false;
    };

    static void work(const std::shared_ptr<Shared>& shared, const Answer& answer);

    std::shared_ptr<Shared> m_shared;
    Answer m_answer;
    std::thread m_worker;
};

// The desktop's own proxy settings, one implementation per platform (ProxyLookup_libproxy.cpp,
// ProxyLookup_winhttp.cpp). Made, used and destroyed on the lookup's thread only.
class DesktopProxy {
public:
    DesktopProxy();
    ~DesktopProxy();

    DesktopProxy(const DesktopProxy&) = delete;
    DesktopProxy& operator=(const DesktopProxy&) = delete;

    // The proxy curl is to use for `url`: "" for none, or nothing when the desktop names only
    // kinds curl cannot speak, or cannot say.
    std::optional<QByteArray> proxyFor(const QByteArray& url);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
