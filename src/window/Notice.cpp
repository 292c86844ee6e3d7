#include "Notice.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include "KeyRepeats.h"

QString applicationTitle() {
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return name.left(1) + name.mid(1).toLower();
}

namespace {

// A key held down since before the notice opened, Enter after a send from the keyboard, must not
// close it unread: its repeats are not the user's answer.
class HeldKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
        return key && m_repeats.isRepeat(static_cast<QKeyEvent*>(event));
    }

private:
    KeyRepeats m_repeats;
};

// A message box that keeps its one sentence on one line. The standard box wraps any text wider
// than half the screen, however short: at twice the scale on a screen 1024 or 1280 pixels wide,
// a notice then broke with its last word alone on the second line. A notice is one short
// sentence, so it stays whole wherever the screen has room for it; only a text wider than the
// screen still wraps. No Q_OBJECT: to screen readers and to Qt it remains a QMessageBox, whose
// interface is an alert that speaks its text.
class NoticeBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        // The standard box settles its size and wrapping here, so the one line is restored after.
        QMessageBox::showEvent(event);
        auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        if (!label || !label->wordWrap() || !screen()) {
            return;
        }
        label->setWordWrap(false);
        layout()->activate();
        const QSize whole = layout()->totalMinimumSize();
        const int frame = frameGeometry().width() - width();
        if (whole.width() + frame > screen()->availableGeometry().width()) {
            label->setWordWrap(true);
            return;
        }
        setFixedSize(whole);
        move(screen()->availableGeometry().center() - rect().center());
    }
};

} // namespace

void showNotice(QWidget* owner, const QString& text) {
    NoticeBox box(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok, owner);
    box.setWindowModality(Qt::ApplicationModal);
    // A plain notice: some styles decorate dialog buttons with icons.
    box.button(QMessageBox::Ok)->setIcon(QIcon());
    HeldKeys heldKeys;
    box.installEventFilter(&heldKeys);
    box.button(QMessageBox::Ok)->installEventFilter(&heldKeys);
    box.adjustSize();
    // Placed by us rather than over the owner, and kept there: an explicit move wins over the
    // dialog's own centring on its parent.
    if (QScreen* screen = owner ? owner->screen() : box.screen()) {
        box.move(screen->availableGeometry().center() - box.rect().center());
    }
    box.exec();
}
