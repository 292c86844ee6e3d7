#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QScopeGuard>
#include <QStyleHints>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include "Balloon.h"
#include "DesignedFaces.h"
#include "Notice.h"
#include "Submission.h"
#include "support/Window.h"

using namespace zantro;
using namespace Qt::StringLiterals;

namespace {
const QString Emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
}

class TestWindow : public QObject {
    Q_OBJECT
public:
    // As the program starts, before the application object: its look rests on the faces.
    static void initMain() { preferNewestFaces(); }
private slots:
    void controlsStandWhereTheyBelong_data();
    void controlsStandWhereTheyBelong();
    void windowIsFixedBlackAndOnTop();
    void lookOfTheTexts();
    void windowLooksAsDrawn();
    void operatorBoxOffersTheTableAndKeepsWhatIsTyped();
    void numberTakesSevenCharacters();
    void messageLimitHoldsForTypingAndEnter();
    void fieldsKeepWhatFitsHoweverItArrives_data();
    void fieldsKeepWhatFitsHoweverItArrives();
    void numberPasteGoesInWholeOrNotAtAll_data();
    void numberPasteGoesInWholeOrNotAtAll();
    void refusalIsToldBesideTheFieldAndGoes_data();
    void refusalIsToldBesideTheFieldAndGoes();
    void charactersOutsideWindows1251AreNotAdmitted();
    void counterShowsTheTrueLength();
    void tabFollowsTheTabOrder();
    void sendButtonAnswersEnterAndSpace_data();
    void sendButtonAnswersEnterAndSpace();
    void heldKeyDoesNotCloseTheNotice_data();
    void heldKeyDoesNotCloseTheNotice();
    void keysThatAnsweredANoticeDoNotPressTheButton_data();
    void keysThatAnsweredANoticeDoNotPressTheButton();
};

void TestWindow::controlsStandWhereTheyBelong_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QRect>("geometry"); // an empty size: the control sizes itself to its text
    QTest::addColumn<QString>("text");
    // The wider of the fields' two labels starts at 8; the other ends in line with it (see
    // tst_hidpi), so only its row is given.
    QTest::newRow("Label1") << u"Label1"_s << u"QLabel"_s << QRect(8, 8, 0, 0) << u"Оператор:"_s;
    QTest::newRow("Label2") << u"Label2"_s << u"QLabel"_s << QRect(-1, 32, 0, 0) << u"Номер:"_s;
    QTest::newRow("Label3") << u"Label3"_s << u"QLabel"_s << QRect(8, 64, 0, 0)
                            << u"Текст сообщения (A-Z):"_s;
    QTest::newRow("kolvo") << u"kolvo"_s << u"QLabel"_s << QRect(24, 208, 0, 0) << u"17"_s;
    QTest::newRow("oper") << u"oper"_s << u"QComboBox"_s << QRect(80, 0, 145, 21)
                          << u"<Выберите оператора>"_s;
    QTest::newRow("sms") << u"sms"_s << u"MessageMemo"_s << QRect(0, 80, 227, 121)
                         << u"WWW.ZANTRO.TEST\n"_s;
    QTest::newRow("tel") << u"tel"_s << u"NumberEdit"_s << QRect(80, 32, 145, 21) << QString();
    QTest::newRow("Button1") << u"Button1"_s << u"QPushButton"_s << QRect(104, 208, 113, 25)
                             << u"Отправить"_s;
    QTest::newRow("wb") << u"wb"_s << u"HiddenBrowser"_s << QRect(1, 1, 1, 1) << QString();
}

void TestWindow::controlsStandWhereTheyBelong() {
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    Window w;
    QWidget* widget = w.form->findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget(), w.form.get());
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    if (geometry.isEmpty() && geometry.x() < 0) {
        QCOMPARE(widget->y(), geometry.y());
        QVERIFY(widget->width() > 0 && widget->height() > 0);
    } else if (geometry.isEmpty()) {
        QCOMPARE(widget->pos(), geometry.topLeft());
        QVERIFY(widget->width() > 0 && widget->height() > 0);
    } else {
        QCOMPARE(widget->geometry(), geometry);
    }
    QVariant shown = widget->property("text");
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        shown = combo->currentText();
    } else if (auto* memo = qobject_cast<MessageMemo*>(widget)) {
        shown = memo->toPlainText();
    }
    QCOMPARE(shown.toString(), text);
}

