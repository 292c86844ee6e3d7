#include "PageReader.h"

#include <gumbo.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <new>
#include <vector>

#include "TextEncoding.h"

namespace {

// libgumbo allocates through this arena, and from here all it takes is known: a parse that goes
// over its budget or is told to stop is left at once (gumbo is C and holds nothing that needs
// unwinding), and everything is freed together, without walking gumbo's tree, which gumbo itself
// does by recursion, as deep as a page nests its elements. What gumbo frees is not reused: it
// frees little before the end (a tenth to a third of what it takes), and gumbo takes most of its
// memory in blocks so small that malloc's own bookkeeping would double their cost.
class Arena {
public:
    Arena(size_t budget, const std::function<bool()>& stopped)
        : m_budget(budget), m_stopped(stopped) {}
    ~Arena() {
        while (m_chunks) {
            Chunk* next = m_chunks->next;
            std::free(m_chunks);
            m_chunks = next;
        }
    }
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    GumboOutput* parse(const QByteArray& source) {
        GumboOptions options = kGumboDefaultOptions;
        options.allocator = &Arena::allocate;
        options.deallocator = &Arena::release;
        options.userdata = this;
        options.max_errors = 0; // a broken page's errors would only take memory
        return guarded(options, source);
    }

private:
    // Gumbo's structures hold pointers, sizes and integers, nothing aligned wider.
    static constexpr size_t Alignment = alignof(void*);
    static constexpr size_t ChunkSize = 256 * 1024;
    struct Chunk {
        Chunk* next;
    };

    GumboOutput* guarded(const GumboOptions& options, const QByteArray& source) {
        // Nothing between here and gumbo's return has a destructor to skip.
        if (setjmp(m_escape) != 0) {
            return nullptr;
        }
        return gumbo_parse_with_options(&options, source.constData(), size_t(source.size()));
    }

    static void* allocate(void* self, size_t size) {
        auto* arena = static_cast<Arena*>(self);
        if (arena->m_stopped && arena->m_stopped()) {
            std::longjmp(arena->m_escape, 1);
        }
        const size_t rounded = (size + Alignment - 1) & ~(Alignment - 1);
        if (rounded > arena->m_left) {
            const size_t chunk = qMax(ChunkSize, sizeof(Chunk) + rounded);
            void* memory = chunk <= arena->m_budget - arena->m_used ? std::malloc(chunk) : nullptr;
            if (!memory) {
                std::longjmp(arena->m_escape, 1);
            }
            arena->m_chunks = new (memory) Chunk{arena->m_chunks};
            arena->m_used += chunk;
            arena->m_free = reinterpret_cast<char*>(arena->m_chunks + 1);
            arena->m_left = chunk - sizeof(Chunk);
        }
        void* block = arena->m_free;
        arena->m_free += rounded;
        arena->m_left -= rounded;
        return block;
    }

    static void release(void* /*self*/, void* /*pointer*/) {}

