#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "HttpFetch.h"

// Whether an answer of this Content-Type is a page the HTML parser reads. An answer without one
// counts: browsers sniff it, and find HTML in what a gateway sends.
bool isHtml(QByteArrayView contentType);

// What a browser's parser finds in a page for the hidden browser: the encoding it read the page
// in, and the page's meta refreshes that took effect, in the order the parser inserted them.
struct PageReading {
    QByteArray encoding;
    QList<PageRefresh> refreshes;
};

// Reads `body` (the start of a page, or all of it) as a browser with scripts on does: the encoding
// as the HTML standard sniffs it, then libgumbo's HTML5 parser over the text. Only real elements
// count: nothing in comments, scripts, <title>, <textarea>, <noscript>, <template> or foreign
// content. Nothing when the parse needs more than MemoryBudget, or `stopped` says to stop (both
// are looked at whenever the parser takes memory).
inline constexpr size_t MemoryBudget = 10 * 1024 * 1024;
std::optional<PageReading> readPage(QByteArrayView body, QByteArrayView contentType,
                                    const std::function<bool()>& stopped = {});

// Reads pages on a thread of its own: a hostile page can hold a parser for seconds, and the window
// must not wait meanwhile. One page at a time; a newer one replaces a page not yet taken up and
// stops one under way. What it reads comes back in steps: first the page's first 64 KiB, where
// nearly every page's refresh stands, then the whole body; each as much of it as the parser can
// read within MemoryBudget.
class PageReader {
public:
    static constexpr qsizetype FirstStep = 64 * 1024;
    // The least of a page that is read, when even its first step is more than the parser can take.
    static constexpr qsizetype LastStep = 2 * 1024;

    // `answer` runs on `receiver`'s thread; `last` is set on the last step.
    using Answer = std::function<void(quint64 ticket, const PageReading& reading, bool last)>;

    PageReader(QObject* receiver, Answer answer);
    ~PageReader();

    PageReader(const PageReader&) = delete;
    PageReader& operator=(const PageReader&) = delete;

    void read(quint64 ticket, QByteArray body, QByteArray contentType);
    // No answer comes for the page asked for last, and its reading stops.
    void cancel();

private:
    struct Page {
        quint64 ticket = 0;
        QByteArray body;
        QByteArray contentType;
    };
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::optional<Page> page;
        std::atomic<quint64> wanted{0}; // the page to read; 0: none
        QObject* receiver = nullptr;
        bool stopping = false;
        bool busy = false;
    };

    static void work(const std::shared_ptr<Shared>& shared, const Answer& answer);
    static void readInSteps(Shared& shared, const Answer& answer, const Page& page);

    std::shared_ptr<Shared> m_shared;
    Answer m_answer;
    std::thread m_worker;
};