void TestWindow::windowIsFixedBlackAndOnTop() {
    Window w;
    QCOMPARE(w.form->windowTitle(), u"Zantro"_s);
    QCOMPARE(w.form->size(), QSize(227, 247));
    QCOMPARE(w.form->minimumSize(), w.form->maximumSize());
    const Qt::WindowFlags flags = w.form->windowFlags();
    QVERIFY(flags & Qt::WindowStaysOnTopHint);
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    // Windows otherwise gives it a sizing frame and lets the window manager maximise it.
    QVERIFY(flags & Qt::MSWindowsFixedSizeDialogHint);
    QCOMPARE(w.form->palette().color(QPalette::Window), QColor(Qt::black));
    const QRect screen = w.form->screen()->availableGeometry();
    QVERIFY(qAbs(w.form->geometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(w.form->geometry().center().y() - screen.center().y()) <= 1);
}

void TestWindow::lookOfTheTexts() {
    Window w;
    struct Look {
        const char* name;
        int pixels;
        bool bold;
        QColor colour;
    };
    for (const Look& look :
         {Look{"Label1", 11, true, Qt::white}, Look{"Label2", 11, true, Qt::white},
          Look{"Label3", 11, true, Qt::white}, Look{"kolvo", 24, true, Qt::red},
          Look{"Button1", 11, true, QColor()}, Look{"sms", 15, true, QColor()},
          Look{"tel", 11, false, QColor()}}) {
        QWidget* widget = w.get<QWidget>(look.name);
        QCOMPARE(widget->font().pixelSize(), look.pixels);
        QCOMPARE(widget->font().bold(), look.bold);
        if (look.colour.isValid()) {
            QCOMPARE(widget->palette().color(QPalette::WindowText), look.colour);
        }
    }
    // Each face is asked for by a name that is installed, so no start searches for a missing one;
    // the message's is a serif face, the rest a sans one.
    for (QWidget* widget : w.form->findChildren<QWidget*>()) {
        QCOMPARE(QFontInfo(widget->font()).family(), widget->font().family());
    }
    QVERIFY(w.sms()->font().family().contains(u"Serif"_s));
    QVERIFY(!w.tel()->font().family().contains(u"Serif"_s));
    // The labels size themselves to their texts, so nothing is cut off.
    for (const char* name : {"Label1", "Label2", "Label3"}) {
        QLabel* label = w.get<QLabel>(name);
        QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(label->text()));
    }
}

void TestWindow::windowLooksAsDrawn() {
    // The caret in the operator box blinks; held steady, it is drawn however late the grab comes.
    QStyleHints* hints = QGuiApplication::styleHints();
    const int flashTime = hints->cursorFlashTime();
    hints->setCursorFlashTime(0);
    const auto steadyCaret = qScopeGuard([&] { hints->setCursorFlashTime(flashTime); });
    Window w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    // Pixel for pixel the window as it was drawn: faces, sizes, colours and places alike, in this
    // platform's font rendering.
    const QString image = QStringLiteral(ZANTRO_WINDOW_IMAGE);
    const QString reference = u"tests/window/data/"_s + image;
    const QImage drawn(QStringLiteral(ZANTRO_SOURCE_DIR "/") + reference);
    QVERIFY(!drawn.isNull());
    const QImage shown = w.form->grab().toImage().convertToFormat(drawn.format());
    if (shown != drawn) {
        const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(image);
        shown.save(path);
        QFAIL(qPrintable(u"the window differs from "_s + reference + u"; it is in "_s + path));
    }

    // The icon comes once the window is up, every rendering as the desktop has it.
    QVERIFY(waitUntil([&] { return !w.form->windowIcon().isNull(); }));
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const QImage rendering(QStringLiteral(ZANTRO_SOURCE_DIR "/data/icons/" ZANTRO_APP_ID "-") +
                               QString::number(size) + u".png"_s);
        QCOMPARE(w.form->windowIcon().pixmap(QSize(size, size)).toImage(),
                 rendering.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
}

void TestWindow::operatorBoxOffersTheTableAndKeepsWhatIsTyped() {
    Window w;
    QComboBox* oper = w.oper();
    QVERIFY(oper->isEditable());
    QCOMPARE(oper->count(), 6);
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(oper->itemText(i), operatorName(operatorTable()[size_t(i)]));
    }
    oper->setCurrentIndex(3);
    QCOMPARE(oper->currentText(), u"Djuice (097)"_s);

    // Typing replaces the choice; neither completion nor Enter may bend it into a list entry.
    for (const QString& typed : {u"umc (050)"_s, u"Dj"_s, u"UMC (050) "_s}) {
        oper->lineEdit()->selectAll();
        QTest::keyClicks(oper->lineEdit(), typed);
        QTest::keyClick(oper->lineEdit(), Qt::Key_Return);
        oper->clearFocus();
        QCOMPARE(oper->currentText(), typed);
        QCOMPARE(oper->count(), 6);
    }

    // A long paste is cut, but never down to a name: what is left is longer than every name.
    const QString longest = u"Golden Telecom (039)"_s;
    QApplication::clipboard()->setText(QString(longest).repeated(1000));
    oper->lineEdit()->selectAll();
    QTest::keyClick(oper->lineEdit(), Qt::Key_V, Qt::ControlModifier);
    QVERIFY(oper->currentText().startsWith(longest));
    QVERIFY(oper->currentText().size() > longest.size());
    QCOMPARE(OperatorCode(oper->currentText()), u"0"_s);
}