    size_t m_budget;
    const std::function<bool()>& m_stopped;
    size_t m_used = 0;
    Chunk* m_chunks = nullptr;
    char* m_free = nullptr;
    size_t m_left = 0;
    std::jmp_buf m_escape{};
};

bool equalsIgnoringCase(const char* text, QByteArrayView word) {
    return text && QByteArrayView(text).compare(word, Qt::CaseInsensitive) == 0;
}

const char* attribute(const GumboElement& element, const char* name) {
    const GumboAttribute* found = gumbo_get_attribute(&element.attributes, name);
    return found ? found->value : nullptr;
}

struct Found {
    qsizetype at = 0; // in the parser's input, which gives the order the parser met them in
    QByteArray value;
};

// What a walk over one parse's tree finds.
struct Tree {
    QList<qsizetype> noscripts; // where the text of each <noscript> begins
    QList<Found> refreshes;     // content of each meta refresh
    QList<Found> bases;         // href of each <base>, in tree order
    std::optional<Found> declaredEncoding;
};

// A document's elements in tree order. Those inside <template> belong to no document, those inside
// <noscript> are text to a browser running scripts, and foreign (SVG, MathML) ones are no HTML
// meta or base; a <noscript> of any of them still changes how the rest of the page is read.
Tree walk(const GumboOutput& output) {
    Tree tree;
    struct Visit {
        const GumboNode* node;
        bool inTemplate;
        bool inNoscript;
    };
    std::vector<Visit> pending{{output.document, false, false}};
    while (!pending.empty()) {
        const Visit visit = pending.back();
        pending.pop_back();
        const GumboNode& node = *visit.node;
        const GumboVector* children = nullptr;
        bool inTemplate = visit.inTemplate;
        bool inNoscript = visit.inNoscript;
        if (node.type == GUMBO_NODE_DOCUMENT) {
            children = &node.v.document.children;
        } else if (node.type == GUMBO_NODE_ELEMENT || node.type == GUMBO_NODE_TEMPLATE) {
            const GumboElement& element = node.v.element;
            children = &element.children;
            inTemplate = inTemplate || node.type == GUMBO_NODE_TEMPLATE;
            const qsizetype at = element.start_pos.offset;
            const bool html = element.tag_namespace == GUMBO_NAMESPACE_HTML;
            if (html && element.tag == GUMBO_TAG_NOSCRIPT) {
                inNoscript = true;
                if (element.original_tag.length > 0) {
                    tree.noscripts.append(at + qsizetype(element.original_tag.length));
                }
            } else if (html && element.tag == GUMBO_TAG_META && !visit.inNoscript) {
                const char* equiv = attribute(element, "http-equiv");
                const char* content = attribute(element, "content");
                const char* charset = attribute(element, "charset");
                // The parser changes the encoding for a meta in a template too.
                std::optional<QByteArray> declared;
                if (charset) {
                    declared = encoding::forLabel(charset);
                }
                if (!declared && content && equalsIgnoringCase(equiv, "content-type")) {
                    declared = encoding::inMetaContent(content);
                }
                if (declared && (!tree.declaredEncoding || at < tree.declaredEncoding->at)) {
                    tree.declaredEncoding = Found{at, *declared};
                }
                if (!inTemplate && content && *content && equalsIgnoringCase(equiv, "refresh")) {
                    tree.refreshes.append({at, QByteArray(content)});
                }
            } else if (html && element.tag == GUMBO_TAG_BASE && !inTemplate && !inNoscript) {
                if (const char* href = attribute(element, "href")) {
                    tree.bases.append({at, QByteArray(href)});
                }
            }
        }
        if (children) {
            for (unsigned int i = children->length; i > 0; --i) {
                pending.push_back(
                    {static_cast<const GumboNode*>(children->data[i - 1]), inTemplate, inNoscript});
            }
        }
    }
    return tree;
}

// Where the text of a <noscript> that begins at `from` ends, as a browser's tokenizer finds it: at
// the first "</noscript" that a space, '/' or '>' follows, or at the end.
qsizetype noscriptEnd(const QByteArray& source, qsizetype from) {
    constexpr QByteArrayView endTag("</noscript");
    for (qsizetype at = source.indexOf('<', from); at >= 0; at = source.indexOf('<', at + 1)) {
        if (source.size() - at <= endTag.size()) {
            break;
        }
        const char after = source[at + endTag.size()];
        if (QByteArrayView(source).sliced(at, endTag.size()).compare(endTag, Qt::CaseInsensitive) ==
                0 &&
            QByteArrayView("\t\n\f\r />").contains(after)) {
            return at;
        }
    }
    return source.size();
}

// How many times a page's <noscript> text is blanked and the page parsed again, at most.
constexpr int NoscriptRounds = 4;

// Parses `source` as a browser with scripts on would see it. libgumbo parses as one with scripts
// off, which reads the inside of a <noscript> as markup; so the text of each <noscript> it finds is
// blanked, and the page parsed again, until no new one turns up.
std::optional<Tree> parse(QByteArray& source, const std::function<bool()>& stopped) {
    QList<qsizetype> blanked;
    for (int round = 1;; ++round) {
        Tree tree;
        {
            Arena arena(MemoryBudget, stopped);
            const GumboOutput* output = arena.parse(source);
            if (!output) {
                return std::nullopt;
            }
            tree = walk(*output);
        }
        QList<qsizetype> fresh;
        for (const qsizetype start : std::as_const(tree.noscripts)) {
            if (!blanked.contains(start)) {
                fresh.append(start);
            }
        }
        if (fresh.isEmpty() || round == NoscriptRounds) {
            return tree;
        }
        std::sort(fresh.begin(), fresh.end());
        qsizetype done = 0;
        for (const qsizetype start : std::as_const(fresh)) {
            if (start < done) {
                continue; // inside a noscript's text blanked just now
            }
            done = noscriptEnd(source, start);
            std::fill(source.begin() + start, source.begin() + done, ' ');
            blanked.append(start);
        }
    }
}

// The HTML standard's "change the encoding", for a meta the parser meets while the encoding is
// still a guess.
QByteArray changedEncoding(const QByteArray& current, const QByteArray& declared) {
    if (current == "utf-16le" || current == "utf-16be") {
        return current;
    }
    if (declared == "utf-16le" || declared == "utf-16be") {
        return "utf-8";
    }
    if (declared == "x-user-defined") {
        return "windows-1252";
    }
    return declared;
}

} // namespace

bool isHtml(QByteArrayView contentType) {
    const qsizetype semicolon = contentType.indexOf(';');
    const QByteArrayView essence =
        (semicolon < 0 ? contentType : contentType.first(semicolon)).trimmed();
    return essence.isEmpty() || essence.compare("text/html", Qt::CaseInsensitive) == 0 ||
           essence.compare("application/xhtml+xml", Qt::CaseInsensitive) == 0;
}

