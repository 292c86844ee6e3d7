#include <QFile>
#include <QIcon>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

#include "support/Window.h"

using namespace Qt::StringLiterals;

namespace {

const QString AppId = QStringLiteral(ZANTRO_APP_ID);

QString dataFile(const QString& name) {
    QFile file(QStringLiteral(ZANTRO_SOURCE_DIR "/data/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The value of `key` in the desktop entry's main group; null when absent.
QString desktopKey(const QString& entry, const QString& key) {
    const QRegularExpression line(u"^"_s + QRegularExpression::escape(key) + u"=(.*)$"_s,
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(entry);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString xmlElement(const QString& xml, const QString& element) {
    const QRegularExpression tag(u"<"_s + element + u"(?: [^>]*)?>([^<]*)</"_s + element + u">"_s);
    return tag.match(xml).captured(1);
}

} // namespace

// How the program presents itself to a desktop: one id across the entry, the metainfo and the
// icon, and the window wearing that icon.
class TestDesktop : public QObject {
    Q_OBJECT
private slots:
    void everyFileNamesTheSameProgram();
    void windowWearsTheIconAtEverySize();
};

void TestDesktop::everyFileNamesTheSameProgram() {
    // The validators check each file alone; a typo in an id passes them all and leaves the
    // program without its icon or its software-centre page.
    const QString entry = dataFile(AppId + u".desktop"_s);
    QVERIFY(!entry.isEmpty());
    QCOMPARE(desktopKey(entry, u"Icon"_s), AppId);
    QCOMPARE(desktopKey(entry, u"Exec"_s), u"zantro"_s);
    // On X11 a dock knows the window by its class, which Qt takes from the program's file name.
    QCOMPARE(desktopKey(entry, u"StartupWMClass"_s), u"zantro"_s);

    const QString metainfo = dataFile(AppId + u".metainfo.xml"_s);
    QVERIFY(!metainfo.isEmpty());
    QCOMPARE(xmlElement(metainfo, u"id"_s), AppId);
    QCOMPARE(xmlElement(metainfo, u"launchable"_s), AppId + u".desktop"_s);
    QCOMPARE(xmlElement(metainfo, u"icon"_s), AppId);
    QCOMPARE(xmlElement(metainfo, u"binary"_s), u"zantro"_s);

    QVERIFY(dataFile(AppId + u".svg"_s).contains(u"<svg"_s));
}

void TestDesktop::windowWearsTheIconAtEverySize() {
    Window w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    QVERIFY(waitUntil([&] { return !w.form->windowIcon().isNull(); }));
    const QIcon icon = w.form->windowIcon();
    QVERIFY(!icon.isNull());
    QList<QSize> sizes = icon.availableSizes();
    std::sort(sizes.begin(), sizes.end(),
              [](const QSize& a, const QSize& b) { return a.width() < b.width(); });
    const QList<QSize> expected{{16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}};
    QCOMPARE(sizes, expected);

    // The drawing, not an empty or wrong picture: a see-through corner around a black tile,
    // with the white bubble and its red dots in the middle.
    const QImage image = icon.pixmap(QSize(256, 256)).toImage();
    QCOMPARE(image.size(), QSize(256, 256));
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(image.pixelColor(128, 24), QColor(Qt::black));
    QCOMPARE(image.pixelColor(128, 80), QColor(Qt::white));
    const QColor dot = image.pixelColor(128, 114);
    QVERIFY2(dot.red() > 200 && dot.green() < 40 && dot.blue() < 40, qPrintable(dot.name()));
}

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
