#include "Balloon.h"

#include <QApplication>
#include <QKeyEvent>
#include <QToolTip>

namespace {

// Long enough to read, as a tooltip stays: ten seconds, and more for a long text.
int readingTimeMs(const QString& text) {
    return 10000 + 40 * int(qMax<qsizetype>(0, text.size() - 100));
}

} // namespace

// A widget of the window rather than a window of its own: a window of its own would be stacked
// by the window manager against a window that stays on top, and Qt's own tooltip windows show as
// black boxes over the program's window on a bare X server.
Balloon::Balloon(QWidget* window) : QLabel(window) {
    hide();
    setFocusPolicy(Qt::NoFocus);
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setMargin(3);
    // In the desktop's tooltip colours, so that it reads as a passing note.
    setPalette(QToolTip::palette());
    setBackgroundRole(QPalette::ToolTipBase);
    setForegroundRole(QPalette::ToolTipText);
    setAutoFillBackground(true);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Balloon::dismiss);
}

void Balloon::showBeside(QWidget* field, const QString& text) {
    if (m_field != field) {
        dismiss();
        m_field = field;
        m_fieldDescription = field->accessibleDescription();
        qApp->installEventFilter(this);
    }
    setText(text);
    place();
    show();
    raise();
    // Setting it tells a screen reader that it changed (Qt does so even for the same text, and
    // the same refusal again is news again); readers speak that for the field they are in.
    field->setAccessibleDescription(text);
    m_timer.start(readingTimeMs(text));
}

void Balloon::dismiss() {
    m_timer.stop();
    qApp->removeEventFilter(this);
    if (m_field) {
        m_field->setAccessibleDescription(m_fieldDescription);
    }
    m_field = nullptr;
    hide();
}

// Just under the field, its right edge in line with the field's where the window has room, and
// never wider than the window.
void Balloon::place() {
    const QWidget* window = parentWidget();
    const int widest = window->width();
    const int natural = fontMetrics().horizontalAdvance(text()) + 2 * (margin() + frameWidth()) + 1;
    const int width = qMin(natural, widest);
    resize(width, heightForWidth(width));
    const QRect field(m_field->mapTo(window, QPoint(0, 0)), m_field->size());
    move(qBound(0, field.right() + 1 - width, widest - width), field.bottom() + 2);
}

bool Balloon::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        // A modifier alone is the start of a shortcut, not yet a move on.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key < Qt::Key_Shift || key > Qt::Key_ScrollLock) {
            dismiss();
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        dismiss();
        break;
    case QEvent::FocusOut:
        if (watched == m_field) {
            dismiss();
        }
        break;
    case QEvent::Hide:
        if (watched == parentWidget()) {
            dismiss();
        }
        break;
    default:
        break;
    }
    return false;
}
