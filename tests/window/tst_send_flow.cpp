#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include "Notice.h"
#include "Submission.h"
#include "support/GatewaySim.h"
#include "support/Speech.h"
#include "support/Window.h"

using namespace zantro;
using namespace Qt::StringLiterals;

namespace {
const QString Umc = u"UMC (050)"_s;
const QString Number = u"0501234"_s;
} // namespace

// The whole program against the bundled gateway simulator, reached as the HTTP proxy.
class TestSendFlow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void gatewayReceivesEveryValueExactly_data();
    void gatewayReceivesEveryValueExactly();
    void typedMessageGoesOutAsTyped();
    void eachNetworkIsNamedInTheLanguageAndSendsItsCode_data();
    void eachNetworkIsNamedInTheLanguageAndSendsItsCode();
    void typedNetworkNameCountsInTheLanguageOrInRussian_data();
    void typedNetworkNameCountsInTheLanguageOrInRussian();
    void pastedNumberGoesOutWholeOrNotAtAll_data();
    void pastedNumberGoesOutWholeOrNotAtAll();
    void refusalsSendNothing_data();
    void refusalsSendNothing();
    void failureIsToldOnceAndGivesTheTextBack();
    void refreshesAreFollowed_data();
    void refreshesAreFollowed();
    void hopsGoOutAsTheAnswerSpelledThem_data();
    void hopsGoOutAsTheAnswerSpelledThem();
    void pressesAnsweringANoticeSendNothing_data();
    void pressesAnsweringANoticeSendNothing();
    void closingDuringASendTellsItsOutcomeFirst_data();
    void closingDuringASendTellsItsOutcomeFirst();

private:
    GatewaySim m_sim;
};

void TestSendFlow::initTestCase() {
    QVERIFY2(m_sim.started(), "the gateway simulator did not start");
    m_sim.becomeProxy();
}

void TestSendFlow::init() {
    QVERIFY(m_sim.reset());
}

void TestSendFlow::gatewayReceivesEveryValueExactly_data() {
    QTest::addColumn<QString>("operatorText");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("message");
    QTest::newRow("plain") << Umc << u"1"_s << Number << u"Hello"_s;
    QTest::newRow("Djuice, two-character code")
        << u"Djuice (097)"_s << u"21"_s << Number << u"Hi"_s;
    QTest::newRow("Cyrillic operator and text")
        << u"Киевстар (067)"_s << u"2"_s << Number << u"Привет, ёж № 5 «да»"_s;
    QTest::newRow("field injection and address signs")
        << Umc << u"1"_s << Number << u"a&tel=7654321&action=0#+%=? b"_s;
    QTest::newRow("two lines") << u"Wellcom (068)"_s << u"4"_s << Number << u"ab\r\ncd"_s;
    QTest::newRow("signs in the number") << Umc << u"1"_s << u"1&2=3#+"_s << u"x"_s;
    QTest::newRow("empty message") << Umc << u"1"_s << Number << QString();
    QTest::newRow("138 characters") << Umc << u"1"_s << Number << QString(138, u'Я');
}

void TestSendFlow::gatewayReceivesEveryValueExactly() {
    QFETCH(QString, operatorText);
    QFETCH(QString, code);
    QFETCH(QString, number);
    QFETCH(QString, message);
    Window w;
    w.fill(operatorText, number, message);
    QCOMPARE(w.pressAndWait(), QStringList{notice::sent()});

    const QJsonArray got = m_sim.received();
    QCOMPARE(got.size(), 1);
    const QList<QPair<QString, QString>> expected{{u"oper"_s, code},
                                                  {u"tel"_s, number},
                                                  {u"textsms"_s, MessageBody(message)},
                                                  {u"len"_s, u"0"_s},
                                                  {u"action"_s, u"1"_s}};
    QCOMPARE(GatewaySim::fields(got.at(0).toObject()), expected);

    // The message field starts afresh; what identifies the recipient stays for the next one.
    QCOMPARE(w.sms()->messageText(), QString(DefaultMessageText));
    QCOMPARE(w.kolvo()->text(), u"15"_s);
    QCOMPARE(w.tel()->text(), number);
    QCOMPARE(w.oper()->currentText(), operatorText);
}

