/*
 * Checks which language the program speaks for a given desktop environment, by running a separate
 * probe executable and comparing the JSON it prints with texts spelled out here. Each test row
 * hands a list of Linux-style settings to probe(), which strips the inherited language variables,
 * applies the row's own, and remembers the parsed answer so that tests sharing an environment
 * share one start. The tests then look up the expected Speech, or use one directly, and compare
 * window texts, notices, paste notes and menu entries, or measure whether the texts fit. A
 * platform that cannot express a row's settings skips it, so the first test counts the rows it
 * really tried and the cleanup step requires at least one.
 */
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "support/Platform.h"

using namespace Qt::StringLiterals;

namespace {

// Everything the user reads, in one language.
struct Speech {
    // The three constants below fill these members by position. Neighbours share the type QString,
    // so reordering them here without reordering every initializer still compiles and makes the
    // tests expect the wrong texts.
    QString operatorLabel, numberLabel, messageLabel, button, placeholder, counterName;
    // Keyed by the names the probe uses in its JSON; a key spelled differently on either side
    // fails the comparison as a missing box.
    QHash<QString, QString> notices;
    QHash<QString, QString> notes; // under the number field, for a paste it refuses
    QString paste;                 // in the fields' context menu, from Qt's own translations
};

// Besides the Russian rows, this is what the rows with no usable translation expect: C, POSIX,
// German alone, and nothing set.
const Speech Russian{
    u"Оператор:"_s,
    u"Номер:"_s,
    u"Текст сообщения (A-Z):"_s,
    u"Отправить"_s,
    u"<Выберите оператора>"_s,
    u"Длина сообщения"_s,
    {{u"tooLong"_s, u"Слишком длинное сообщение!"_s},
     {u"badNumber"_s, u"Неверно набран номер!"_s},
     {u"noOperator"_s, u"Не выбран оператор!"_s},
     {u"badOperator"_s, u"Неверный оператор!"_s},
     {u"badCharacters"_s, u"Недопустимые символы в сообщении!"_s},
     {u"sent"_s, u"Сообщение отправлено!"_s},
     {u"notSent"_s, u"Сообщение не отправлено!"_s},
     {u"unknown"_s, u"Неизвестно, отправлено ли сообщение!"_s}},
    {{u"otherNetwork"_s,
      u"Не вставлено: номер с кодом 044 не относится ни к одной сети из списка."_s},
     {u"otherCountry"_s, u"Не вставлено: это номер другой страны, а не одной из сетей списка."_s},
     {u"tooLong"_s, u"Не вставлено: в поле номера помещается только семь знаков."_s},
     {u"notTaken"_s, u"Не вставлено: в тексте есть знаки, которых поле номера не принимает."_s}},
    u"В&ставить"_s,
};

const Speech Ukrainian{
    u"Мережа:"_s,
    u"Номер:"_s,
    u"Текст повідомлення (латиницею):"_s,
    u"Надіслати"_s,
    u"<Оберіть мережу>"_s,
    u"Довжина повідомлення"_s,
    {{u"tooLong"_s, u"Повідомлення задовге!"_s},
     {u"badNumber"_s, u"Номер набрано неправильно!"_s},
     {u"noOperator"_s, u"Мережу не обрано!"_s},
     {u"badOperator"_s, u"Невідома мережа!"_s},
     {u"badCharacters"_s, u"Неприпустимі символи в\u00a0повідомленні!"_s},
     {u"sent"_s, u"Повідомлення надіслано!"_s},
     {u"notSent"_s, u"Повідомлення не надіслано!"_s},
     {u"unknown"_s, u"Невідомо, надіслано повідомлення чи ні!"_s}},
    {{u"otherNetwork"_s,
      u"Не вставлено: номер із кодом 044 не належить до жодної мережі зі списку."_s},
     {u"otherCountry"_s, u"Не вставлено: це номер іншої країни, а\u00a0не мережі зі списку."_s},
     {u"tooLong"_s, u"Не вставлено: у\u00a0поле номера вміщується лише сім знаків."_s},
     {u"notTaken"_s, u"Не вставлено: у тексті є знаки, яких поле номера не приймає."_s}},
    u"&Вставити"_s,
};

// Its paste text serves twice: for the English rows, and as the untranslated Qt text expected
// beside a Ukrainian window.
const Speech English{
    u"Network:"_s,
    u"Number:"_s,
    u"Message (Latin letters):"_s,
    u"Send"_s,
    u"<Choose a network>"_s,
    u"Message length"_s,
    {{u"tooLong"_s, u"Message too long."_s},
     {u"badNumber"_s, u"Invalid number."_s},
     {u"noOperator"_s, u"No network selected."_s},
     {u"badOperator"_s, u"Unknown network."_s},
     {u"badCharacters"_s, u"Message contains characters that cannot be sent."_s},
     {u"sent"_s, u"Message sent."_s},
     {u"notSent"_s, u"Message not sent."_s},
     {u"unknown"_s, u"The message may or may not have been sent."_s}},
    {{u"otherNetwork"_s, u"Not pasted: code 044 does not belong to any of the listed networks."_s},
     {u"otherCountry"_s,
      u"Not pasted: this number belongs to another country, not to one of the listed networks."_s},
     {u"tooLong"_s, u"Not pasted: the number field takes only seven characters."_s},
     {u"notTaken"_s,
      u"Not pasted: the text holds characters that the number field does not take."_s}},
    u"&Paste"_s,
};

// The keys are the values allowed in the "language" column. The test dereferences the looked-up
// pointer without a check, and value() gives null for an unknown key, so a row for a new language
// needs an entry here first.
const QHash<QString, const Speech*> Languages{
    {u"ru"_s, &Russian}, {u"uk"_s, &Ukrainian}, {u"en"_s, &English}};

// Every variable through which a desktop names its language; each row sets its own.
bool namesLanguage(const QString& variable) {
    return variable == u"LANGUAGE"_s || variable == u"LANG"_s || variable.startsWith(u"LC_"_s);
}

// What the program shows when started in `environment` ("NAME=value" each), as the probe reads
// it; the probe starts afresh for each, since the language is read once at start. Kept per
// environment for the tests that look at the same start.
QJsonObject probe(const QStringList& linuxEnvironment, const QStringList& arguments = {}) {
    // The platform helper turns the Linux-style settings into those to use here, or gives nothing
    // when they cannot be expressed.
    const std::optional<QStringList> named = platform::languageEnvironment(linuxEnvironment);
    if (!named) {
        // A marker object and not an empty one, since an empty result stands for a failed probe.
        // The skip itself is left to the test functions because QSKIP returns only from the
        // function it is written in.
        return {{u"skip"_s, true}};
    }
    const QStringList& environment = *named;
    static QHash<QString, QJsonObject> seen;
    // The arguments belong to the key, so a start with other arguments never gets a plain start's
    // answer. With LANG=uk_UA.UTF-8 and no arguments the key is that setting followed by a
    // newline.
    const QString key = environment.join(u'\n') + u'\n' + arguments.join(u'\n');
    if (seen.contains(key)) {
        return seen.value(key);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // keys() returns a list of its own, so removing from env does not disturb the loop. Without
    // the removal, the language of whoever runs the tests would leak into the rows, above all the
    // one with nothing set.
    for (const QString& variable : env.keys()) {
        if (namesLanguage(variable)) {
            env.remove(variable);
        }
    }
    for (const QString& setting : environment) {
        // Splits at the first equals sign: "LANGUAGE=de:uk" gives the name LANGUAGE and the value
        // "de:uk". The second call has no end index, so a value with further equals signs stays
        // whole.
        env.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    }
    // Lets the probe build its windows without a display. Set after the row's settings, so it wins
    // over them.
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ZANTRO_LANGUAGE_PROBE), arguments);
    // A probe that cannot start, or runs past 30 seconds, makes the wait return false. Such
    // failures return before the insert below, so the next test with the same environment tries
    // again.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        qWarning("the probe failed: %s", process.readAllStandardError().constData());
        return {};
    }
    // Standard output must hold nothing but the JSON object; anything that does not parse becomes
    // an empty object, which the tests fail on.
    QJsonObject out = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    seen.insert(key, out);
    return out;
}

} // namespace

