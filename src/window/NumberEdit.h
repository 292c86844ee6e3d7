#pragma once

#include <QClipboard>
#include <QLineEdit>

#include <optional>

#include "FieldInput.h"

// The number field. Like the message field it holds only characters of Windows-1251, in their
// composed form and without control characters, however they arrive: typed, pasted (keys,
// context menu, middle button), dropped or composed. Typing stops at the field's length. A paste
// or a drop that does not fit is never cut: the message logic reads it as a whole number, which
// replaces the field's text and names its network, or refuses it, and the field says so.
class NumberEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit NumberEdit(QWidget* parent = nullptr);

signals:
    // A pasted whole number belongs to the network of the operator table's entry `index`; also
    // when such a paste is redone.
    void networkPasted(int index);
    // That paste was undone: the field has its text from before it again, and the operator must
    // be as it was then.
    void networkPasteUndone();
    // A paste was refused whole, for the `reason` given; the field kept its text.
    void pasteRefused(const QString& reason);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QString admissible(const QString& text) const;
    void pasteFrom(QClipboard::Mode mode);
    // Does what the logic read a paste to be; false for a refusal, which it tells.
    bool take(const zantro::NumberPaste& reading);

    // A paste that named a network is undone and redone whole, together with the operator it
    // set, and never in parts: it starts the field's own history afresh, and stands before it.
    bool canUndoPaste() const;
    bool canRedoPaste() const;
    void undoPaste();
    void redoPaste();
    void setPasteText(const QString& text);

    struct NetworkPaste {
        QString before;
        QString after;
        int network = -1;
        bool undone = false;
    };
    std::optional<NetworkPaste> m_networkPaste;
    bool m_settingPaste = false;
};
