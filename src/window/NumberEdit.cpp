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

NumberEdit::NumberEdit(QWidget* parent) : QLineEdit(parent) {}

QString NumberEdit::admissible(const QString& text) const {
    // More than the field holds is never needed: QLineEdit cuts the rest to the room left.
    return zantro::windows1251Characters(zantro::withoutControls(text), maxLength());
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
        // Selected and typed over rather than set, so that undo brings the old text back.
        selectAll();
        insert(reading.text);
        if (reading.network >= 0) {
            emit networkPasted(reading.network);
        }
        return true;
    case Action::Refuse:
        break;
    }
    emit pasteRefused(reading.reason);
    return false;
}

void NumberEdit::pasteFrom(QClipboard::Mode mode) {
    take(zantro::readNumberPaste(QGuiApplication::clipboard()->text(mode),
                                 maxLength() - text().size() + selectedText().size()));
}

void NumberEdit::keyPressEvent(QKeyEvent* event) {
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
    // The menu's Paste would insert the clipboard as it is; it is found by the text QLineEdit gives
    // it, shortcut aside, in the language Qt's own translations speak. The context is not spelled
    // out, so that the program's translations do not take the text in as one of their own.
    const QString paste =
        QCoreApplication::translate(QLineEdit::staticMetaObject.className(), "&Paste");
    for (QAction* action : menu->actions()) {
        if (action->text().section(QLatin1Char('\t'), 0, 0) == paste) {
            disconnect(action, nullptr, this, nullptr);
            connect(action, &QAction::triggered, this,
                    [this] { pasteFrom(QClipboard::Clipboard); });
        }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