void TestWindow::numberTakesSevenCharacters() {
    Window w;
    QTest::keyClicks(w.tel(), u"12345678"_s);
    QCOMPARE(w.tel()->text(), u"1234567"_s);
}

void TestWindow::messageLimitHoldsForTypingAndEnter() {
    Window w;
    MessageMemo* sms = w.sms();
    sms->setFocus();
    sms->selectAll();
    QTest::keyClicks(sms, QString(140, u'x'));
    QCOMPARE(sms->messageText(), QString(138, u'x'));
    typeText(sms, u"Ж"_s + Emoji);
    QCOMPARE(sms->messageText(), QString(138, u'x'));

    // With one place left a line break (two characters) does not fit; with two it does.
    QTest::keyClick(sms, Qt::Key_Backspace);
    QTest::keyClick(sms, Qt::Key_Return);
    QCOMPARE(sms->messageText().size(), 137);
    QTest::keyClick(sms, Qt::Key_Backspace);
    QTest::keyClick(sms, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(sms->messageText(), QString(136, u'x') + u"\r\n"_s);
    QCOMPARE(w.kolvo()->text(), u"138"_s);

    // Replacing a selection frees its room.
    sms->selectAll();
    typeText(sms, u"Щ"_s);
    QCOMPARE(sms->messageText(), u"Щ"_s);
}

void TestWindow::fieldsKeepWhatFitsHoweverItArrives_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("route"); // see enter()
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("input"); // put in at the end
    QTest::addColumn<QString>("after");
    const QString sms = u"sms"_s;
    const QString tel = u"tel"_s;
    const QString paste = u"paste"_s;
    const QString nfd = u"\u0418\u0306од, е\u0308лка, і\u0308жак, и\u0306"_s;
    QTest::newRow("too long, cut")
        << sms << paste << QString() << QString(200, u'a') << QString(138, u'a');
    QTest::newRow("fills the rest") << sms << paste << QString(130, u'b') << u"0123456789"_s
                                    << QString(130, u'b') + u"01234567"_s;
    QTest::newRow("break that does not fit is left out")
        << sms << paste << QString(137, u'c') << u"\r\nd"_s << QString(137, u'c');
    QTest::newRow("CR LF, lone CR and lone LF become one break each")
        << sms << paste << QString() << u"a\r\nb\rc\nd"_s << u"a\r\nb\r\nc\r\nd"_s;
    QTest::newRow("Unicode separators")
        << sms << paste << QString() << u"a\u2028b\u2029c"_s << u"a\r\nb\r\nc"_s;
    // "é" is not in the code page, whether it comes composed or as e and a combining acute.
    QTest::newRow("foreign characters dropped, the rest kept")
        << sms << paste << QString() << u"При"_s + Emoji + u"вет 中 é e\u0301!"_s
        << u"Привет   !"_s;
    QTest::newRow("no-break space and tab kept")
        << sms << paste << QString() << u"a\u00a0b\tc"_s << u"a\u00a0b\tc"_s;
    QTest::newRow("control characters left out")
        << sms << paste << QString() << u"a\u0000b\u001bc\u007fd\fe\u0085f\u009b\tg"_s
        << u"abcdef\tg"_s;
    QTest::newRow("decomposed Cyrillic arrives composed")
        << sms << paste << QString() << nfd << u"Йод, ёлка, їжак, й"_s;
    QTest::newRow("surrogate halves in the middle and at the end")
        << sms << paste << QString() << u"a"_s + QChar(0xDE00) + u"b"_s + QChar(0xD83D) << u"ab"_s;
    QTest::newRow("surrogate half at the limit")
        << sms << paste << QString(137, u'x') << QString(QChar(0xD83D)) << QString(137, u'x');
    QTest::newRow("emoji typed as two key events")
        << sms << u"type halves"_s << u"a"_s << Emoji + u"b"_s << u"ab"_s;

    const QString number = u"123"_s + Emoji + u"4567"_s;
    QTest::newRow("number: emoji typed as one key event")
        << tel << u"type"_s << QString() << number << u"1234567"_s;
    QTest::newRow("number: emoji typed as two key events")
        << tel << u"type halves"_s << QString() << number << u"1234567"_s;
    QTest::newRow("number: emoji that the limit would cut")
        << tel << paste << u"123456"_s << Emoji << u"123456"_s;
    // A paste goes in whole or not at all: the rest of it would be another number.
    QTest::newRow("number: foreign characters pasted, refused whole")
        << tel << paste << u"1"_s << u"2中3"_s + QChar(0xD83D) + u"4é5"_s + Emoji + u"6"_s
        << u"1"_s;
    QTest::newRow("number: decomposed Cyrillic pasted")
        << tel << paste << QString() << u"\u0438\u0306е\u0308і\u0308И\u0306123"_s << u"йёїЙ123"_s;
    // A digit of any script is that digit, however it arrives.
    QTest::newRow("number: full-width digits typed")
        << tel << u"type"_s << u"1"_s << u"２３"_s << u"123"_s;
    QTest::newRow("number: pasted from the context menu")
        << tel << u"menu"_s << u"1"_s << u"２３"_s << u"123"_s;
    QTest::newRow("number: dropped")
        << tel << u"drop"_s << u"1"_s << u"٢\u0438\u0306３"_s << u"12й3"_s;
    QTest::newRow("number: composed by an input method")
        << tel << u"compose"_s << u"1"_s << u"е\u0308"_s + Emoji + u"２"_s << u"1ё2"_s;
}

