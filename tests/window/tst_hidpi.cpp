#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTextLayout>
#include <QTimer>

#include <functional>

#include "Balloon.h"
#include "DesignedFaces.h"
#include "Notice.h"
#include "Submission.h"
#include "support/Speech.h"
#include "support/Window.h"

using namespace Qt::StringLiterals;

namespace {

// The scale the run was started with (QT_SCALE_FACTOR), as a desktop sets it.
qreal runScale() {
    return qEnvironmentVariable("QT_SCALE_FACTOR", u"1"_s).toDouble();
}

// The lines a word-wrapping label of `width` pixels breaks `text` into, laid out as it lays them
// out, on its own paint device.
QStringList wrappedLines(const QLabel* label, const QString& text, qreal width) {
    QTextLayout layout(text, label->font(), label);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

int words(const QString& line) {
    int count = 0;
    bool inWord = false;
    for (QChar c : line) {
        count += !c.isSpace() && !inWord;
        inWord = !c.isSpace();
    }
    return count;
}

// A line holding a single word of a text of several: what typography calls a widow.
QString wordAlone(const QStringList& lines) {
    if (lines.size() < 2) {
        return {};
    }
    for (const QString& line : lines) {
        if (words(line) == 1) {
            return line;
        }
    }
    return {};
}

// The right-most column of device pixels within `area` (in the window's coordinates) where a
// light text on the black window shows; -1 where none does.
int inkRight(const QImage& shot, const QRect& area, qreal scale) {
    const QRect device =
        QRectF(QPointF(area.topLeft()) * scale, QSizeF(area.size()) * scale).toRect();
    for (int x = qMin(device.right(), shot.width() - 1); x >= device.left(); --x) {
        for (int y = device.top(); y <= qMin(device.bottom(), shot.height() - 1); ++y) {
            if (qGray(shot.pixel(x, y)) >= 128) {
                return x;
            }
        }
    }
    return -1;
}

const QStringList Languages{u"ru"_s, u"uk"_s, u"en"_s};

} // namespace

// The window at the scale a desktop sets (QT_SCALE_FACTOR: 1, 1.25, 1.5 or 2), on the screen the
// run's offscreen configuration names: tests/CMakeLists.txt runs it on the smallest screen the
// program is made for, 1024x768, and on a 1280x1024 one, besides the plain run at twice the scale.
class TestHiDpi : public QObject {
    Q_OBJECT
public:
    // As the program starts, before the application object: the texts' room rests on the faces.
    static void initMain() { zantro::preferNewestFaces(); }
private slots:
    void initTestCase();
    void windowScalesWhole();
    void controlsKeepApart();
    void textsFitTheirControls();
    void fieldLabelsEndInOneColumn_data();
    void fieldLabelsEndInOneColumn();
    void noticesLeaveNoWordAlone_data();
    void noticesLeaveNoWordAlone();
    void pasteNotesHideNothingAndLeaveNoWordAlone_data();
    void pasteNotesHideNothingAndLeaveNoWordAlone();
};

void TestHiDpi::initTestCase() {
    QCOMPARE(qApp->devicePixelRatio(), runScale());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    qInfo("scale %g, screen %dx%d device pixels", runScale(), qRound(screen.width() * runScale()),
          qRound(screen.height() * runScale()));
}

void TestHiDpi::windowScalesWhole() {
    const qreal scale = runScale();
    Window w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    const QPixmap shot = w.form->grab();
    // Kept beside the test program for a person to look at.
    const QString path =
        QDir(QCoreApplication::applicationDirPath()).filePath(u"hidpi-window-%1.png"_s.arg(scale));
    QVERIFY(shot.save(path));
    qInfo("window at %gx saved to %s", scale, qPrintable(path));

    QCOMPARE(shot.devicePixelRatio(), scale);
    QCOMPARE(shot.size(), (QSizeF(227, 247) * scale).toSize());
    const QImage image = shot.toImage();
    QCOMPARE(image.pixelColor(image.width() - 1, image.height() - 1), QColor(Qt::black));

    // No label's text is cut at its right edge: the last column of device pixels of each label,
    // white or red on black, is still background.
    for (QLabel* label : w.form->findChildren<QLabel*>()) {
        const int right = int((label->geometry().right() + 1) * scale) - 1;
        for (int y = int(label->y() * scale); y < int((label->geometry().bottom() + 1) * scale);
             ++y) {
            const QColor edge = image.pixelColor(right, y);
            QVERIFY2(qMax(edge.red(), qMax(edge.green(), edge.blue())) < 48,
                     qPrintable(label->objectName() + u" is cut off at its right edge"_s));
        }
    }
}

void TestHiDpi::controlsKeepApart() {
    Window w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    QList<QWidget*> controls;
    for (QWidget* child : w.form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // The engine is one pixel under the operator label's corner and shows nothing.
        if (child->isVisible() && child != w.wb()) {
            controls.append(child);
        }
    }
    QCOMPARE(controls.size(), 8);
    for (qsizetype i = 0; i < controls.size(); ++i) {
        QVERIFY(w.form->rect().contains(controls[i]->geometry()));
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            QVERIFY2(!controls[i]->geometry().intersects(controls[j]->geometry()),
                     qPrintable(controls[i]->objectName() + u" overlaps "_s +
                                controls[j]->objectName()));
        }
    }
}