void TestSendFlow::typedMessageGoesOutAsTyped() {
    Window w;
    w.oper()->setCurrentIndex(0);
    QTest::keyClicks(w.tel(), Number);
    w.sms()->setFocus();
    w.sms()->selectAll();
    typeText(w.sms(), u"Добрый день"_s);
    QTest::keyClick(w.sms(), Qt::Key_Return);
    typeText(w.sms(), u"до встречи!"_s);
    QCOMPARE(w.kolvo()->text(), u"24"_s);
    QCOMPARE(w.pressAndWait(), QStringList{notice::sent()});
    const QJsonObject sent = m_sim.received().at(0).toObject();
    QCOMPARE(sent.value(u"oper"_s).toString(), u"5"_s);
    QCOMPARE(sent.value(u"textsms"_s).toString(), MessageBody(u"Добрый день\r\nдо встречи!"_s));
}

namespace {

// The list's names in each language, in the list's order, and the code each sends.
const QStringList NetworkCodes{u"5"_s, u"1"_s, u"2"_s, u"21"_s, u"3"_s, u"4"_s};
const QList<QPair<QString, QStringList>> NetworkNames{
    {u"ru"_s,
     {u"Джинс (066)"_s, u"UMC (050)"_s, u"Киевстар (067)"_s, u"Djuice (097)"_s,
      u"Golden Telecom (039)"_s, u"Wellcom (068)"_s}},
    {u"uk"_s,
     {u"Джинс (066)"_s, u"UMC (050)"_s, u"Київстар (067)"_s, u"Djuice (097)"_s,
      u"Golden Telecom (039)"_s, u"Wellcom (068)"_s}},
    {u"en"_s,
     {u"Jeans (066)"_s, u"UMC (050)"_s, u"Kyivstar (067)"_s, u"Djuice (097)"_s,
      u"Golden Telecom (039)"_s, u"Wellcom (068)"_s}},
};

// The entries a screen reader finds in the list under `node`, open or closed.
QStringList listedNames(QAccessibleInterface* node) {
    QStringList names;
    if (!node) {
        return names;
    }
    if (node->role() == QAccessible::ListItem) {
        names.append(node->text(QAccessible::Name));
    }
    for (int i = 0; i < node->childCount(); ++i) {
        names += listedNames(node->child(i));
    }
    return names;
}

} // namespace

void TestSendFlow::eachNetworkIsNamedInTheLanguageAndSendsItsCode_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    for (const auto& [language, names] : NetworkNames) {
        for (int i = 0; i < int(names.size()); ++i) {
            QTest::addRow("%s: %s", qPrintable(language), qPrintable(names.at(i)))
                << language << i << names.at(i) << NetworkCodes.at(i);
        }
    }
}

void TestSendFlow::eachNetworkIsNamedInTheLanguageAndSendsItsCode() {
    QFETCH(QString, language);
    QFETCH(int, entry);
    QFETCH(QString, name);
    QFETCH(QString, code);
    SpeakingIn speaking(language);
    QVERIFY(speaking.loaded());
    Window w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    QComboBox* oper = w.oper();
    QCOMPARE(oper->count(), int(NetworkCodes.size()));

    // Picked with the keys, as the list offers it: the first Down picks the first entry.
    oper->setFocus();
    for (int i = 0; i <= entry; ++i) {
        QTest::keyClick(oper->lineEdit(), Qt::Key_Down);
    }
    QCOMPARE(oper->currentText(), name);
    QCOMPARE(oper->itemText(entry), name);
    // A screen reader reads the same names: the one picked in the box, and the list's entries.
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(oper);
    QCOMPARE(box->text(QAccessible::Value), name);
    const auto names = std::find_if(NetworkNames.begin(), NetworkNames.end(),
                                    [&](const auto& entry) { return entry.first == language; });
    QCOMPARE(listedNames(box), names->second);

    w.tel()->setText(Number);
    w.sms()->setMessageText(u"x"_s);
    QCOMPARE(w.pressAndWait(), QStringList{notice::sent()});
    const QJsonArray got = m_sim.received();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.at(0).toObject().value(u"oper"_s).toString(), code);
}

