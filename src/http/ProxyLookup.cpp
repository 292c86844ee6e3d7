#include "ProxyLookup.h"

ProxyLookup::ProxyLookup(QObject* receiver, Answer answer)
    : m_shared(std::make_shared<Shared>()), m_answer(std::move(answer)) {
    m_shared->receiver = receiver;
}

ProxyLookup::~ProxyLookup() {
    if (!m_worker.joinable()) {
        return;
    }
    bool busy = false;
    {
        const std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->receiver = nullptr;
        m_shared->stopping = true;
        busy = m_shared->busy;
    }
    m_shared->wake.notify_one();
    // A lookup stuck in a PAC script must not hold up closing the window; the thread owns what it
    // uses and ends by itself.
    if (busy) {
        m_worker.detach();
    } else {
        m_worker.join();
    }
}

void ProxyLookup::ask(const QByteArray& url, quint64 ticket) {
    if (!m_worker.joinable()) {
        m_worker = std::thread(&ProxyLookup::work, m_shared, m_answer);
    }
    {
        const std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->question = Question{url, ticket};
    }
    m_shared->wake.notify_one();
}

void ProxyLookup::work(const std::shared_ptr<Shared>& shared, const Answer& answer) {
    std::optional<DesktopProxy> desktop;
    std::unique_lock<std::mutex> lock(shared->mutex);
    while (true) {
        shared->wake.wait(lock, [&] { return shared->stopping || shared->question; });
        if (shared->stopping) {
            break;
        }
        const Question question = *std::exchange(shared->question, std::nullopt);
        shared->busy = true;
        lock.unlock();
        if (!desktop) {
            desktop.emplace();
        }
        std::optional<QByteArray> proxy = desktop->proxyFor(question.url);
        lock.lock();
        shared->busy = false;
        // Posted under the lock, so the receiver cannot be deleted in between; events posted to
        // it are dropped with it.
        if (shared->receiver) {
            QMetaObject::invokeMethod(
                shared->receiver,
                [answer, ticket = question.ticket, proxy = std::move(proxy)] {
                    answer(ticket, proxy);
                },
                Qt::QueuedConnection);
        }
    }
    lock.unlock();
}
