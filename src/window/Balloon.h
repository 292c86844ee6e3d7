#pragma once

#include <QLabel>
#include <QPointer>
#include <QTimer>

// A note beside a field that says why something put into it was refused, without a modal box:
// it lies over the window just under the field, takes neither the focus nor the keys, and goes
// once it has been up long enough to read, or sooner when the user moves on (a key, a click, the
// field left). While it is up, the field's accessible description carries the same text, so that
// a screen reader in the field speaks it.
class Balloon : public QLabel {
    Q_OBJECT
public:
    // `window` is the window the fields belong to; the note lies inside it.
    explicit Balloon(QWidget* window);

    void showBeside(QWidget* field, const QString& text);
    void dismiss();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QPointer<QWidget> m_field;
    QString m_fieldDescription; // the field's own, given back when the note goes
    QTimer m_timer;
};
