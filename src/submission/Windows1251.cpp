#include "Windows1251.h"

#include "CodePage1251.h"

#include <QByteArrayView>
#include <QList>
#include <QVarLengthArray>

#include <QtAlgorithms>

#include <algorithm>
#include <array>
#include <bitset>
#include <vector>

// Why not simply text.normalized(NFC) and then a look at every character: Qt composes, decomposes
// and reorders marks in place, each step moving the rest of the string, so a long paste of
// decomposed letters, or of marks in alternating classes, takes minutes; and even handed over in
// short pieces, 10 MB of decomposed letters took it some 140 ms. So the composed form is worked
// out here only as far as the code page can tell, from tables taken once from Qt's own Unicode
// data; a test holds the result to QString::normalized.
//
// The text is cut into pieces. Every character of Windows-1251 is a starter that never combines
// with what comes before it, and so is every character whose canonical decomposition begins with
// one (such as "é", or the Kelvin sign, which becomes "K"): the composed form never reaches across
// them. Each such character therefore begins a piece; what follows it up to the next one can only
// be marks, or characters that decompose to nothing of the code page. Of a piece's composed form,
// only its first character can be in the code page: the piece's first letter with whatever marks
// combine with it. Which marks those are depends on a few of them only:
//   - marks of a combining class that no composition onto a code-page letter uses can neither
//     combine with the letter nor block a mark that does;
//   - after a starter, nothing combines with the letter any more;
//   - a mark combines only once every earlier mark of its class has, and no composition onto a
//     code-page letter takes more than two marks, so the first two of a class suffice.
// Text before the first such character turns into nothing of the code page.

