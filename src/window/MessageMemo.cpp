/*
 * A message editor that rewrites incoming text into what can be sent before it enters the
 * document. admissible() does this in stages: it unifies line breaks, filters control characters,
 * converts to Windows-1251 characters and cuts the result to the room left. Keys, pastes, drops
 * and input-method commits share that path, and each inserts whatever part of its text survives.
 * setMessageText() bypasses it, and messageText() gives the content back with CR LF breaks.
 */
#include "MessageMemo.h"

#include <QInputMethodEvent>
#include <QMimeData>

#include "FieldInput.h"
#include "TypedText.h"
#include "Windows1251.h"

namespace {

bool isBreak(QChar c) {
    return c == u'\n' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

// Length as sent: every break becomes CR LF.
qsizetype sentLength(const QString& text) {
    qsizetype length = text.size();
    for (QChar c : text) {
        length += isBreak(c) ? 1 : 0;
    }
    return length;
}

// Every line break as one LF: CR LF, a lone CR and the Unicode separators alike.
QString withLineFeeds(const QString& text) {
    const auto otherBreak = [](QChar c) { return c == u'\r' || (isBreak(c) && c != u'\n'); };
    // Text with no other break than LF is returned as it is, without building a copy.
    if (!text.contains(u'\r') && !text.contains(QChar::LineSeparator) &&
        !text.contains(QChar::ParagraphSeparator)) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            // Only the CR of a CR LF is skipped; the next round copies its LF. "a\r\nb\rc" becomes
            // "a\nb\nc".
            continue;
        }
        out += otherBreak(text[i]) ? QChar(u'\n') : text[i];
    }
    return out;
}

} // namespace

MessageMemo::MessageMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setTabChangesFocus(true);
}

QString MessageMemo::messageText() const {
    // toPlainText() would turn no-break spaces into plain ones; the raw text keeps them.
    QString text = document()->toRawText();
    // Both separators are folded into one first, so that a single replacement makes every break CR
    // LF.
    text.replace(QChar::LineSeparator, QChar::ParagraphSeparator);
    return text.replace(QChar::ParagraphSeparator, QLatin1String("\r\n"));
}

void MessageMemo::setMessageText(const QString& text) {
    if (messageText() == text) {
        return;
    }
    QString plain = text;
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    setPlainText(plain);
}

QString MessageMemo::admissible(const QString& text) const {
    const QString selected = textCursor().selectedText();
    // The selection counts as free, since the insertion replaces it. With a maximum of 10, a
    // document of 10 and a selected line break, which counts as 2, the room is 2.
    qsizetype room = m_maxLength - (sentLength(document()->toRawText()) - sentLength(selected));
    QString out;
    // No character costs less than one, so `room` of them always fill the room.
    const QString plain = zantro::withoutControls(withLineFeeds(text), u"\n\t");
    for (QChar c : zantro::windows1251Characters(plain, room)) {
        const qsizetype cost = c == u'\n' ? 2 : 1;
        if (cost > room) {
            // A line break needs two places; with one left the text ends here, and later
            // characters are not pulled forward into the gap.
            break;
        }
        out += c;
        room -= cost;
    }
    return out;
}

void MessageMemo::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Shift+Enter would otherwise put a line separator in, which no code page carries.
        if (!isReadOnly() && !admissible(QStringLiteral("\n")).isEmpty()) {
            insertPlainText(QStringLiteral("\n"));
        }
        // Accepted even when the break was refused, so that Enter does not travel on to the parent
        // widget.
        event->accept();
        return;
    }
    const QString typed = typedText(event);
    if (!typed.isEmpty()) {
        const QString text = admissible(typed);
        // The base class would insert the event's own text, so altered text is inserted here and
        // the event ends. Unaltered text, and keys that type nothing, take the normal path below.
        if (text != typed) {
            // insertPlainText() does not heed the read-only state itself. Given an empty string,
            // it would still delete the selection.
            if (!text.isEmpty() && !isReadOnly()) {
                insertPlainText(text);
            }
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void MessageMemo::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText()) {
        return;
    }
    const QString text = admissible(source->text());
    // A paste with nothing admissible in it leaves the selection standing.
    if (!text.isEmpty()) {
        insertPlainText(text);
    }
}

void MessageMemo::inputMethodEvent(QInputMethodEvent* event) {
    // The commit text is replaced within the event itself, so the text still being composed and
    // its attributes reach the base class unchanged.
    if (!event->commitString().isEmpty()) {
        event->setCommitString(admissible(event->commitString()), event->replacementStart(),
                               event->replacementLength());
    }
    QPlainTextEdit::inputMethodEvent(event);
}
