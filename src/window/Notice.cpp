#include "Notice.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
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

} // namespace

void showNotice(QWidget* owner, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok, owner);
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
