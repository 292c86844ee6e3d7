#include "Balloon.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QToolTip>

namespace {

// Long enough to read, as a tooltip stays: ten seconds, and more for a long text.
int readingTimeMs(const QString& text) {
    return 10000 + 40 * int(qMax<qsizetype>(0, text.size() - 100));
}

// Between the note and the window's frame.
constexpr int Gap = 2;
// Narrower than this, a note beside the window would run to many short lines; it then lies over
// the window instead.
constexpr int NarrowestBeside = 120;

} // namespace

// A tooltip-type window: the window manager neither frames nor activates it, so the keys stay in
// the field. It lies outside the window, so the window, which stays on top, never covers it.
Balloon::Balloon(QWidget* window) : QLabel(window, Qt::ToolTip | Qt::FramelessWindowHint) {
    hide();
    setAttribute(Qt::WA_ShowWithoutActivating);
    // In the window's own face, which is installed, rather than the desktop's default one.
    setAttribute(Qt::WA_WindowPropagation);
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

// The narrowest width, down from `widest`, that keeps the text to as few lines as `widest` does:
// the lines come out of even length, and the last is not left with a word alone.
int Balloon::balancedWidth(int widest) const {
    const int lines = heightForWidth(widest);
    int fits = widest;
    int tooNarrow = 2 * (margin() + frameWidth());
    while (fits - tooNarrow > 1) {
        const int width = (fits + tooNarrow) / 2;
        if (heightForWidth(width) == lines) {
            fits = width;
        } else {
            tooNarrow = width;
        }
    }
    return fits;
}

// Level with the field, beside the window: to the right, where the field ends, or else to the
// left; no wider than the window, nor than the screen's room there. Where neither side has room,
// over the window just under the field, its right edge in line with the field's.
void Balloon::place() {
    const QWidget* window = parentWidget();
    const QRect frame = window->frameGeometry();
    const QRect inner(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QRect field(m_field->mapToGlobal(QPoint(0, 0)), m_field->size());
    const QRect screen = window->screen() ? window->screen()->availableGeometry() : frame;
    const int natural = fontMetrics().horizontalAdvance(text()) + 2 * (margin() + frameWidth()) + 1;
    const int widest = qMin(natural, window->width());

    const int rightRoom = screen.right() - frame.right() - Gap;
    const int leftRoom = frame.left() - Gap - screen.left();
    const int enough = qMin(widest, NarrowestBeside);
    int width = 0;
    QPoint at;
    if (rightRoom >= enough || leftRoom >= enough) {
        const bool right = rightRoom >= enough;
        width = balancedWidth(qMin(widest, right ? rightRoom : leftRoom));
        at.setX(right ? frame.right() + 1 + Gap : frame.left() - Gap - width);
        at.setY(field.top());
    } else {
        width = balancedWidth(widest);
        at.setX(qBound(inner.left(), field.right() + 1 - width, inner.right() + 1 - width));
        at.setY(field.bottom() + 2);
    }
    resize(width, heightForWidth(width));
    at.setY(qBound(screen.top(), at.y(), qMax(screen.top(), screen.bottom() + 1 - height())));
    move(at);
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
    // Outside the window it would be left behind, or float over whatever the user turned to.
    case QEvent::Move:
        if (watched == parentWidget()) {
            place();
        }
        break;
    case QEvent::Hide:
    case QEvent::WindowDeactivate:
        if (watched == parentWidget()) {
            dismiss();
        }
        break;
    default:
        break;
    }
    return false;
}
