#include "Windows1251.h"

#include <QByteArrayView>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QVarLengthArray>

#include <array>
#include <bitset>

// Why not simply text.normalized(NFC) and then a look at every character: Qt composes, decomposes
// and reorders marks in place, each step moving the rest of the string, so a long paste of
// decomposed letters, or of marks in alternating classes, takes minutes. Here the text is cut into
// pieces that the composed form treats independently, everything that cannot end up as a
// character of the code page is skipped without being normalised, and what is left goes to Qt in
// short batches.
//
// The pieces. Every character of Windows-1251 is a starter that never combines with what comes
// before it, and so is every character whose canonical decomposition begins with one (such as
// "é", or the Kelvin sign, which becomes "K"): the composed form never reaches across them. Each
// such character therefore begins a piece; what follows it up to the next one can only be marks,
// or characters that decompose to nothing of the code page. Of a piece's composed form, only its
// first character can be in the code page, and which it is depends on a few of the marks only:
//   - marks of a combining class that no composition onto a code-page letter uses can neither
//     combine with the letter nor block a mark that does;
//   - after a starter, nothing combines with the letter any more;
//   - of each class, a mark can combine only once every earlier mark of its class has, and no
//     letter of the code page takes more than two marks, so the first two of a class suffice.
// Text before the first such character turns into nothing of the code page.

namespace zantro {
namespace {

// Per code unit of the Basic Multilingual Plane: one of these two, or the combining class of the
// first character of its canonical decomposition (0 for a surrogate half).
constexpr quint8 InCodePage = 255;
constexpr quint8 OnCodePage = 254; // decomposes to a character of the code page and marks

constexpr int MarksPerClass = 2;
constexpr qsizetype BatchLength = 64;

struct Tables {
    std::array<quint8, 0x10000> kind{};
    // The combining classes of the marks in decompositions of characters of the two kinds above.
    std::bitset<256> composing;
};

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
        QStringDecoder decoder("windows-1251");
        QStringEncoder encoder("windows-1251");
        for (int byte = 0; byte < 256; ++byte) {
            const char raw = char(byte);
            const QString decoded = decoder.decode(QByteArrayView(&raw, 1));
            if (decoded.size() == 1 && !decoded[0].isSurrogate() &&
                QByteArray(encoder.encode(decoded)) == QByteArrayView(&raw, 1)) {
                inCodePage.set(decoded[0].unicode());
            }
        }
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
            if (first != c) {
                const QString marks =
                    QString(QChar(char16_t(c))).normalized(QString::NormalizationForm_D);
                for (QChar mark : QStringView(marks).sliced(1)) {
                    t.composing.set(QChar::combiningClass(mark.unicode()));
                }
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

} // namespace

QString windows1251Characters(QStringView text, qsizetype limit) {
    const Tables& t = tables();
    QString out;
    QString batch;           // whole pieces, still to be brought to the composed form
    bool batchPlain = true;  // only characters of the code page, which the composed form keeps
    const auto flush = [&] { // false once `limit` characters are out
        const QString composed =
            batchPlain ? batch : batch.normalized(QString::NormalizationForm_C);
        batch.clear();
        batchPlain = true;
        for (QChar c : composed) {
            if (out.size() >= limit) {
                break;
            }
            if (t.kind[c.unicode()] == InCodePage) {
                out += c;
            }
        }
        return out.size() < limit;
    };

    std::array<quint8, 256> kept{}; // marks of each class kept for the current piece
    QVarLengthArray<quint8, 8> keptClasses;
    qsizetype i = 0;
    while (i < text.size() && limit > 0) {
        const quint8 head = t.kind[text[i].unicode()];
        ++i;
        if (head != InCodePage && head != OnCodePage) {
            continue;
        }
        batch += text[i - 1];
        batchPlain = batchPlain && head == InCodePage;
        bool afterStarter = false;
        while (i < text.size()) {
            const qsizetype n =
                text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()
                    ? 2
                    : 1;
            const QStringView unit = text.sliced(i, n);
            const quint8 kind = kindOf(t, firstCodePoint(unit));
            if (kind == InCodePage || kind == OnCodePage) {
                break;
            }
            i += n;
            afterStarter = afterStarter || kind == 0;
            if (afterStarter || !t.composing[kind] || kept[kind] == MarksPerClass) {
                continue;
            }
            if (kept[kind]++ == 0) {
                keptClasses.append(kind);
            }
            batch += unit;
            batchPlain = false;
        }
        for (quint8 c : keptClasses) {
            kept[c] = 0;
        }
        keptClasses.clear();
        if (batch.size() >= BatchLength && !flush()) {
            return out;
        }
    }
    if (!batch.isEmpty()) {
        flush();
    }
    return out;
}

} // namespace zantro
