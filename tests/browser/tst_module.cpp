#include <QFile>
#include <QTest>

#include "ModuleCheck.h"

using namespace zantro;
using namespace Qt::StringLiterals;

namespace {

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Where the MinGW-made Windows files are, or empty where no MinGW compiler was found.
QString peFile(const char* name) {
    const QString dir = QStringLiteral(ZANTRO_TEST_PE_DIR);
    return dir.isEmpty() ? QString() : dir + u'/' + QLatin1String(name);
}

// The same file with its stamp turned into another build's.
QByteArray restamped(QByteArray file) {
    const qsizetype at = file.indexOf(buildStamp());
    if (at >= 0) {
        file[at + buildStamp().size() - 1] = file[at + buildStamp().size() - 1] == '0' ? '1' : '0';
    }
    return file;
}

// A 64-bit ELF file without its section headers, as sstrip leaves one: only the program headers
// then say where its parts lie. Nothing where the file is not such an ELF file.
QByteArray withoutSectionHeaders(QByteArray file) {
    if (!file.startsWith("\x7f"
                         "ELF\x02\x01")) {
        return {};
    }
    file.replace(40, 8, QByteArray(8, '\0')); // where they are
    file.replace(58, 6, QByteArray(6, '\0')); // their size, count and names
    return file;
}

// The same, whole, but with its last section header claiming more than the file holds, as a flipped
// bit would leave it.
QByteArray withSectionOverrun(QByteArray file) {
    if (!file.startsWith("\x7f"
                         "ELF\x02\x01")) {
        return {};
    }
    const auto at = [&](qsizetype offset, int width) {
        quint64 value = 0;
        for (int i = width - 1; i >= 0; --i) {
            value = value << 8 | uchar(file[offset + i]);
        }
        return value;
    };
    const quint64 last = at(40, 8) + (at(60, 2) - 1) * at(58, 2);
    file[qsizetype(last + 32 + 3)] = '\x7f'; // its size's fourth byte: some 2 GiB more
    return file;
}

} // namespace

// The HTTP module is read before it is loaded: a damaged, foreign or wrong file is refused, never
// loaded (loading a file cut short kills the program).
class TestModule : public QObject {
    Q_OBJECT
private slots:
    void filesAreTakenOrRefused_data();
    void filesAreTakenOrRefused();
    void noPartOfAModuleIsTakenForTheWhole_data();
    void noPartOfAModuleIsTakenForTheWhole();
};

