#include "NumberEdit.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>

#include "TypedText.h"
#include "Windows1251.h"

NumberEdit::NumberEdit(QWidget* parent) : QLineEdit(parent) {
    // Any other edit after the paste was undone takes the place of its redo.
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (!m_settingPaste && m_networkPaste && m_networkPaste->undone) {
            m_networkPaste.reset();
        }
    });
}

QString NumberEdit::admissible(const QString& text) const {
    // More than the field holds is never needed: QLineEdit cuts the rest to the room left.
    return zantro::windows1251Characters(zantro::withoutControls(zantro::withAsciiDigits(text)),
                                         maxLength());
}

bool NumberEdit::take(const zantro::NumberPaste& reading) {
    using Action = zantro::NumberPaste::Action;
    switch (reading.action) {
    case Action::Insert:
        if (!reading.text.isEmpty()) {
            insert(reading.text);
        }
        return true;
    case Action::Replace:
        if (reading.network >= 0) {
            m_networkPaste = NetworkPaste{text(), reading.text, reading.network};
            setPasteText(reading.text);
            emit networkPasted(reading.network);
            return true;
        }
        // Selected and typed over rather than set, so that undo brings the old text back.
        selectAll();
        insert(reading.text);
        return true;
    case Action::Refuse:
        break;
    }
    emit pasteRefused(reading.reason);
    return false;
}

// Set rather than typed over: the field's own history, which would undo the text without the
// operator, ends here.
void NumberEdit::setPasteText(const QString& text) {
    m_settingPaste = true;
    setText(text);
    m_settingPaste = false;
}

// The field's own history is undone first: the paste is what came before all of it.
bool NumberEdit::canUndoPaste() const {
    return m_networkPaste && !m_networkPaste->undone && !isUndoAvailable() &&
           text() == m_networkPaste->after && !isReadOnly();
}

bool NumberEdit::canRedoPaste() const {
    return m_networkPaste && m_networkPaste->undone && !isRedoAvailable() &&
           text() == m_networkPaste->before && !isReadOnly();
}

void NumberEdit::undoPaste() {
    m_networkPaste->undone = true;
    setPasteText(m_networkPaste->before);
    emit networkPasteUndone();
}

void NumberEdit::redoPaste() {
    m_networkPaste->undone = false;
    setPasteText(m_networkPaste->after);
    emit networkPasted(m_networkPaste->network);
}

void NumberEdit::pasteFrom(QClipboard::Mode mode) {
    take(zantro::readNumberPaste(QGuiApplication::clipboard()->text(mode),
                                 maxLength() - text().size() + selectedText().size()));
}

void NumberEdit::keyPressEvent(QKeyEvent* event) {
    if ((event->matches(QKeySequence::Undo) && canUndoPaste()) ||
        (event->matches(QKeySequence::Redo) && canRedoPaste())) {
        event->matches(QKeySequence::Undo) ? undoPaste() : redoPaste();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        // Shift+Ctrl+Insert pastes the selection where there is one, as QLineEdit does it.
        const bool selection = event->key() == Qt::Key_Insert &&
                               event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) &&
                               QGuiApplication::clipboard()->supportsSelection();
        if (!isReadOnly()) {
            pasteFrom(selection ? QClipboard::Selection : QClipboard::Clipboard);
        }
        event->accept();
        return;
    }
    const QString typed = typedText(event);
    if (!typed.isEmpty() && !isReadOnly()) {
        const QString text = admissible(typed);
        if (text != typed) {
            if (!text.isEmpty()) {
                insert(text);
            }
            event->accept();
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void NumberEdit::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty()) {
        event->setCommitString(admissible(event->commitString()), event->replacementStart(),
                               event->replacementLength());
    }
    QLineEdit::inputMethodEvent(event);
}

void NumberEdit::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasText() || isReadOnly()) {
        QLineEdit::dropEvent(event);
        return;
    }
    // A drop goes in at the place it falls, beside the selection, unless it is the selection
    // being moved within the field.
    const bool moved = event->source() == this && event->dropAction() == Qt::MoveAction;
    const zantro::NumberPaste reading =
        zantro::readNumberPaste(event->mimeData()->text(),
                                maxLength() - text().size() + (moved ? selectedText().size() : 0));
    if (reading.action != zantro::NumberPaste::Action::Insert) {
        if (take(reading)) {
            event->acceptProposedAction();
        } else {
            event->setDropAction(Qt::IgnoreAction);
            event->ignore();
        }
        return;
    }
    QMimeData text;
    text.setText(reading.text);
    QDropEvent filtered(event->position(), event->possibleActions(), &text, event->buttons(),
                        event->modifiers(), event->type());
    filtered.setDropAction(event->dropAction());
    QLineEdit::dropEvent(&filtered);
    event->setDropAction(filtered.dropAction());
    event->setAccepted(filtered.isAccepted());
}

void NumberEdit::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton && !isReadOnly() &&
        QGuiApplication::clipboard()->supportsSelection()) {
        deselect();
        pasteFrom(QClipboard::Selection);
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void NumberEdit::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    // The menu's Paste would insert the clipboard as it is, and its Undo and Redo know nothing of a
    // paste's network; they are found by the texts QLineEdit gives them, shortcuts aside, in the
    // language Qt's own translations speak. The context is not spelled out, so that the program's
    // translations do not take the texts in as their own.
    const char* const context = QLineEdit::staticMetaObject.className();
    const QString paste = QCoreApplication::translate(context, "&Paste");
    const QString undoText = QCoreApplication::translate(context, "&Undo");
    const QString redoText = QCoreApplication::translate(context, "&Redo");
    for (QAction* action : menu->actions()) {
        const QString label = action->text().section(QLatin1Char('\t'), 0, 0);
        if (label == paste) {
            disconnect(action, nullptr, this, nullptr);
            connect(action, &QAction::triggered, this,
                    [this] { pasteFrom(QClipboard::Clipboard); });
        } else if (label == undoText && canUndoPaste()) {
            disconnect(action, nullptr, this, nullptr);
            action->setEnabled(true);
            connect(action, &QAction::triggered, this, &NumberEdit::undoPaste);
        } else if (label == redoText && canRedoPaste()) {
            disconnect(action, nullptr, this, nullptr);
            action->setEnabled(true);
            connect(action, &QAction::triggered, this, &NumberEdit::redoPaste);
        }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