namespace {

// Opens the field's context menu and chooses the entry QLineEdit calls `source`, as the menu names
// it in the language Qt's own translations speak (read once a menu is asked for); it must be there
// and enabled.
void chooseFromMenu(QWidget* field, const char* source) {
    QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(1, 1),
                              field->mapToGlobal(QPoint(1, 1)));
    QApplication::sendEvent(field, &request);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu);
    const QList<QAction*> actions = menu->actions();
    const QString text = QLineEdit::tr(source);
    const auto chosen = std::find_if(actions.begin(), actions.end(), [&](QAction* action) {
        return action->text().section(u'\t', 0, 0) == text;
    });
    QVERIFY2(chosen != actions.end(), qPrintable(text));
    QVERIFY2((*chosen)->isEnabled(), qPrintable(text));
    (*chosen)->trigger();
    menu->close();
}

// Puts `input` into `field` at the cursor by way of `route`: typed with one key event a character
// ("type") or a UTF-16 code unit ("type halves"), pasted with Ctrl+V ("paste"), Shift+Insert
// ("shift insert") or from the context menu ("menu"), pasted from a clipboard that holds it as
// HTML only ("paste html"), dropped ("drop"), or committed by an input method ("compose").
// Where `dropTaken` is given it learns whether a drop was taken; otherwise it must be.
void enter(QWidget* field, const QString& route, const QString& input, bool* dropTaken = nullptr) {
    field->setFocus();
    if (route == u"type"_s) {
        typeText(field, input);
    } else if (route == u"type halves"_s) {
        for (QChar unit : input) {
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(unit),
                                Qt::NoModifier);
        }
    } else if (route == u"compose"_s) {
        QInputMethodEvent composed;
        composed.setCommitString(input);
        QApplication::sendEvent(field, &composed);
    } else if (route == u"drop"_s) {
        QMimeData data;
        data.setText(input);
        const QPoint end(field->width() - 2, field->height() / 2);
        QDragEnterEvent enter(end, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field, &enter);
        QDropEvent drop(end, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field, &drop);
        if (dropTaken) {
            *dropTaken = drop.isAccepted();
        } else {
            QVERIFY(drop.isAccepted());
        }
    } else if (route == u"paste html"_s) {
        auto* html = new QMimeData;
        html->setHtml(input);
        QApplication::clipboard()->setMimeData(html);
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    } else {
        QApplication::clipboard()->setText(input);
        if (route == u"paste"_s) {
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
            return;
        }
        if (route == u"shift insert"_s) {
            QTest::keyClick(field, Qt::Key_Insert, Qt::ShiftModifier);
            return;
        }
        chooseFromMenu(field, "&Paste");
    }
}

} // namespace

