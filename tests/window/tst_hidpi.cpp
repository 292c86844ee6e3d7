#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTest>

#include "DesignedFaces.h"
#include "support/Window.h"

using namespace Qt::StringLiterals;

// The window at twice the pixels, as on a HiDPI screen (run with QT_SCALE_FACTOR=2).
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
};

void TestHiDpi::initTestCase() {
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
}

void TestHiDpi::windowScalesWhole() {
    Window w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    const QPixmap shot = w.form->grab();
    // Kept beside the test program for a person to look at.
    const QString path =
        QDir(QCoreApplication::applicationDirPath()).filePath(u"hidpi-window.png"_s);
    QVERIFY(shot.save(path));
    qInfo("window at 2x saved to %s", qPrintable(path));

    QCOMPARE(shot.devicePixelRatio(), 2.0);
    QCOMPARE(shot.size(), QSize(454, 494));
    const QImage image = shot.toImage();
    QCOMPARE(image.pixelColor(453, 493), QColor(Qt::black));

    // No label's text is cut at its right edge: the last column of device pixels of each label,
    // white or red on black, is still background.
    for (QLabel* label : w.form->findChildren<QLabel*>()) {
        const QRect device(label->geometry().topLeft() * 2, label->size() * 2);
        for (int y = device.top(); y <= device.bottom(); ++y) {
            const QColor edge = image.pixelColor(device.right(), y);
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

QTEST_MAIN(TestHiDpi)
#include "tst_hidpi.moc"