std::optional<PageReading> readPage(QByteArrayView body, QByteArrayView contentType,
                                    const std::function<bool()>& stopped) {
    const encoding::Sniffed sniffed = encoding::sniff(body, contentType);
    PageReading reading{sniffed.name, {}};
    std::optional<Tree> tree;
    for (int pass = 0; pass < 2; ++pass) {
        QByteArray source =
            encoding::decode(body.sliced(sniffed.bomLength), reading.encoding).toUtf8();
        tree = parse(source, stopped);
        if (!tree) {
            return std::nullopt;
        }
        if (sniffed.certain || !tree->declaredEncoding) {
            break;
        }
        const QByteArray changed = changedEncoding(reading.encoding, tree->declaredEncoding->value);
        if (changed == reading.encoding) {
            break;
        }
        // The page read again from the start in the encoding it declares, as a browser does.
        reading.encoding = changed;
    }
    std::stable_sort(tree->refreshes.begin(), tree->refreshes.end(),
                     [](const Found& a, const Found& b) { return a.at < b.at; });
    for (const Found& refresh : std::as_const(tree->refreshes)) {
        PageRefresh page;
        page.content = encoding::addressBytes(QString::fromUtf8(refresh.value), reading.encoding);
        // The first <base> in the document when the meta was inserted; later ones come too late.
        for (const Found& base : std::as_const(tree->bases)) {
            if (base.at < refresh.at) {
                page.base = encoding::addressBytes(QString::fromUtf8(base.value), reading.encoding);
                break;
            }
        }
        reading.refreshes.append(page);
    }
    return reading;
}

PageReader::PageReader(QObject* receiver, Answer answer)
    : m_shared(std::make_shared<Shared>()), m_answer(std::move(answer)) {
    m_shared->receiver = receiver;
}

PageReader::~PageReader() {
    if (!m_worker.joinable()) {
        return;
    }
    bool busy = false;
    {
        const std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->receiver = nullptr;
        m_shared->stopping = true;
        m_shared->wanted = 0;
        busy = m_shared->busy;
    }
    m_shared->wake.notify_one();
    // The parse stops the next time it takes memory, which it may not do for a while on a page
    // made to hold it; closing the window does not wait for that. The thread owns what it uses.
    if (busy) {
        m_worker.detach();
    } else {
        m_worker.join();
    }
}

void PageReader::read(quint64 ticket, QByteArray body, QByteArray contentType) {
    if (!m_worker.joinable()) {
        m_worker = std::thread(&PageReader::work, m_shared, m_answer);
    }
    {
        const std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->page = Page{ticket, std::move(body), std::move(contentType)};
        m_shared->wanted = ticket;
    }
    m_shared->wake.notify_one();
}

void PageReader::cancel() {
    const std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->page.reset();
    m_shared->wanted = 0;
}

void PageReader::work(const std::shared_ptr<Shared>& shared, const Answer& answer) {
    std::unique_lock<std::mutex> lock(shared->mutex);
    while (true) {
        shared->wake.wait(lock, [&] { return shared->stopping || shared->page; });
        if (shared->stopping) {
            break;
        }
        const Page page = *std::exchange(shared->page, std::nullopt);
        shared->busy = true;
        lock.unlock();
        readInSteps(*shared, answer, page);
        lock.lock();
        shared->busy = false;
    }
}

void PageReader::readInSteps(Shared& shared, const Answer& answer, const Page& page) {
    const std::function<bool()> stopped = [&] { return shared.wanted != page.ticket; };
    // Posted under the lock, so the receiver cannot be deleted in between; events posted to it
    // are dropped with it.
    const auto post = [&](const PageReading& reading, bool last) {
        const std::lock_guard<std::mutex> lock(shared.mutex);
        if (shared.receiver && !stopped()) {
            QMetaObject::invokeMethod(
                shared.receiver,
                [answer, ticket = page.ticket, reading, last] { answer(ticket, reading, last); },
                Qt::QueuedConnection);
        }
    };
    // A page the parser cannot read whole within its budget is read as far as it can: an element
    // the parser makes of a part of a page, it makes of the whole page too.
    const QByteArrayView body(page.body);
    const auto readDown = [&](qsizetype size, qsizetype floor) -> std::optional<PageReading> {
        while (!stopped()) {
            if (std::optional<PageReading> read =
                    readPage(body.first(size), page.contentType, stopped)) {
                return read;
            }
            size /= 2;
            if (size <= floor) {
                break;
            }
        }
        return std::nullopt;
    };
    std::optional<PageReading> read = readDown(qMin(body.size(), FirstStep), LastStep);
    if (body.size() > FirstStep) {
        if (read) {
            post(*read, false);
        }
        if (std::optional<PageReading> more = readDown(body.size(), FirstStep)) {
            read = std::move(more);
        }
    }
    post(read.value_or(PageReading{}), true);
}