void TestSendFlow::typedNetworkNameCountsInTheLanguageOrInRussian_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("picked"); // picked from the list before the typing; -1 none
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("code"); // empty: refused as naming no network
    const QString refused;
    QTest::newRow("English name in English") << u"en"_s << -1 << u"Kyivstar (067)"_s << u"2"_s;
    QTest::newRow("Russian name in English") << u"en"_s << -1 << u"Джинс (066)"_s << u"5"_s;
    QTest::newRow("Ukrainian name in English") << u"en"_s << -1 << u"Київстар (067)"_s << refused;
    QTest::newRow("English name in another case") << u"en"_s << -1 << u"jeans (066)"_s << refused;
    QTest::newRow("Ukrainian name in Ukrainian") << u"uk"_s << -1 << u"Київстар (067)"_s << u"2"_s;
    QTest::newRow("Russian name in Ukrainian") << u"uk"_s << -1 << u"Киевстар (067)"_s << u"2"_s;
    QTest::newRow("English name in Ukrainian") << u"uk"_s << -1 << u"Kyivstar (067)"_s << refused;
    QTest::newRow("English name in Russian") << u"ru"_s << -1 << u"Jeans (066)"_s << refused;
    QTest::newRow("another network typed over the pick, in English")
        << u"en"_s << 2 << u"Jeans (066)"_s << u"5"_s;
    QTest::newRow("the pick's name cut short, in English")
        << u"en"_s << 2 << u"Kyivstar"_s << refused;
}

void TestSendFlow::typedNetworkNameCountsInTheLanguageOrInRussian() {
    QFETCH(QString, language);
    QFETCH(int, picked);
    QFETCH(QString, typed);
    QFETCH(QString, code);
    SpeakingIn speaking(language);
    QVERIFY(speaking.loaded());
    Window w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    QLineEdit* edit = w.oper()->lineEdit();
    w.oper()->setCurrentIndex(picked);
    edit->setFocus();
    edit->selectAll();
    typeText(edit, typed);
    QCOMPARE(w.oper()->currentText(), typed);
    w.tel()->setText(Number);
    w.sms()->setMessageText(u"x"_s);
    const QStringList told = w.pressAndWait();
    if (code.isEmpty()) {
        QCOMPARE(told, QStringList{notice::badOperator()});
        QCOMPARE(m_sim.received().size(), 0);
        return;
    }
    QCOMPARE(told, QStringList{notice::sent()});
    QCOMPARE(m_sim.received().at(0).toObject().value(u"oper"_s).toString(), code);
}

void TestSendFlow::pastedNumberGoesOutWholeOrNotAtAll_data() {
    QTest::addColumn<QString>("operatorText"); // chosen first; "" the placeholder
    QTest::addColumn<QString>("typed");        // into the number field first
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("then"); // "Ctrl+Z": the paste undone in the number field
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("code"); // what the gateway gets, when it gets anything
    QTest::addColumn<QString>("tel");
    const QString none;
    QTest::newRow("ten digits") << none << none << u"0501234567"_s << none << notice::sent()
                                << u"1"_s << u"1234567"_s;
    QTest::newRow("+38 spaced, over a typed number")
        << none << u"999"_s << u"+38 068 765 43 21"_s << none << notice::sent() << u"4"_s
        << u"7654321"_s;
    // The first seven characters of either once went out, to a stranger.
    QTest::newRow("eleven digits")
        << none << none << u"05012345678"_s << none << notice::badNumber() << none << none;
    QTest::newRow("another network's number")
        << none << none << u"+380 93 123 45 67"_s << none << notice::badNumber() << none << none;
    // Once 1245678, the full-width 3 left out.
    QTest::newRow("eight digits, one full-width")
        << Umc << none << u"12３45678"_s << none << notice::badNumber() << none << none;
    QTest::newRow("Arabic-Indic digits")
        << none << none << u"٠٥٠١٢٣٤٥٦٧"_s << none << notice::sent() << u"1"_s << u"1234567"_s;
    // Once Kyivstar's code with UMC's number: oper=2&tel=7654321.
    QTest::newRow("whole number over another network's, undone")
        << Umc << u"7654321"_s << u"+380671234567"_s << u"Ctrl+Z"_s << notice::sent() << u"1"_s
        << u"7654321"_s;
}

