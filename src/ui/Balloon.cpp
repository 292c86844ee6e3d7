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

} // namespace

Balloon::Balloon(QWidget* parent) : QLabel(parent, Qt::ToolTip | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setTextFormat(Qt::PlainText);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setMargin(3);
    // In the window's own face, which is installed, and in the desktop's tooltip colours, so
    // that it reads as a passing note.
    setAttribute(Qt::WA_WindowPropagation);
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

// Under the field, its right edges in line, and no wider than the window, so that it reads as
// the field's; above the field where the screen ends below it.
void Balloon::place() {
    const QWidget* window = parentWidget();
    setWordWrap(false);
    adjustSize();
    if (width() > window->width()) {
        setWordWrap(true);
        resize(window->width(), heightForWidth(window->width()));
    }
    const QRect field(m_field->mapToGlobal(QPoint(0, 0)), m_field->size());
    QPoint at(qMax(field.right() + 1 - width(), window->mapToGlobal(QPoint(0, 0)).x()),
              field.bottom() + 2);
    if (const QScreen* screen = m_field->screen()) {
        const QRect available = screen->availableGeometry();
        if (at.y() + height() > available.bottom()) {
            at.setY(field.top() - 2 - height());
        }
        at.setX(qBound(available.left(), at.x(), available.right() + 1 - width()));
    }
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
    case QEvent::WindowDeactivate:
    case QEvent::Move:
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