void TestHiDpi::textsFitTheirControls() {
    Window w;
    w.sms()->setMessageText(QString(138, u'w')); // the widest figure the counter shows
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    for (QLabel* label : w.form->findChildren<QLabel*>()) {
        const QRect text = label->fontMetrics().boundingRect(label->text());
        QVERIFY2(text.width() <= label->width() && text.height() <= label->height(),
                 qPrintable(label->objectName()));
    }
    QPushButton* button = w.button();
    QVERIFY(button->fontMetrics().horizontalAdvance(button->text()) < button->width() - 8);
}

void TestHiDpi::fieldLabelsEndInOneColumn_data() {
    QTest::addColumn<QString>("language");
    for (const QString& language : Languages) {
        QTest::newRow(qPrintable(language)) << language;
    }
}

// The two labels beside the fields end in one column, their colons in line, as a form's labels
// do: the wider starts at the window's margin, and both stop short of the fields.
void TestHiDpi::fieldLabelsEndInOneColumn() {
    QFETCH(QString, language);
    SpeakingIn speaking(language);
    QVERIFY(speaking.loaded());
    Window w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    QLabel* operatorLabel = w.get<QLabel>("Label1");
    QLabel* numberLabel = w.get<QLabel>("Label2");
    const int edge = operatorLabel->geometry().right();
    qInfo("%s: \"%s\" %d-%d, \"%s\" %d-%d", qPrintable(language), qPrintable(operatorLabel->text()),
          operatorLabel->x(), edge, qPrintable(numberLabel->text()), numberLabel->x(),
          numberLabel->geometry().right());
    QCOMPARE(numberLabel->geometry().right(), edge);
    QCOMPARE(qMin(operatorLabel->x(), numberLabel->x()), 8);
    QVERIFY(edge + 4 < w.oper()->x() && edge + 4 < w.tel()->x());

    // As drawn: the last column of ink of each is the same, give or take the smoothing of a
    // glyph's edge at a scale that is not whole.
    const qreal scale = runScale();
    const QImage shot = w.form->grab().toImage();
    const int operatorInk = inkRight(shot, operatorLabel->geometry(), scale);
    const int numberInk = inkRight(shot, numberLabel->geometry(), scale);
    QVERIFY(operatorInk > 0 && numberInk > 0);
    QVERIFY2(qAbs(operatorInk - numberInk) <= 1,
             qPrintable(
                 u"the colons end at device columns %1 and %2"_s.arg(operatorInk).arg(numberInk)));
    for (QLabel* label : {operatorLabel, numberLabel}) {
        QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(label->text()));
    }
}

void TestHiDpi::noticesLeaveNoWordAlone_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("notice");
    const QStringList notices{u"tooLong"_s,       u"badNumber"_s, u"noOperator"_s, u"badOperator"_s,
                              u"badCharacters"_s, u"sent"_s,      u"notSent"_s,    u"unknown"_s};
    for (const QString& language : Languages) {
        for (const QString& notice : notices) {
            QTest::addRow("%s %s", qPrintable(language), qPrintable(notice)) << language << notice;
        }
    }
}