// The language the user reads: chosen from the desktop's list, carried into every text of the
// window, its notices and Qt's own menus, and fitting the fixed window in each language.
class TestLanguage : public QObject {
    Q_OBJECT
private slots:
    void everyTextSpeaksTheDesktopsLanguage_data();
    void everyTextSpeaksTheDesktopsLanguage();
    void withoutQtsTranslationsOnlyQtsOwnTextsStayEnglish();
    void everyTextFitsItsControl_data();
    void everyTextFitsItsControl();
    // Where rows are skipped, at least one language must still have been tried: a run whose own
    // language matches none of them tests nothing.
    void cleanupTestCase() { QVERIFY(m_languagesTried > 0); }

private:
    // Raised only by everyTextSpeaksTheDesktopsLanguage, once a row is past its skip and its probe
    // has answered. All rows run on the same object, so the count adds up over them.
    int m_languagesTried = 0;
};

// Taken together the rows fix the order of precedence: LANGUAGE, then LC_ALL, then LC_MESSAGES,
// then LANG, and Russian when none of them names a language with a translation.
void TestLanguage::everyTextSpeaksTheDesktopsLanguage_data() {
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("language");
    QTest::newRow("uk_UA.UTF-8") << QStringList{u"LANG=uk_UA.UTF-8"_s} << u"uk"_s;
    QTest::newRow("en_US.UTF-8") << QStringList{u"LANG=en_US.UTF-8"_s} << u"en"_s;
    QTest::newRow("ru_RU.UTF-8") << QStringList{u"LANG=ru_RU.UTF-8"_s} << u"ru"_s;
    QTest::newRow("C.UTF-8") << QStringList{u"LANG=C.UTF-8"_s} << u"ru"_s;
    QTest::newRow("de_DE.UTF-8, no translation") << QStringList{u"LANG=de_DE.UTF-8"_s} << u"ru"_s;
    QTest::newRow("POSIX") << QStringList{u"LC_ALL=POSIX"_s} << u"ru"_s;
    QTest::newRow("nothing set") << QStringList{} << u"ru"_s;
    // German has no translation, so the search moves on to uk instead of falling back to Russian
    // at the first miss.
    QTest::newRow("LANGUAGE=de:uk, the first one there is")
        << QStringList{u"LANG=de_DE.UTF-8"_s, u"LANGUAGE=de:uk"_s} << u"uk"_s;
    // fr is passed over, en_GB is met by the plain English texts, and uk is not reached, although
    // LANG names it too.
    QTest::newRow("LANGUAGE=fr:en_GB:uk, in the user's order")
        << QStringList{u"LANG=uk_UA.UTF-8"_s, u"LANGUAGE=fr:en_GB:uk"_s} << u"en"_s;
    // Russian has to count as a match in its own right: were it treated only as the fallback, the
    // search would go on to uk.
    QTest::newRow("LANGUAGE=ru:uk, Russian listed first")
        << QStringList{u"LANG=uk_UA.UTF-8"_s, u"LANGUAGE=ru:uk"_s} << u"ru"_s;
    // GNU gettext ignores LANGUAGE in the C locale; the program is expected to honour it there.
    QTest::newRow("LANGUAGE=uk even under LC_ALL=C")
        << QStringList{u"LC_ALL=C"_s, u"LANGUAGE=uk"_s} << u"uk"_s;
    QTest::newRow("LC_MESSAGES before LANG")
        << QStringList{u"LANG=en_US.UTF-8"_s, u"LC_MESSAGES=uk_UA.UTF-8"_s} << u"uk"_s;
    QTest::newRow("LC_ALL before LC_MESSAGES")
        << QStringList{u"LC_ALL=en_GB.UTF-8"_s, u"LC_MESSAGES=uk_UA.UTF-8"_s} << u"en"_s;
}

