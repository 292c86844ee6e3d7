/*
 * A plain-text editor whose content can be kept to a length and character set fixed by what is
 * finally sent, with every line break counted as two characters. Keys, pasted or dropped text and
 * input-method commits each pass through admissible(), which measures the room left in the
 * document as it stands and returns the part that may go in. Text set by the program through
 * setMessageText() skips that check. The document holds its own separators, and messageText()
 * turns them into CR LF on the way out.
 */
#include "MessageMemo.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>

#include <algorithm>

#include "Submission.h"

namespace {

bool isBreak(QChar c) {
    return c == u'\n' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

// Length as sent: every break becomes CR LF.
qsizetype sentLength(const QString& text) {
    // "a\nb" has three characters and one break, so it counts as 4.
    qsizetype length = text.size();
    for (QChar c : text) {
        length += isBreak(c) ? 1 : 0;
    }
    return length;
}

} // namespace

MessageMemo::MessageMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setTabChangesFocus(true);
}

QString MessageMemo::messageText() const {
    // toPlainText() would turn no-break spaces into plain ones; the raw text keeps them.
    QString text = document()->toRawText();
    text.replace(QChar::LineSeparator, QChar::ParagraphSeparator);
    return text.replace(QChar::ParagraphSeparator, QLatin1String("\r\n"));
}

void MessageMemo::setMessageText(const QString& text) {
    // Setting the text would reset the cursor and the undo history, so equal text is left alone.
    // The comparison is made in CR LF form.
    if (messageText() == text) {
        return;
    }
    QString plain = text;
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    setPlainText(plain);
}

QString MessageMemo::admissible(const QString& text) const {
    const QString selected = textCursor().selectedText();
    // The selection is about to be replaced, so its length counts as free. With a maximum of 10, 9
    // used and 3 of them selected, the room is 10 - (9 - 3) = 4. Text set by the program may
    // already exceed the maximum; room is then negative and nothing is admitted.
    qsizetype room = m_maxLength - (sentLength(document()->toRawText()) - sentLength(selected));
    QString out;
    for (qsizetype i = 0; i < text.size() && room > 0; ++i) {
        QString piece(text[i]);
        if (text[i] == u'\r') {
            if (i + 1 < text.size() && text[i + 1] == u'\n') {
                ++i;
            }
            piece = QStringLiteral("\n");
        } else if (isBreak(text[i])) {
            piece = QStringLiteral("\n");
        } else if (text[i].isHighSurrogate() && i + 1 < text.size() &&
                   text[i + 1].isLowSurrogate()) {
            // Both halves of a surrogate pair are judged, kept or dropped as one piece.
            piece += text[++i];
        }
        if (!zantro::fitsWindows1251(piece)) {
            continue;
        }
        const qsizetype cost = piece == u'\n' ? 2 : piece.size();
        // Stops instead of skipping, so that nothing from behind a break that did not fit slips in
        // ahead of it: with a room of 1, "\nab" yields nothing.
        if (cost > room) {
            break;
        }
        out += piece;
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
        event->accept();
        return;
    }
    const QString typed = event->text();
    // Editing keys (Backspace, Delete, Escape) carry control characters and must always work,
    // even in a full field.
    const bool inserts =
        std::any_of(typed.begin(), typed.end(),
                    [](QChar c) { return c.category() != QChar::Other_Control; }) &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
    // A keystroke goes in whole or not at all, unlike a paste, which is cut to fit.
    if (inserts && admissible(typed) != typed) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void MessageMemo::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText()) {
        return;
    }
    const QString text = admissible(source->text());
    if (!text.isEmpty()) {
        insertPlainText(text);
    }
}

void MessageMemo::inputMethodEvent(QInputMethodEvent* event) {
    const QString commit = event->commitString();
    // Text still being composed is not part of the document yet, so it is not checked until it is
    // committed.
    if (commit.isEmpty()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent filtered(event->preeditString(), event->attributes());
    filtered.setCommitString(admissible(commit), event->replacementStart(),
                             event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&filtered);
}
