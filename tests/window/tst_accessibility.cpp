#include <QAccessible>
#include <QApplication>
#include <QJsonObject>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>

#include "Submission.h"
#include "support/GatewaySim.h"
#include "support/Window.h"

using namespace zantro;
using namespace Qt::StringLiterals;

namespace {

QAccessibleInterface* accessible(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

// Keys go to whichever window has the keyboard, as a real keyboard's do: an open list gets them
// ahead of the window beneath it.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QGuiApplication::focusWindow(), key, modifiers);
}

void typeKeys(const QString& text) {
    for (QChar c : text) {
        QTest::sendKeyEvent(QTest::Click, QGuiApplication::focusWindow(), Qt::Key_unknown,
                            QString(c), Qt::NoModifier);
    }
}

} // namespace

// What a screen reader and a keyboard-only user get from the window.
class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void windowIsAFrameWithoutTheEngine();
    void fieldsAreNamedByTheirLabels_data();
    void fieldsAreNamedByTheirLabels();
    void counterReadsOutTheLength();
    void noticeIsAnAlertCarryingItsText();
    void sendWithKeysAlone_data();
    void sendWithKeysAlone();

private:
    GatewaySim m_sim;
};

void TestAccessibility::initTestCase() {
    QVERIFY2(m_sim.started(), "the gateway simulator did not start");
    m_sim.becomeProxy();
}

// A screen reader finds the window as a frame, named by its title, holding the controls the user
// sees and nothing else: the one-pixel engine is not among them, neither by walking the tree nor
// by pointing at its place.
void TestAccessibility::windowIsAFrameWithoutTheEngine() {
    Window w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    QAccessibleInterface* window = accessible(w.form.get());
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), u"Zantro"_s);

    QList<QObject*> found;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* child = node->child(i);
            QVERIFY(child);
            QCOMPARE(node->indexOfChild(child), i);
            QCOMPARE(child->parent()->object(), node->object());
            found.append(child->object());
            walk(child);
        }
    };
    walk(window);
    QVERIFY(!found.contains(w.wb()));
    for (QWidget* control : w.form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (control != w.wb()) {
            QVERIFY2(found.contains(control), qPrintable(control->objectName()));
        }
    }
    const QPoint engine = w.wb()->mapToGlobal(w.wb()->rect().center());
    QAccessibleInterface* pointed = window->childAt(engine.x(), engine.y());
    QVERIFY(!pointed || pointed->object() != w.wb());
}

void TestAccessibility::fieldsAreNamedByTheirLabels_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("name");
    QTest::newRow("operator") << u"oper"_s << u"Label1"_s << u"Оператор:"_s;
    QTest::newRow("number") << u"tel"_s << u"Label2"_s << u"Номер:"_s;
    QTest::newRow("message") << u"sms"_s << u"Label3"_s << u"Текст сообщения (A-Z):"_s;
}

void TestAccessibility::fieldsAreNamedByTheirLabels() {
    QFETCH(QString, field);
    QFETCH(QString, label);
    QFETCH(QString, name);
    Window w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    QWidget* widget = w.get<QWidget>(qPrintable(field));
    widget->setFocus();

    // What a screen reader announces on entering the field: the object that holds the focus,
    // which for the operator box is its text entry, not the box.
    QAccessibleInterface* focused = accessible(w.form.get())->focusChild();
    QVERIFY(focused);
    QCOMPARE(focused->text(QAccessible::Name), name);

    // The field is labelled by its label, the link a reader follows when it reviews the window.
    const auto labels = accessible(widget)->relations(QAccessible::Label);
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first().first->object(), w.get<QLabel>(qPrintable(label)));
}