void TestWindow::fieldsKeepWhatFitsHoweverItArrives() {
    QFETCH(QString, field);
    QFETCH(QString, route);
    QFETCH(QString, before);
    QFETCH(QString, input);
    QFETCH(QString, after);
    Window w;
    if (field == u"tel"_s) {
        w.tel()->setText(before);
        enter(w.tel(), route, input);
        QCOMPARE(w.tel()->text(), after);
        return;
    }
    w.sms()->setMessageText(before);
    w.sms()->moveCursor(QTextCursor::End);
    enter(w.sms(), route, input);
    QCOMPARE(w.sms()->messageText(), after);
    QCOMPARE(w.kolvo()->text(), QString::number(after.size()));
}

void TestWindow::numberPasteGoesInWholeOrNotAtAll_data() {
    // Steps apart by "; ": enter()'s routes, and in the number field "Ctrl+Z", "Ctrl+Y",
    // "Backspace", the context menu's "menu Undo" and "menu Redo"; in the operator box
    // "operator Ctrl+Z" and "operator TEXT", TEXT typed over its text.
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("selected"); // characters selected at the end of `before`
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("oper");    // the operator box afterwards; it starts at Wellcom
    QTest::addColumn<QString>("refusal"); // part of the note beside the field; "" none

    const QString paste = u"paste"_s;
    const QString umc = u"UMC (050)"_s;
    const QString kept = u"Wellcom (068)"_s;
    const QString none;
    const QString tooLong = u"семь знаков"_s;
    const QString notTaken = u"знаки, которых"_s;
    QTest::newRow("Ctrl+V, ten digits")
        << paste << none << 0 << u"0501234567"_s << u"1234567"_s << umc << none;
    QTest::newRow("Shift+Insert, +380 spaced, over a number")
        << u"shift insert"_s << u"999"_s << 0 << u"+380 67 111 22 33"_s << u"1112233"_s
        << u"Киевстар (067)"_s << none;
    QTest::newRow("context menu, code in parentheses")
        << u"menu"_s << u"12"_s << 0 << u"(050) 123-45-67"_s << u"1234567"_s << umc << none;
    QTest::newRow("dropped on a full field")
        << u"drop"_s << u"1234567"_s << 0 << u"+38 066 765 43 21"_s << u"7654321"_s
        << u"Джинс (066)"_s << none;
    QTest::newRow("over part of the field, old 8 in front")
        << paste << u"7654321"_s << 3 << u"8 039 123 45 67"_s << u"1234567"_s
        << u"Golden Telecom (039)"_s << none;
    QTest::newRow("seven digits with hyphens, the operator stays")
        << paste << u"99"_s << 0 << u"123-45-67"_s << u"1234567"_s << kept << none;
    QTest::newRow("no-break spaces and a dash of a word processor")
        << paste << none << 0 << u"050\u00a0123\u201345\u00a067"_s << u"1234567"_s << umc << none;
    QTest::newRow("pasted twice") << u"paste; paste"_s << none << 0 << u"0501234567"_s
                                  << u"1234567"_s << umc << none;
    QTest::newRow("Arabic-Indic digits dropped on a full field")
        << u"drop"_s << u"1234567"_s << 0 << u"٠٦٦ ٧٦٥ ٤٣ ٢١"_s << u"7654321"_s << u"Джинс (066)"_s
        << none;

    // A number and its network are undone together, and redone together; never apart.
    const QString kyivstar = u"Киевстар (067)"_s;
    const QString over = u"7654321"_s;
    const QString whole = u"+380671234567"_s;
    QTest::newRow("undone") << u"paste; Ctrl+Z"_s << over << 0 << whole << over << kept << none;
    QTest::newRow("undone and redone")
        << u"paste; Ctrl+Z; Ctrl+Y"_s << over << 0 << whole << u"1234567"_s << kyivstar << none;
    QTest::newRow("undone from the context menu")
        << u"paste; menu Undo"_s << over << 0 << whole << over << kept << none;
    QTest::newRow("undone and redone from the context menu")
        << u"paste; Ctrl+Z; menu Redo"_s << over << 0 << whole << u"1234567"_s << kyivstar << none;
    QTest::newRow("an edit after it undone first, then the paste")
        << u"paste; Backspace; Ctrl+Z; Ctrl+Z"_s << over << 0 << whole << over << kept << none;
    QTest::newRow("undone, then typed over: nothing to redo")
        << u"paste; Ctrl+Z; Backspace; Ctrl+Y"_s << over << 0 << whole << u"765432"_s << kept
        << none;
    // The operator box's own undo would bring back what was typed there before.
    QTest::newRow("undone in the operator box")
        << u"operator Киевстар (067); paste; operator Ctrl+Z"_s << over << 0 << whole
        << u"1234567"_s << kyivstar << none;
    QTest::newRow("other network refused")
        << paste << u"555"_s << 0 << u"0631234567"_s << u"555"_s << kept << u"063"_s;
    QTest::newRow("foreign number refused from the menu")
        << u"menu"_s << u"555"_s << 0 << u"+7 912 345-67-89"_s << u"555"_s << kept
        << u"другой страны"_s;
    QTest::newRow("eight digits dropped, refused")
        << u"drop"_s << none << 0 << u"12345678"_s << none << kept << tooLong;
    QTest::newRow("number glued to text, Shift+Insert")
        << u"shift insert"_s << none << 0 << u"0501234567 Вася"_s << none << kept << tooLong;
    QTest::newRow("more than the room left")
        << paste << u"123"_s << 0 << u"45678"_s << u"123"_s << kept << tooLong;
    QTest::newRow("a million digits")
        << paste << none << 0 << QString(1000000, u'1') << none << kept << tooLong;
    QTest::newRow("over the whole field, what fits")
        << paste << u"1234567"_s << 7 << u"765"_s << u"765"_s << kept << none;
    QTest::newRow("spaces and a line break around")
        << paste << u"1"_s << 0 << u"  23 \r\n"_s << u"123"_s << kept << none;
    QTest::newRow("control characters, refused")
        << u"shift insert"_s << none << 0 << u"1\u00002\u001b3\u007f\u0085"_s << none << kept
        << notTaken;
    QTest::newRow("eight digits, one full-width, refused")
        << paste << none << 0 << u"12３45678"_s << none << kept << tooLong;
    QTest::newRow("HTML only, nothing to paste")
        << u"paste html"_s << u"12"_s << 0 << u"<b>0501234567</b>"_s << u"12"_s << kept << none;
    QTest::newRow("empty clipboard") << paste << u"12"_s << 0 << none << u"12"_s << kept << none;
}

