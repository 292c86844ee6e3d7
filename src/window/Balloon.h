#pragma once

#include <QLabel>
#include <QPointer>
#include <QTimer>

// A note beside a field that says why something put into it was refused, without a modal box:
// it takes neither the focus nor the keys, and goes once it has been up long enough to read, or
// sooner when the user moves on (a key, a click, the field or the window left). It lies level
// with the field just outside the window, so that it hides nothing of the window, and follows the
// window when it moves; only where the screen leaves no room beside the window does it lie over
// the window, under the field. While it is up, the field's accessible description carries the
// same text, so that a screen reader in the field speaks it.
class Balloon : public QLabel {
    Q_OBJECT
public:
    // `window` is the window the fields belong to.
    explicit Balloon(QWidget* window);

    void showBeside(QWidget* field, const QString& text);
    void dismiss();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    int balancedWidth(int widest) const;

    QPointer<QWidget> m_field;
    QString m_fieldDescription; // the field's own, given back when the note goes
    QTimer m_timer;
};