void TestLanguage::everyTextSpeaksTheDesktopsLanguage() {
    QFETCH(QStringList, environment);
    QFETCH(QString, language);
    const Speech& expected = *Languages.value(language);
    const QJsonObject shown = probe(environment);
    if (shown.value(u"skip"_s).toBool()) {
        QSKIP("this platform's desktop has no such way of naming its language");
    }
    // Comes before the count, so a failed probe is not taken for a language tried.
    QVERIFY(!shown.isEmpty());
    ++m_languagesTried;

    const QJsonObject window = shown.value(u"window"_s).toObject();
    QCOMPARE(window.value(u"Label1"_s).toString(), expected.operatorLabel);
    QCOMPARE(window.value(u"Label2"_s).toString(), expected.numberLabel);
    QCOMPARE(window.value(u"Label3"_s).toString(), expected.messageLabel);
    QCOMPARE(window.value(u"Button1"_s).toString(), expected.button);
    QCOMPARE(window.value(u"oper"_s).toString(), expected.placeholder);
    // A screen reader names the operator box by its label, and the counter by what it counts.
    QCOMPARE(window.value(u"oper.accessibleName"_s).toString(), expected.operatorLabel);
    QCOMPARE(window.value(u"kolvo.accessibleName"_s).toString(), expected.counterName);

    // The first three came from pressing the button, the placeholder left in the operator box
    // for the second: the refusal works whatever the placeholder says.
    const QJsonObject notices = shown.value(u"notices"_s).toObject();
    // The loop walks only the expected notices, so the equal sizes are what reveals an extra one
    // in the probe's answer.
    QCOMPARE(notices.size(), expected.notices.size());
    for (auto it = expected.notices.cbegin(); it != expected.notices.cend(); ++it) {
        const QJsonObject box = notices.value(it.key()).toObject();
        QVERIFY2(!box.isEmpty(), qPrintable(it.key()));
        QCOMPARE(box.value(u"text"_s).toString(), it.value());
        // The program file's name, as in every language.
        QCOMPARE(box.value(u"title"_s).toString(), u"zantro"_s);
        QCOMPARE(box.value(u"button"_s).toString(), u"OK"_s);
    }

    const QJsonObject notes = shown.value(u"notes"_s).toObject();
    QCOMPARE(notes.size(), expected.notes.size());
    for (auto it = expected.notes.cbegin(); it != expected.notes.cend(); ++it) {
        QCOMPARE(notes.value(it.key()).toString(), it.value());
    }

    // The menu holds other entries too, so it is searched for the paste text, whose ampersand must
    // sit before the same letter as in Qt's translation.
    const QJsonArray menu = shown.value(u"menu"_s).toArray();
    QVERIFY2(menu.contains(expected.paste), QJsonDocument(menu).toJson().constData());
}