void TestWindow::numberPasteGoesInWholeOrNotAtAll() {
    QFETCH(QString, route);
    QFETCH(QString, before);
    QFETCH(int, selected);
    QFETCH(QString, input);
    QFETCH(QString, after);
    QFETCH(QString, oper);
    QFETCH(QString, refusal);
    Window w;
    w.oper()->setCurrentIndex(5);
    w.tel()->setText(before);
    w.tel()->setSelection(int(before.size()) - selected, selected);
    bool dropTaken = false;
    for (const QString& step : route.split(u"; "_s)) {
        if (step.startsWith(u"operator "_s)) {
            QLineEdit* box = w.oper()->lineEdit();
            box->setFocus();
            if (step == u"operator Ctrl+Z"_s) {
                QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
            } else {
                box->selectAll();
                typeText(box, step.mid(9));
            }
        } else if (step == u"Ctrl+Z"_s || step == u"Ctrl+Y"_s) {
            QTest::keyClick(w.tel(), step == u"Ctrl+Z"_s ? Qt::Key_Z : Qt::Key_Y,
                            Qt::ControlModifier);
        } else if (step == u"Backspace"_s) {
            QTest::keyClick(w.tel(), Qt::Key_Backspace);
        } else if (step.startsWith(u"menu "_s) && step != u"menu"_s) {
            chooseFromMenu(w.tel(), step == u"menu Undo"_s ? "&Undo" : "&Redo");
        } else {
            enter(w.tel(), step, input, &dropTaken);
        }
    }
    QCOMPARE(w.tel()->text(), after);
    QCOMPARE(w.oper()->currentText(), oper);
    if (route == u"drop"_s) {
        QCOMPARE(dropTaken, refusal.isEmpty());
    }
    auto* balloon = w.form->findChild<Balloon*>();
    QCOMPARE(balloon && balloon->isVisibleTo(w.form.get()), !refusal.isEmpty());
    if (!refusal.isEmpty()) {
        QVERIFY2(balloon->text().contains(refusal), qPrintable(balloon->text()));
    }
}

void TestWindow::refusalIsToldBesideTheFieldAndGoes_data() {
    QTest::addColumn<bool>("atTheRightEdge"); // of the screen; else centred on it
    QTest::newRow("window centred: to the right") << false;
    QTest::newRow("window at the screen's right edge: to the left") << true;
}

