#pragma once

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>

#include <memory>

#include "HiddenBrowser.h"
#include "Language.h"
#include "MessageMemo.h"
#include "Unit1.h"
#include "Wait.h"

// Every window test speaks as the program would in the test's environment, from the moment its
// application exists and before any window is made (tests/CMakeLists.txt names the language).
inline void speakAsTheProgramWould() {
    zantro::speakTheDesktopLanguage();
}
// cppcheck-suppress unknownMacro
Q_COREAPP_STARTUP_FUNCTION(speakAsTheProgramWould)

// The send button takes no press for a second after a notice closes (a little more here, for
// the clock's grain).
constexpr int NoticeQuietMs = 1000 + 50;

// The real window with its notices caught instead of shown.
struct Window {
    std::unique_ptr<TForm1> form = std::make_unique<TForm1>();
    QStringList notices;
    QElapsedTimer told; // since the last notice

    Window() {
        form->setNoticeHandler([this](const QString& text) {
            notices.append(text);
            told.start();
        });
    }

    template <typename T> T* get(const char* name) const {
        return form->findChild<T*>(QLatin1String(name));
    }
    QComboBox* oper() const { return get<QComboBox>("oper"); }
    QLineEdit* tel() const { return get<QLineEdit>("tel"); }
    MessageMemo* sms() const { return get<MessageMemo>("sms"); }
    QLabel* kolvo() const { return get<QLabel>("kolvo"); }
    QPushButton* button() const { return get<QPushButton>("Button1"); }
    HiddenBrowser* wb() const { return get<HiddenBrowser>("wb"); }

    void fill(const QString& operatorText, const QString& number, const QString& message) {
        oper()->setEditText(operatorText);
        tel()->setText(number);
        sms()->setMessageText(message);
    }
    // A click as a user makes it who has read the last notice, once the button takes one again.
    void send() {
        if (told.isValid() && told.elapsed() < NoticeQuietMs) {
            settle(int(NoticeQuietMs - told.elapsed()));
        }
        QTest::mouseClick(button(), Qt::LeftButton);
    }

    // Presses the button and waits for the first notice, then a little longer so that a second
    // one would be seen; returns the notices the press brought.
    QStringList pressAndWait() {
        return noticesOf([this] { send(); });
    }
    // The same through the send command that the button's click runs, at once: for a test of a
    // send, not of the button, that sends again straight after a notice.
    QStringList commandAndWait() {
        return noticesOf([this] { form->Button1Click(); });
    }

    template <typename Act> QStringList noticesOf(Act act) {
        const qsizetype before = notices.size();
        act();
        waitUntil([&] { return notices.size() > before; });
        settle();
        return notices.mid(before);
    }
};

// Types text as a keyboard would, one key event a character, a surrogate pair as one
// (QTest::keyClicks takes Latin-1 only).
inline void typeText(QWidget* widget, const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, text.mid(i, n), Qt::NoModifier);
        i += n - 1;
    }
}