void TestModule::filesAreTakenOrRefused_data() {
    QTest::addColumn<QString>("path"); // empty: a file the row makes
    QTest::addColumn<QByteArray>("made");
    QTest::addColumn<bool>("windows"); // made with MinGW
    QTest::addColumn<ModuleFault>("fault");
    const QByteArray none;
    auto row = [](const char* name, const QString& path, const QByteArray& made, bool windows,
                  ModuleFault fault) { QTest::newRow(name) << path << made << windows << fault; };

    row("this build's module", QStringLiteral(ZANTRO_TEST_MODULE), none, false, ModuleFault::None);
    row("this build's module, stripped for packaging", QStringLiteral(ZANTRO_TEST_STRIPPED_MODULE),
        none, false, ModuleFault::None);
    row("this build's DLL", peFile("stamped.dll"), none, true, ModuleFault::None);
    row("this build's DLL, stripped", peFile("stamped-stripped.dll"), none, true,
        ModuleFault::None);

    row("another build's module", QStringLiteral(ZANTRO_TEST_FOREIGN_MODULE), none, false,
        ModuleFault::OtherBuild);
    row("another build's DLL", QString(), restamped(contents(peFile("stamped.dll"))), true,
        ModuleFault::OtherBuild);
    row("a library of someone else's", QString(),
        contents(QStringLiteral(ZANTRO_TEST_FOREIGN_MODULE))
            .replace("zantro-build-stamp:", "zantro-build-stomp:"),
        false, ModuleFault::OtherBuild);

    const QByteArray sstripped = withoutSectionHeaders(contents(ZANTRO_TEST_STRIPPED_MODULE));
    row("this build's module without section headers", QString(), sstripped, false,
        ModuleFault::None);
    row("... cut inside its segments", QString(),
        sstripped.isEmpty() ? QByteArray() : sstripped.first(sstripped.size() / 2), false,
        ModuleFault::CutShort);

    row("a section claiming more than the file holds", QString(),
        withSectionOverrun(contents(ZANTRO_TEST_STRIPPED_MODULE)), false, ModuleFault::CutShort);

    row("empty", QString(), QByteArray(""), false, ModuleFault::Empty);
    row("the program itself, which carries the stamp too", QStringLiteral(ZANTRO_TEST_PROGRAM),
        none, false, ModuleFault::NotALibrary);
    row("a Windows program with the stamp", peFile("stamped.exe"), none, true,
        ModuleFault::NotALibrary);
    row("a text", QStringLiteral(ZANTRO_SOURCE_DIR "/README.md"), none, false,
        ModuleFault::NotALibrary);
    row("a picture", QStringLiteral(ZANTRO_SOURCE_DIR "/tests/window/data/window.png"), none, false,
        ModuleFault::NotALibrary);
    row("the ELF magic alone", QString(),
        QByteArray("\x7f"
                   "ELF"),
        false, ModuleFault::CutShort);
    row("the DOS magic alone", QString(), QByteArray("MZ"), false, ModuleFault::CutShort);
    row("zeros", QString(), QByteArray(4096, '\0'), false, ModuleFault::NotALibrary);
}

void TestModule::filesAreTakenOrRefused() {
    QFETCH(QString, path);
    QFETCH(QByteArray, made);
    QFETCH(bool, windows);
    QFETCH(ModuleFault, fault);
    if (windows && peFile("stamped.dll").isEmpty()) {
        QSKIP("no MinGW compiler was found to make Windows files (x86_64-w64-mingw32-gcc)");
    }
    const QByteArray file = path.isEmpty() ? made : contents(path);
    if (path.isEmpty() && made.isNull()) {
        QSKIP("the module is not a 64-bit little-endian ELF file");
    }
    QVERIFY2(path.isEmpty() || !file.isEmpty(), qPrintable(path));
    QCOMPARE(checkModule(file, buildStamp()), fault);
}

void TestModule::noPartOfAModuleIsTakenForTheWhole_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("windows");
    QTest::newRow("module") << QStringLiteral(ZANTRO_TEST_MODULE) << false;
    QTest::newRow("stripped module") << QStringLiteral(ZANTRO_TEST_STRIPPED_MODULE) << false;
    QTest::newRow("DLL") << peFile("stamped.dll") << true;
    QTest::newRow("stripped DLL") << peFile("stamped-stripped.dll") << true;
}

void TestModule::noPartOfAModuleIsTakenForTheWhole() {
    QFETCH(QString, path);
    QFETCH(bool, windows);
    if (windows && path.isEmpty()) {
        QSKIP("no MinGW compiler was found to make Windows files (x86_64-w64-mingw32-gcc)");
    }
    const QByteArray whole = contents(path);
    QCOMPARE(checkModule(whole, buildStamp()), ModuleFault::None);
    // Every cut, wherever it falls: in the headers, in code, in data, in the symbols, one byte
    // short. A file cut after its magic is cut short; before, it is no library at all.
    for (qsizetype size = 0; size < whole.size(); ++size) {
        const ModuleFault fault = checkModule(QByteArrayView(whole).first(size), buildStamp());
        if (fault != ModuleFault::CutShort && !(size < 4 && fault != ModuleFault::None)) {
            QFAIL(qPrintable(
                u"cut to %1 of %2 bytes: fault %3"_s.arg(size).arg(whole.size()).arg(int(fault))));
        }
    }
}

QTEST_APPLESS_MAIN(TestModule)
#include "tst_module.moc"