void TestSendFlow::pastedNumberGoesOutWholeOrNotAtAll() {
    QFETCH(QString, operatorText);
    QFETCH(QString, typed);
    QFETCH(QString, pasted);
    QFETCH(QString, then);
    QFETCH(QString, notice);
    QFETCH(QString, code);
    QFETCH(QString, tel);
    Window w;
    if (!operatorText.isEmpty()) {
        w.oper()->setCurrentIndex(w.oper()->findText(operatorText));
    }
    w.sms()->setMessageText(u"x"_s);
    typeText(w.tel(), typed);
    QApplication::clipboard()->setText(pasted);
    QTest::keyClick(w.tel(), Qt::Key_V, Qt::ControlModifier);
    if (then == u"Ctrl+Z"_s) {
        QTest::keyClick(w.tel(), Qt::Key_Z, Qt::ControlModifier);
    }
    QCOMPARE(w.pressAndWait(), QStringList{notice});
    QCOMPARE(w.sms()->messageText(), code.isEmpty() ? u"x"_s : QString(DefaultMessageText));

    const QJsonArray got = m_sim.received();
    QCOMPARE(got.size(), code.isEmpty() ? 0 : 1);
    if (!code.isEmpty()) {
        const QList<QPair<QString, QString>> expected{{u"oper"_s, code},
                                                      {u"tel"_s, tel},
                                                      {u"textsms"_s, MessageBody(u"x"_s)},
                                                      {u"len"_s, u"0"_s},
                                                      {u"action"_s, u"1"_s}};
        QCOMPARE(GatewaySim::fields(got.at(0).toObject()), expected);
    }
}

void TestSendFlow::refusalsSendNothing_data() {
    QTest::addColumn<QString>("operatorText");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("notice");
    QTest::newRow("short number") << Umc << u"123456"_s << notice::badNumber();
    QTest::newRow("no operator") << operatorPlaceholder() << Number << notice::noOperator();
    QTest::newRow("unknown operator") << u"UMC"_s << Number << notice::badOperator();
}

void TestSendFlow::refusalsSendNothing() {
    QFETCH(QString, operatorText);
    QFETCH(QString, number);
    QFETCH(QString, notice);
    Window w;
    w.fill(operatorText, number, u"keep me"_s);
    w.send();
    QCOMPARE(w.notices, QStringList{notice});
    QTest::qWait(300);
    QCOMPARE(w.notices.size(), 1);
    QCOMPARE(m_sim.received().size(), 0);
    QCOMPARE(w.sms()->messageText(), u"keep me"_s);
    QCOMPARE(w.tel()->text(), number);
    QCOMPARE(w.oper()->currentText(), operatorText);
}

void TestSendFlow::failureIsToldOnceAndGivesTheTextBack() {
    Window w;
    QVERIFY(m_sim.setMode(u"status"_s, u"500"_s));
    w.fill(Umc, Number, u"не потеряй\r\nменя"_s);
    QCOMPARE(w.pressAndWait(), QStringList{notice::notSent()});
    QCOMPARE(m_sim.received().size(), 1);
    QCOMPARE(w.sms()->messageText(), u"не потеряй\r\nменя"_s);
    QCOMPARE(w.kolvo()->text(), u"16"_s);

    // The next send works.
    QVERIFY(m_sim.setMode(u"ok"_s));
    QCOMPARE(w.pressAndWait(), QStringList{notice::sent()});
    QCOMPARE(m_sim.received().size(), 2);
}

void TestSendFlow::refreshesAreFollowed_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("arg");
    QTest::newRow("meta refresh") << u"meta"_s << u"0"_s;
    QTest::newRow("meta refresh after a second") << u"meta"_s << u"1"_s;
    QTest::newRow("Refresh header") << u"refresh-header"_s << u"0"_s;
    QTest::newRow("twenty redirects") << u"hops"_s << u"20"_s;
}