void TestLanguage::withoutQtsTranslationsOnlyQtsOwnTextsStayEnglish() {
    // An empty directory given as the place of Qt's translations, so none can be found there. It
    // is deleted when this object goes out of scope, after the probe has finished.
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    const QJsonObject shown =
        probe({u"LANG=uk_UA.UTF-8"_s}, {u"--qt-translations"_s, empty.path()});
    if (shown.value(u"skip"_s).toBool()) {
        QSKIP("this platform's desktop has no such way of naming its language");
    }
    QVERIFY(!shown.isEmpty());
    QCOMPARE(shown.value(u"window"_s).toObject().value(u"Button1"_s).toString(), Ukrainian.button);
    QCOMPARE(shown.value(u"notices"_s)
                 .toObject()
                 .value(u"noOperator"_s)
                 .toObject()
                 .value(u"text"_s)
                 .toString(),
             Ukrainian.notices.value(u"noOperator"_s));
    // Qt's source texts are English, so with no translation loaded its menu falls back to them,
    // while the button and notice above stay Ukrainian.
    QVERIFY(shown.value(u"menu"_s).toArray().contains(English.paste));
}

// These environments also occur in the first test's rows, so in a full run the answers come from
// probe()'s cache.
void TestLanguage::everyTextFitsItsControl_data() {
    QTest::addColumn<QStringList>("environment");
    QTest::newRow("Ukrainian") << QStringList{u"LANG=uk_UA.UTF-8"_s};
    QTest::newRow("English") << QStringList{u"LANG=en_US.UTF-8"_s};
    QTest::newRow("Russian") << QStringList{u"LANG=ru_RU.UTF-8"_s};
}

void TestLanguage::everyTextFitsItsControl() {
    QFETCH(QStringList, environment);
    const QJsonObject shown = probe(environment);
    if (shown.value(u"skip"_s).toBool()) {
        QSKIP("this platform's desktop has no such way of naming its language");
    }
    // The sum checked next is 5 + 24 + 12 = 41, where 8 and 4 are the numbers of notices and notes
    // in a Speech; adding one of either changes it. It also keeps a missing array from passing, as
    // the loop would then check nothing.
    const QJsonArray fits = shown.value(u"fits"_s).toArray();
    // Three labels, the button, the operator box, each notice's text and box, and each note the
    // number field shows for a paste it refuses.
    QCOMPARE(fits.size(), 5 + 3 * 8 + 3 * 4);
    for (const auto& value : fits) {
        const QJsonObject fit = value.toObject();
        const int needed = fit.value(u"needed"_s).toInt();
        const int room = fit.value(u"room"_s).toInt();
        // A missing "needed" reads as 0 and would fit any room, hence the lower bound. A text
        // exactly as wide as its room still fits.
        QVERIFY2(needed > 0 && needed <= room, qPrintable(u"%1 \"%2\" needs %3 px and has %4"_s
                                                              .arg(fit.value(u"what"_s).toString(),
                                                                   fit.value(u"text"_s).toString())
                                                              .arg(needed)
                                                              .arg(room)));
    }
}

// No GUI application is needed in this process, since the windows exist only in the probe.
QTEST_GUILESS_MAIN(TestLanguage)
#include "tst_language.moc"