void TestAccessibility::counterReadsOutTheLength() {
    Window w;
    QAccessibleInterface* counter = accessible(w.kolvo());
    QCOMPARE(counter->text(QAccessible::Name), u"Длина сообщения"_s);
    QCOMPARE(counter->text(QAccessible::Description), u"17"_s);
    w.sms()->setFocus();
    w.sms()->moveCursor(QTextCursor::End);
    QTest::keyClick(w.sms(), Qt::Key_Return);
    QCOMPARE(counter->text(QAccessible::Description), u"19"_s);
    w.sms()->setMessageText(QString());
    QCOMPARE(counter->text(QAccessible::Description), u"0"_s);
}

void TestAccessibility::noticeIsAnAlertCarryingItsText() {
    // The window as the program has it, notices shown as real message boxes.
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    auto* tel = form.findChild<QLineEdit*>(u"tel"_s);
    tel->setText(u"12"_s);
    const QString expected =
        sendCommand(form.findChild<QComboBox*>(u"oper"_s)->currentText(), tel->text(),
                    form.findChild<MessageMemo*>(u"sms"_s)->messageText())
            .notice;
    QVERIFY(!expected.isEmpty());

    QAccessible::Role role = QAccessible::NoRole;
    QString value;
    QStringList childNames;
    std::function<void()> inspect = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(10, inspect);
            return;
        }
        QAccessibleInterface* alert = accessible(box);
        role = alert->role();
        value = alert->text(QAccessible::Value);
        for (int i = 0; i < alert->childCount(); ++i) {
            childNames.append(alert->child(i)->text(QAccessible::Name));
        }
        box->done(0);
    };
    QTimer::singleShot(0, inspect);
    QTest::mouseClick(form.findChild<QPushButton*>(u"Button1"_s), Qt::LeftButton);

    // Readers speak an alert's text as soon as it opens, without the user going looking for it.
    QCOMPARE(role, QAccessible::AlertMessage);
    QCOMPARE(value, expected);
    QVERIFY2(childNames.contains(expected), qPrintable(childNames.join(u" | "_s)));
}

void TestAccessibility::sendWithKeysAlone_data() {
    QTest::addColumn<QList<QKeyCombination>>("pick"); // keys that choose UMC (050) in the box
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<bool>("reachesGateway");
    const QList<QKeyCombination> arrows{Qt::Key_Down, Qt::Key_Down};
    // The list opens on its first entry.
    const QList<QKeyCombination> list{Qt::AltModifier | Qt::Key_Down, Qt::Key_Down, Qt::Key_Return};
    QTest::newRow("arrows, full input sent") << arrows << u"0501234"_s << notice::sent() << true;
    QTest::newRow("opened list, full input sent") << list << u"0501234"_s << notice::sent() << true;
    QTest::newRow("short number refused") << arrows << u"05012"_s << notice::badNumber() << false;
}

void TestAccessibility::sendWithKeysAlone() {
    QFETCH(QList<QKeyCombination>, pick);
    QFETCH(QString, number);
    QFETCH(QString, notice);
    QFETCH(bool, reachesGateway);
    QVERIFY(m_sim.reset());
    Window w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    // The keyboard starts in the operator box; no mouse click is needed to begin.
    QCOMPARE(QApplication::focusWidget(), w.oper());

    for (QKeyCombination key : pick) {
        press(key.key(), key.keyboardModifiers());
    }
    QCOMPARE(w.oper()->currentText(), u"UMC (050)"_s);
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.sms());
    press(Qt::Key_A, Qt::ControlModifier);
    typeKeys(u"Привет"_s);
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.tel());
    typeKeys(number);
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.button());
    press(Qt::Key_Space);

    QVERIFY(waitUntil([&] { return !w.notices.isEmpty(); }));
    QCOMPARE(w.notices, QStringList{notice});
    const QJsonArray received = m_sim.received();
    QCOMPARE(received.size(), reachesGateway ? 1 : 0);
    if (reachesGateway) {
        const QJsonObject sent = received.at(0).toObject();
        QCOMPARE(sent.value(u"oper"_s).toString(), u"1"_s);
        QCOMPARE(sent.value(u"tel"_s).toString(), number);
        QCOMPARE(sent.value(u"textsms"_s).toString(), MessageBody(u"Привет"_s));
    }
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