namespace zantro {
namespace {

// Per code unit of the Basic Multilingual Plane: one of these two, or the combining class of the
// first character of its canonical decomposition (0 for a surrogate half).
constexpr quint8 InCodePage = 255;
constexpr quint8 OnCodePage = 254; // decomposes to a character of the code page and marks

constexpr int MarksPerClass = 2;

// A map filled once and then only read: open addressing in a power-of-two table at most half
// full, which answers in a few nanoseconds where QHash takes tens, and the filter asks for every
// mark of a paste.
template <typename Value> class FixedMap {
public:
    void insert(quint64 key, const Value& value) {
        if (2 * (m_count + 1) > m_slots.size()) {
            std::vector<Slot> old(std::max<size_t>(16, 2 * m_slots.size()));
            old.swap(m_slots);
            m_shift = 64 - qCountTrailingZeroBits(m_slots.size());
            m_count = 0;
            for (const Slot& slot : old) {
                if (slot.key != Empty) {
                    place(slot.key, slot.value);
                }
            }
        }
        place(key, value);
    }
    const Value* find(quint64 key) const {
        for (size_t i = first(key); !m_slots.empty(); i = (i + 1) & (m_slots.size() - 1)) {
            if (m_slots[i].key == key) {
                return &m_slots[i].value;
            }
            if (m_slots[i].key == Empty) {
                break;
            }
        }
        return nullptr;
    }

private:
    static constexpr quint64 Empty = ~quint64(0);
    struct Slot {
        quint64 key = Empty;
        Value value{};
    };
    size_t first(quint64 key) const {
        return m_slots.empty() ? 0 : size_t((key * 0x9E3779B97F4A7C15ULL) >> m_shift);
    }
    void place(quint64 key, const Value& value) {
        size_t i = first(key);
        while (m_slots[i].key != Empty) {
            i = (i + 1) & (m_slots.size() - 1);
        }
        m_slots[i] = {key, value};
        ++m_count;
    }
    std::vector<Slot> m_slots;
    int m_shift = 64;
    size_t m_count = 0;
};

struct Mark {
    char32_t c;
    int combiningClass;
};
using Marks = QVarLengthArray<Mark, 16>;

struct Decomposition {
    std::array<Mark, 4> parts{}; // the full canonical decomposition, each part with its class
    int size = 0;
    char32_t composedAlone = 0; // the first character of the character's own composed form
};

struct Tables {
    std::array<quint8, 0x10000> kind{};
    // The combining classes of the marks in decompositions of characters of the two kinds above.
    std::bitset<256> composing;
    // The decompositions of the characters of the two kinds, and of the marks of those classes,
    // that have one.
    std::bitset<0x10000> decomposes;
    FixedMap<Decomposition> decompositions;
    // The compositions onto characters of the two kinds, by base and mark, and the marks that
    // make any.
    std::bitset<0x10000> composes;
    FixedMap<char32_t> composites;
};

quint64 pair(char32_t base, char32_t mark) {
    return quint64(base) << 32 | mark;
}

char32_t firstCodePoint(QStringView text) {
    return text.size() > 1 && text[0].isHighSurrogate() ? QChar::surrogateToUcs4(text[0], text[1])
                                                        : text[0].unicode();
}

// Built on first use, from what Qt itself knows of the code page and of Unicode.
const Tables& tables() {
    static const Tables built = [] {
        Tables t;
        // A character counts only where one encoder gives back the very byte it was decoded from.
        std::bitset<0x10000> inCodePage;
        for (int byte = 0; byte < 256; ++byte) {
            const char raw = char(byte);
            const std::optional<QString> decoded = cp1251::decode(QByteArrayView(&raw, 1));
            if (decoded && decoded->size() == 1 && !decoded->at(0).isSurrogate() &&
                cp1251::encode(*decoded) == QByteArray(1, raw)) {
                inCodePage.set(decoded->at(0).unicode());
            }
        }
        const auto decompose = [&t](char16_t c) {
            const QString self = QString(QChar(c));
            Decomposition d;
            for (const uint part : self.normalized(QString::NormalizationForm_D).toUcs4()) {
                d.parts.at(size_t(d.size++)) = {part, QChar::combiningClass(part)};
            }
            d.composedAlone = self.normalized(QString::NormalizationForm_C).toUcs4().at(0);
            t.decomposes.set(c);
            t.decompositions.insert(c, d);
            return d;
        };
        for (char32_t c = 0; c < 0x10000; ++c) {
            char32_t first = c;
            while (QChar::decompositionTag(first) == QChar::Canonical) {
                first = firstCodePoint(QChar::decomposition(first));
            }
            if (first >= 0x10000 || !inCodePage[first]) {
                t.kind[c] = quint8(QChar::combiningClass(first));
                continue;
            }
            t.kind[c] = inCodePage[c] ? InCodePage : OnCodePage;
            if (first == c) {
                continue;
            }
            const Decomposition d = decompose(char16_t(c));
            for (int i = 1; i < d.size; ++i) {
                t.composing.set(size_t(d.parts.at(size_t(i)).combiningClass));
            }
            // A base and one mark, and not among the characters the composed form never uses.
            const QList<uint> parts = QChar::decomposition(c).toUcs4();
            if (parts.size() == 2 && d.composedAlone == c) {
                t.composites.insert(pair(parts[0], parts[1]), c);
                if (parts[1] < 0x10000) {
                    t.composes.set(parts[1]);
                }
            }
        }
        for (char32_t c = 0; c < 0x10000; ++c) {
            if (t.kind[c] < OnCodePage && t.composing[t.kind[c]] &&
                QChar::decompositionTag(c) == QChar::Canonical) {
                decompose(char16_t(c));
            }
        }
        return t;
    }();
    return built;
}

quint8 kindOf(const Tables& t, char32_t c) {
    if (c < 0x10000) {
        return t.kind[c];
    }
    // Beyond the first plane, every canonical decomposition begins with a starter.
    return QChar::decompositionTag(c) == QChar::Canonical ? 0 : quint8(QChar::combiningClass(c));
}

const Decomposition* decompositionOf(const Tables& t, char32_t c) {
    return c < 0x10000 && t.decomposes[c] ? t.decompositions.find(c) : nullptr;
}

// The letter `first` with each of `marks` (decomposed) that reaches it in canonical order and
// combines; or, once it has taken a mark and is not in the code page, the letter so far: no letter
// of the code page has more than one mark, so none can come of it any more.
char32_t composed(const Tables& t, char32_t first, Marks& marks) {
    // Canonical order: by combining class, stable. A handful of marks at most.
    for (qsizetype i = 1; i < marks.size(); ++i) {
        for (qsizetype j = i; j > 0 && marks[j - 1].combiningClass > marks[j].combiningClass; --j) {
            std::swap(marks[j - 1], marks[j]);
        }
    }
    // A mark is blocked by an earlier one left over of the same class, which in canonical order is
    // the last one left over.
    int leftOverClass = 0;
    for (const Mark& mark : marks) {
        if (mark.combiningClass != leftOverClass && (mark.c >= 0x10000 || t.composes[mark.c])) {
            if (const char32_t* composite = t.composites.find(pair(first, mark.c))) {
                first = *composite;
                if (first >= 0x10000 || t.kind[first] != InCodePage) {
                    return first;
                }
                continue;
            }
        }
        leftOverClass = mark.combiningClass;
    }
    return first;
}

} // namespace

QString windows1251Characters(QStringView text, qsizetype limit) {
    const Tables& t = tables();
    QString out;
    std::array<quint8, 256> kept{}; // marks of each class kept for the current piece
    Marks marks;                    // the piece's marks, decomposed: the head's own, then the rest
    qsizetype i = 0;
    while (i < text.size() && out.size() < limit) {
        const char16_t head = text[i].unicode();
        const quint8 headKind = t.kind[head];
        ++i;
        if (headKind != InCodePage && headKind != OnCodePage) {
            continue;
        }
        const Decomposition* headParts = decompositionOf(t, head);
        char32_t first = head;
        marks.clear();
        if (headParts) {
            first = headParts->parts[0].c;
            marks.append(headParts->parts.data() + 1, headParts->size - 1);
        }
        const qsizetype ownMarks = marks.size();
        bool afterStarter = false;
        while (i < text.size()) {
            const qsizetype n =
                text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()
                    ? 2
                    : 1;
            const char32_t c = firstCodePoint(text.sliced(i, n));
            const quint8 kind = kindOf(t, c);
            if (kind == InCodePage || kind == OnCodePage) {
                break;
            }
            i += n;
            afterStarter = afterStarter || kind == 0;
            if (afterStarter || !t.composing[kind] || kept[kind] == MarksPerClass) {
                continue;
            }
            ++kept[kind];
            if (const Decomposition* parts = decompositionOf(t, c)) {
                marks.append(parts->parts.data(), parts->size);
            } else {
                marks.append({c, kind});
            }
        }
        for (const Mark& mark : marks) {
            kept[size_t(mark.combiningClass)] = 0;
        }
        // With no marks after it, the head composes as it does on its own.
        const char32_t letter = marks.size() > ownMarks ? composed(t, first, marks)
                                : headParts             ? headParts->composedAlone
                                                        : head;
        if (letter < 0x10000 && t.kind[letter] == InCodePage) {
            out += QChar(char16_t(letter));
        }
    }
    return out;
}

} // namespace zantro