void TestWindow::refusalIsToldBesideTheFieldAndGoes() {
    QFETCH(bool, atTheRightEdge);
    Window w;
    const QRect screen = w.form->screen()->availableGeometry();
    if (atTheRightEdge) {
        w.form->move(screen.right() + 1 - w.form->frameGeometry().width(), w.form->y());
    }
    w.form->show();
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    QLineEdit* tel = w.tel();
    Balloon* balloon = nullptr;
    const auto refuse = [&] {
        tel->setFocus();
        QApplication::clipboard()->setText(u"+44 20 7946 0958"_s);
        QTest::keyClick(tel, Qt::Key_V, Qt::ControlModifier);
        balloon = w.form->findChild<Balloon*>();
        return balloon && balloon->isVisible();
    };

    QVERIFY(refuse());
    const QString why = balloon->text();
    // Beside the window, level with the field, on the side the screen has room: it hides nothing
    // of the window, and reads as the field's.
    const auto besideTheField = [&] {
        const QRect note = balloon->frameGeometry();
        const QRect window = w.form->frameGeometry();
        const int field = tel->mapToGlobal(QPoint(0, 0)).y();
        const int gap =
            atTheRightEdge ? window.left() - note.right() : note.left() - window.right();
        return !note.intersects(window) && gap > 0 && gap < 10 && note.top() == field &&
               screen.contains(note);
    };
    QVERIFY(besideTheField());
    QVERIFY(balloon->heightForWidth(balloon->width()) <= balloon->height());
    QCOMPARE(QApplication::focusWidget(), tel);
    QCOMPARE(QApplication::activeWindow(), w.form.get());
    // What a screen reader in the field is told, and what it finds on the note itself.
    QCOMPARE(tel->accessibleDescription(), why);
    QCOMPARE(QAccessible::queryAccessibleInterface(balloon)->text(QAccessible::Name), why);

    // The note goes with the window when the window moves.
    w.form->move(w.form->pos() + QPoint(atTheRightEdge ? -30 : 30, 40));
    QVERIFY(waitUntil(besideTheField));
    QVERIFY(balloon->isVisible());

    // A modifier alone is the start of a shortcut; the next key, a click, or leaving the field
    // is a move on.
    QTest::keyPress(tel, Qt::Key_Shift);
    QTest::keyRelease(tel, Qt::Key_Shift);
    QVERIFY(balloon->isVisible());
    QTest::keyClick(tel, Qt::Key_5);
    QVERIFY(!balloon->isVisible());
    QCOMPARE(tel->text(), u"5"_s);
    QCOMPARE(tel->accessibleDescription(), QString());
    QVERIFY(refuse());
    QTest::mouseClick(w.sms()->viewport(), Qt::LeftButton);
    QVERIFY(!balloon->isVisible());
    QVERIFY(refuse());
    w.sms()->setFocus(Qt::ShortcutFocusReason);
    QVERIFY(!balloon->isVisible());
}

void TestWindow::charactersOutsideWindows1251AreNotAdmitted() {
    Window w;
    MessageMemo* sms = w.sms();
    sms->setMessageText(QString());
    typeText(sms, u"Ёжик №1 «ok» €"_s);
    typeText(sms, Emoji);
    typeText(sms, u"中\u0301"_s);
    QCOMPARE(sms->messageText(), u"Ёжик №1 «ok» €"_s);

    // Composed input is held to the same rule.
    QInputMethodEvent composed;
    composed.setCommitString(u"д"_s + Emoji + u"а"_s);
    QApplication::sendEvent(sms, &composed);
    QCOMPARE(sms->messageText(), u"Ёжик №1 «ok» €да"_s);
}

void TestWindow::counterShowsTheTrueLength() {
    Window w;
    QCOMPARE(w.kolvo()->text(), u"17"_s);
    w.sms()->setFocus();
    w.sms()->moveCursor(QTextCursor::End);
    QTest::keyClicks(w.sms(), u"x"_s);
    QCOMPARE(w.kolvo()->text(), u"18"_s);
    QTest::keyClick(w.sms(), Qt::Key_Return);
    QCOMPARE(w.kolvo()->text(), u"20"_s);
    w.sms()->selectAll();
    QTest::keyClick(w.sms(), Qt::Key_Delete);
    QCOMPARE(w.kolvo()->text(), u"0"_s);
    // The counter is wide enough for the largest figure.
    w.sms()->setMessageText(QString(138, u'w'));
    QVERIFY(w.kolvo()->width() >= w.kolvo()->fontMetrics().horizontalAdvance(u"138"_s));
}