void TestSendFlow::refreshesAreFollowed() {
    QFETCH(QString, mode);
    QFETCH(QString, arg);
    Window w;
    QVERIFY(m_sim.setMode(mode, arg));
    w.fill(Umc, Number, u"x"_s);
    QCOMPARE(w.pressAndWait(), QStringList{notice::sent()});
    QCOMPARE(w.wb()->LocationURL(), QString(ConfirmationAddress));
}

void TestSendFlow::hopsGoOutAsTheAnswerSpelledThem_data() {
    QTest::addColumn<QString>("spelled"); // the simulator's "spell" template for the send's answer
    QTest::addColumn<QString>("request"); // what the gateway then gets asked for
    const QString status = u"http://www.smsgate.example/sms/status"_s;
    const QString next = u"next=http%3A%2F%2Fwww.{host}%2Fsms%2Findex.php"_s;
    const QString nextSent = QString(next).replace(u"{host}"_s, GatewayHost);
    QTest::newRow("raw byte 0xE9 goes out as that byte")
        << u"http://www.{host}/sms/status?t={xE9}&"_s + next << status + u"?t=%E9&"_s + nextSent;
    QTest::newRow("raw UTF-8 goes out as UTF-8")
        << u"http://www.{host}/sms/status?t=é&"_s + next << status + u"?t=%C3%A9&"_s + nextSent;
    QTest::newRow("fragment stays home")
        << u"http://www.{host}/sms/status?"_s + next + u"#frag"_s << status + u"?"_s + nextSent;
    QTest::newRow("backslashes for slashes")
        << u"http://www.{host}\\sms\\status?"_s + next << status + u"?"_s + nextSent;
    QTest::newRow("meta refresh with &amp; for &")
        << u"meta:http://www.{host}/sms/status?t=1&"_s + next << status + u"?t=1&"_s + nextSent;
}

void TestSendFlow::hopsGoOutAsTheAnswerSpelledThem() {
    QFETCH(QString, spelled);
    QFETCH(QString, request);
    QVERIFY(m_sim.setMode(u"spell"_s, spelled));
    Window w;
    w.fill(Umc, Number, u"x"_s);
    QCOMPARE(w.pressAndWait(), QStringList{notice::sent()});
    const QStringList requests = m_sim.requests();
    QCOMPARE(requests.size(), 3);
    QCOMPARE(requests.at(1), request);
}

