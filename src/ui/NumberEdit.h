#pragma once

#include <QClipboard>
#include <QLineEdit>

// The number field. Like the message field it holds only characters of Windows-1251, in their
// composed form, however they arrive: typed, pasted (keys, context menu, middle button), dropped
// or composed. What is left over is cut to the field's maximum length, which then never falls
// between the halves of a surrogate pair, since none are left.
class NumberEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit NumberEdit(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QString admissible(const QString& text) const;
    void pasteFrom(QClipboard::Mode mode);
};