// Every notice, in every language, reads whole on the screen, and no line of it holds one word
// alone.
void TestHiDpi::noticesLeaveNoWordAlone() {
    QFETCH(QString, language);
    QFETCH(QString, notice);
    SpeakingIn speaking(language);
    QVERIFY(speaking.loaded());
    const QHash<QString, std::function<QString()>> texts{
        {u"tooLong"_s, zantro::notice::tooLong},
        {u"badNumber"_s, zantro::notice::badNumber},
        {u"noOperator"_s, zantro::notice::noOperator},
        {u"badOperator"_s, zantro::notice::badOperator},
        {u"badCharacters"_s, zantro::notice::badCharacters},
        {u"sent"_s, zantro::notice::sent},
        {u"notSent"_s, zantro::notice::notSent},
        {u"unknown"_s, zantro::notice::unknown}};
    const QString text = texts.value(notice)();
    Window w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));

    QStringList lines;
    QRect box;
    QRect screen;
    bool whole = false;
    std::function<void()> look = [&] {
        auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!shown || !shown->isVisible()) {
            QTimer::singleShot(5, look);
            return;
        }
        auto* label = shown->findChild<QLabel*>(u"qt_msgbox_label"_s);
        const QRect room = label->contentsRect();
        lines = label->wordWrap() ? wrappedLines(label, label->text(), room.width())
                                  : QStringList{label->text()};
        const int flags = label->wordWrap() ? int(Qt::TextWordWrap) : int(Qt::AlignLeft);
        whole =
            label->fontMetrics().boundingRect(room, flags, label->text()).width() <= room.width();
        box = shown->frameGeometry();
        screen = shown->screen()->availableGeometry();
        shown->done(0);
    };
    QTimer::singleShot(0, look);
    showNotice(w.form.get(), text);

    QCOMPARE(lines.join(u' '), text);
    QVERIFY2(wordAlone(lines).isEmpty(),
             qPrintable(u"\"%1\" is alone in: %2"_s.arg(wordAlone(lines), lines.join(u" / "_s))));
    QVERIFY(whole);
    QVERIFY(screen.contains(box));
}

void TestHiDpi::pasteNotesHideNothingAndLeaveNoWordAlone_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("pasted");
    const QList<QPair<QString, QString>> refused{{u"another network"_s, u"044 123 45 67"_s},
                                                 {u"another country"_s, u"+48 601 234 567"_s},
                                                 {u"too long"_s, u"12345678"_s}};
    for (const QString& language : Languages) {
        for (const auto& [why, pasted] : refused) {
            QTest::addRow("%s, %s", qPrintable(language), qPrintable(why)) << language << pasted;
        }
    }
}

// The note a refused paste brings lies level with the number field beside the window, within the
// screen, and hides nothing of the window; its lines are even, none a word alone.
void TestHiDpi::pasteNotesHideNothingAndLeaveNoWordAlone() {
    QFETCH(QString, language);
    QFETCH(QString, pasted);
    SpeakingIn speaking(language);
    QVERIFY(speaking.loaded());
    Window w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    w.tel()->setFocus();
    QApplication::clipboard()->setText(pasted);
    QTest::keyClick(w.tel(), Qt::Key_V, Qt::ControlModifier);
    auto* note = w.form->findChild<Balloon*>();
    QVERIFY(note && note->isVisible());

    const QRect box = note->frameGeometry();
    const QRect window = w.form->frameGeometry();
    const QRect field(w.tel()->mapToGlobal(QPoint(0, 0)), w.tel()->size());
    const QRect screen = w.form->screen()->availableGeometry();
    qInfo("%s: note %dx%d at %d,%d; window %d-%d; screen %dx%d", qPrintable(note->text()),
          box.width(), box.height(), box.x(), box.y(), window.left(), window.right(),
          screen.width(), screen.height());
    QVERIFY(screen.contains(box));
    // On any screen the program is made for, 1024x768 or larger at up to twice the scale, there
    // is room beside the window; on a smaller one the note may lie over it, under the field.
    if (screen.width() >= 1024 / 2) {
        QVERIFY(!box.intersects(window));
        QCOMPARE(box.top(), field.top());
        QVERIFY(box.left() > window.right() || box.right() < window.left());
        QVERIFY(qMin(qAbs(box.left() - window.right()), qAbs(window.left() - box.right())) < 10);
    } else {
        QVERIFY(box.top() > field.bottom() && box.top() - field.bottom() < 10);
        QVERIFY(QRect(w.form->mapToGlobal(QPoint(0, 0)), w.form->size()).contains(box));
    }

    const int textWidth = note->contentsRect().width() - 2 * note->margin();
    const QStringList lines = wrappedLines(note, note->text(), textWidth);
    QCOMPARE(lines.join(u' '), note->text());
    QVERIFY2(wordAlone(lines).isEmpty(),
             qPrintable(u"\"%1\" is alone in: %2"_s.arg(wordAlone(lines), lines.join(u" / "_s))));
    QVERIFY(note->heightForWidth(note->width()) <= note->height());
}

QTEST_MAIN(TestHiDpi)
#include "tst_hidpi.moc"