namespace {

// What a hand does at a moment: taps a key ("Return", "Space": down, and up 40 ms later), or only
// presses or releases it ("Space down", "Space up"); clicks the send button with the mouse
// ("click"), or only presses or releases its button there ("click down", "click up").
struct Step {
    int atMs;
    QString action;
};

Qt::Key keyNamed(const QString& name) {
    return name == u"Space"_s ? Qt::Key_Space : Qt::Key_Return;
}

// Plays `steps` from now on as a keyboard and a mouse would: keys go to the window that has the
// focus at that moment, clicks to the window under the pointer, through the same way as the
// system's events, so that a notice's modality holds them off the window as it would.
void play(const QList<Step>& steps, QWidget* form, QWidget* button) {
    const auto key = [](bool down, Qt::Key key) {
        if (QWindow* window = QGuiApplication::focusWindow()) {
            down ? QTest::keyPress(window, key) : QTest::keyRelease(window, key);
        }
    };
    const auto mouse = [form, button](bool down) {
        const QPoint at = button->mapTo(form, button->rect().center());
        down ? QTest::mousePress(form->windowHandle(), Qt::LeftButton, {}, at)
             : QTest::mouseRelease(form->windowHandle(), Qt::LeftButton, {}, at);
    };
    for (const Step& step : steps) {
        const QString name = step.action.section(u' ', 0, 0);
        const QString how = step.action.section(u' ', 1);
        const bool tap = how.isEmpty();
        const auto act = [=](bool down) {
            return [=] { name == u"click"_s ? mouse(down) : key(down, keyNamed(name)); };
        };
        // Timed by the window: gone with it, should a row end early.
        if (tap || how == u"down"_s) {
            QTimer::singleShot(step.atMs, form, act(true));
        }
        if (tap || how == u"up"_s) {
            QTimer::singleShot(step.atMs + (tap ? 40 : 0), form, act(false));
        }
    }
}

// `presses` of `keys` in turn, `apartMs` apart, from the moment 0.
QList<Step> taps(int presses, const QStringList& keys, int apartMs) {
    QList<Step> steps;
    for (int i = 0; i < presses; ++i) {
        steps.append({i * apartMs, keys.at(i % keys.size())});
    }
    return steps;
}

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

void TestSendFlow::pressesAnsweringANoticeSendNothing_data() {
    // The hand's steps from the moment the first notice is in front, with the keys on it.
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<int>("copies"); // at the gateway, and as many notices
    const QStringList ret{u"Return"_s};
    QTest::newRow("Return ten times, 100 ms apart") << taps(10, ret, 100) << 1;
    QTest::newRow("Return and Space in turn, 150 ms apart")
        << taps(10, {u"Return"_s, u"Space"_s}, 150) << 1;
    QTest::newRow("Return three times, 600 ms apart") << taps(3, ret, 600) << 1;
    QTest::newRow("Return, then a click at once")
        << QList<Step>{{0, u"Return"_s}, {300, u"click"_s}} << 1;
    // Held from within the second to past it: neither its press nor its release clicks.
    QTest::newRow("Return, then Space held across the second")
        << QList<Step>{{0, u"Return"_s}, {800, u"Space down"_s}, {1500, u"Space up"_s}} << 1;
    QTest::newRow("Return, then the mouse button held across the second")
        << QList<Step>{{0, u"Return"_s}, {800, u"click down"_s}, {1500, u"click up"_s}} << 1;
    // Down while the notice is open, up once it has closed.
    QTest::newRow("Space down on the notice, Return closes it, Space up")
        << QList<Step>{{0, u"Space down"_s}, {100, u"Return"_s}, {300, u"Space up"_s}} << 1;
    // After a second's pause a press sends again, as the user asked.
    QTest::newRow("Return, then Space after a pause")
        << QList<Step>{{0, u"Return"_s}, {1500, u"Space"_s}} << 2;
    QTest::newRow("Return, then a click after a pause")
        << QList<Step>{{0, u"Return"_s}, {1500, u"click"_s}} << 2;
}

void TestSendFlow::pressesAnsweringANoticeSendNothing() {
    QFETCH(QList<Step>, steps);
    QFETCH(int, copies);
    QVERIFY(m_sim.setMode(u"noanswer"_s));
    // The real notice, modal, in its own loop; only noted on its way.
    Window w;
    w.form->setNoticeHandler([&](const QString& text) {
        w.notices.append(text);
        showNotice(w.form.get(), text);
    });
    w.fill(Umc, Number, u"не дважды"_s);
    w.form->show();
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    w.button()->setFocus();

    // Everything from here runs from timers, since each notice holds the test's own loop.
    bool done = false;
    QElapsedTimer playing; // since the hand began
    QTimer watch;
    int lastStep = 0;
    for (const Step& step : steps) {
        lastStep = qMax(lastStep, step.atMs);
    }
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        const bool inFront = box && QGuiApplication::focusWindow() == box->windowHandle();
        // The window manager's part, which the offscreen platform leaves out: a notice gone, the
        // window is active again.
        if (!box && !QGuiApplication::focusWindow()) {
            w.form->activateWindow();
        }
        if (!playing.isValid()) {
            if (inFront) { // the first notice: the hand starts
                play(steps, w.form.get(), w.button());
                playing.start();
            }
            return;
        }
        if (playing.elapsed() < lastStep + 1500) {
            return;
        }
        // The hand has finished and anything it brought has come: what is still open is closed
        // without a key.
        if (box) {
            box->done(QMessageBox::Ok);
            return;
        }
        done = true;
    });
    watch.start(5);
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Space);
    QVERIFY(waitUntil([&] { return done; }, 30000));

    QCOMPARE(m_sim.received().size(), copies);
    QCOMPARE(w.notices, QStringList(copies, notice::unknown()));
    QCOMPARE(w.sms()->messageText(), u"не дважды"_s);
}

