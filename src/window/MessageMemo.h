#pragma once

#include <QPlainTextEdit>

// The message field. It holds only what the gateway can carry: at most `maxLength` characters,
// where a line break counts two (it goes out as CR LF), and only characters of Windows-1251, in
// their composed form, however they arrive: typed, pasted, dropped or composed. Of the control
// characters only line breaks and tabs go in: the rest would go out unseen in a paid SMS.
class MessageMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit MessageMemo(QWidget* parent = nullptr);

    // The text as it is sent: line breaks as CR LF, everything else exactly as typed.
    QString messageText() const;
    // Replaces the text (given with CR LF or LF breaks) only when it differs.
    void setMessageText(const QString& text);

    int maxLength() const { return m_maxLength; }
    void setMaxLength(int length) { m_maxLength = length; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    // What of `text` may go in at the cursor: composed, breaks made one LF each, foreign and
    // control characters dropped, cut to the room left once the selection is replaced.
    QString admissible(const QString& text) const;

    int m_maxLength = 138;
};
