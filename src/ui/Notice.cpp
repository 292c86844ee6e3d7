#include "Notice.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

QString applicationTitle() {
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return name.left(1) + name.mid(1).toLower();
}

void showNotice(QWidget* owner, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok, owner);
    box.setWindowModality(Qt::ApplicationModal);
    // A plain notice: some styles decorate dialog buttons with icons.
    box.button(QMessageBox::Ok)->setIcon(QIcon());
    box.adjustSize();
    // Placed by us rather than over the owner, and kept there: an explicit move wins over the
    // dialog's own centring on its parent.
    if (QScreen* screen = owner ? owner->screen() : box.screen()) {
        box.move(screen->availableGeometry().center() - box.rect().center());
    }
    box.exec();
}