void TestWindow::tabFollowsTheTabOrder() {
    Window w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    w.oper()->setFocus();
    const QList<QWidget*> order{w.sms(), w.tel(), w.button(), w.oper()};
    for (QWidget* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget() == next->focusProxy() ? next
                                                                   : QApplication::focusWidget(),
                 next);
    }
    // Tab never lands in the message as a character.
    QVERIFY(!w.sms()->messageText().contains(u'\t'));
}

void TestWindow::sendButtonAnswersEnterAndSpace_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter of the keypad") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
}

void TestWindow::sendButtonAnswersEnterAndSpace() {
    QFETCH(int, key);
    Window w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    w.button()->setFocus();
    QTest::keyClick(w.button(), Qt::Key(key));
    QCOMPARE(w.notices, QStringList{notice::badNumber()});
}

void TestWindow::heldKeyDoesNotCloseTheNotice_data() {
    // Flagged by Qt, or only known by the press bearing the time of the release before it, as
    // under a window manager.
    QTest::addColumn<bool>("flagged");
    QTest::newRow("repeats flagged") << true;
    QTest::newRow("repeats unflagged") << false;
}

void TestWindow::heldKeyDoesNotCloseTheNotice() {
    QFETCH(bool, flagged);
    bool openAfterRepeats = false;
    std::function<void()> press = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(10, press);
            return;
        }
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        for (quint64 time = 1000; time < 1200; time += 40) {
            for (const QEvent::Type type : {QEvent::KeyRelease, QEvent::KeyPress}) {
                QKeyEvent repeat(type, Qt::Key_Return, Qt::NoModifier, u"\r"_s, flagged);
                repeat.setTimestamp(time);
                QApplication::sendEvent(ok, &repeat);
            }
        }
        openAfterRepeats = box->isVisible();
        // A fresh press is the user's answer.
        QTest::keyClick(ok, Qt::Key_Return);
    };
    QTimer::singleShot(0, press);
    showNotice(nullptr, notice::sent());
    QVERIFY(openAfterRepeats);
}

void TestWindow::keysThatAnsweredANoticeDoNotPressTheButton_data() {
    QTest::addColumn<int>("key");
    // How a repeat of a held key comes: flagged by Qt, or only known by its press bearing the
    // time of the release before it (as under a window manager); "" a press of its own.
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<int>("afterMs"); // since the notice closed
    QTest::addColumn<bool>("presses");
    const int enter = Qt::Key_Return;
    const int space = Qt::Key_Space;
    // Repeats are told from presses however long after the notice they come.
    QTest::newRow("held Enter, repeats flagged") << enter << u"flagged"_s << 1200 << false;
    QTest::newRow("held Enter, repeats unflagged") << enter << u"timed"_s << 1200 << false;
    QTest::newRow("held Space, repeats unflagged") << space << u"timed"_s << 1200 << false;
    // Within a second of the notice's closing no key presses the button, the same or another.
    QTest::newRow("Enter again at once") << enter << QString() << 0 << false;
    QTest::newRow("Enter again within the second") << enter << QString() << 700 << false;
    QTest::newRow("Space at once, another key") << space << QString() << 0 << false;
    QTest::newRow("Enter again after a pause") << enter << QString() << 1200 << true;
    QTest::newRow("Space after a pause") << space << QString() << 1200 << true;
}

void TestWindow::keysThatAnsweredANoticeDoNotPressTheButton() {
    QFETCH(int, key);
    QFETCH(QString, repeat);
    QFETCH(int, afterMs);
    QFETCH(bool, presses);
    Window w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    // The user answers the notice with Enter, as a real one would be answered.
    QWidget notice;
    w.form->setNoticeHandler([&](const QString& text) {
        w.notices.append(text);
        QTest::keyClick(&notice, Qt::Key_Return);
    });
    w.button()->setFocus();
    QTest::keyClick(w.button(), Qt::Key_Space);
    QCOMPARE(w.notices.size(), 1); // the empty number is refused

    QTest::qWait(afterMs);
    const auto k = Qt::Key(key);
    const QString text = k == Qt::Key_Space ? u" "_s : u"\r"_s;
    const bool flagged = repeat == u"flagged"_s;
    const quint64 time = 1000;
    const auto send = [&](QEvent::Type type, quint64 at) {
        QKeyEvent event(type, k, Qt::NoModifier, text, flagged);
        event.setTimestamp(at);
        QApplication::sendEvent(w.button(), &event);
    };
    if (repeat == u"timed"_s) {
        send(QEvent::KeyRelease, time);
    }
    send(QEvent::KeyPress, time);
    send(QEvent::KeyRelease, time + 40);
    QCOMPARE(w.notices.size(), presses ? 2 : 1);
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