void TestSendFlow::closingDuringASendTellsItsOutcomeFirst_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("arg");
    QTest::addColumn<bool>("send");
    QTest::addColumn<QList<int>>("closesAtMs"); // after the send, by the window manager
    QTest::addColumn<QStringList>("notices");   // told from the first close on
    QTest::addColumn<int>("waitMs");            // from the first close to the window gone, about
    QTest::addColumn<int>("hopAtMs"); // after the send, when an answer asks for a hop; 0: none
    const QStringList none;
    const QStringList unknown{notice::unknown()};
    QTest::newRow("gateway answers after 8 s")
        << u"slow"_s << u"8"_s << true << QList<int>{1500} << unknown << 2000 << 8000;
    QTest::newRow("gateway's page refreshes after 3 s")
        << u"meta"_s << u"3"_s << true << QList<int>{500} << unknown << 2000 << 3000;
    QTest::newRow("gateway never answers")
        << u"hang"_s << QString() << true << QList<int>{1500} << unknown << 2000 << 0;
    QTest::newRow("closed again while finishing")
        << u"hang"_s << QString() << true << QList<int>{1500, 1800, 3000} << unknown << 2000 << 0;
    QTest::newRow("gateway answers within the wait")
        << u"slow"_s << u"2.5"_s << true << QList<int>{1500} << QStringList{notice::sent()} << 1000
        << 0;
    QTest::newRow("outcome told before the close")
        << u"ok"_s << QString() << true << QList<int>{1500} << none << 0 << 0;
    QTest::newRow("nothing sent") << u"ok"_s << QString() << false << QList<int>{0} << none << 0
                                  << 0;
}

void TestSendFlow::closingDuringASendTellsItsOutcomeFirst() {
    QFETCH(QString, mode);
    QFETCH(QString, arg);
    QFETCH(bool, send);
    QFETCH(QList<int>, closesAtMs);
    QFETCH(QStringList, notices);
    QFETCH(int, waitMs);
    QFETCH(int, hopAtMs);
    QVERIFY(m_sim.setMode(mode, arg));
    Window w;
    QElapsedTimer closed; // since the first close
    qsizetype toldBefore = 0;
    bool shownWhenTold = true;
    w.form->setNoticeHandler([&](const QString& text) {
        w.notices.append(text);
        if (closed.isValid()) {
            shownWhenTold = shownWhenTold && w.form->isVisible() && w.form->isEnabled();
        }
    });
    w.fill(Umc, Number, u"дошло ли?"_s);
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));

    // Closed as the window manager closes it, through the window's handle.
    QPointer<QWindow> handle = w.form->windowHandle();
    for (int at : closesAtMs) {
        QTimer::singleShot(at, w.form.get(), [&] {
            if (!closed.isValid()) {
                closed.start();
                toldBefore = w.notices.size();
            }
            if (handle) {
                handle->close();
            }
        });
    }
    // While it waits, the window shows that it is finishing and takes nothing in.
    bool finishingShown = false;
    QTimer::singleShot(closesAtMs.first() + 300, w.form.get(), [&] {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        finishingShown = !w.form->isEnabled() && cursor && cursor->shape() == Qt::BusyCursor;
    });
    if (send) {
        w.send();
    }
    QVERIFY(waitUntil([&] { return closed.isValid() && !w.form->isVisible(); }, 15000));
    const qint64 tookMs = closed.elapsed();
    QCOMPARE(w.notices.mid(toldBefore), notices);
    QCOMPARE(w.notices.size(), toldBefore + notices.size());
    QVERIFY(shownWhenTold);
    QCOMPARE(finishingShown, !notices.isEmpty());
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY2(tookMs >= waitMs - 150 && tookMs < waitMs + 1000, qPrintable(QString::number(tookMs)));
    QCOMPARE(m_sim.received().size(), send ? 1 : 0);
    // Nothing more goes out once the outcome is told, not even the hop a late answer asks for.
    if (hopAtMs > 0) {
        settle(int(hopAtMs + 500 - closesAtMs.first() - tookMs));
        QCOMPARE(m_sim.requests().size(), 1);
    }
}

QTEST_MAIN(TestSendFlow)
#include "tst_send_flow.moc"
