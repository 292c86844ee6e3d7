/*
 * Checks how an operator, a number and a message become the gateway address, and what the entry
 * fields let in before that. Most tests take rows from a data function, pass them to the code
 * under test and compare the result. For sends, the SendOutcome is judged by its notice, address
 * and texts, and decode turns the address back into fields so that values are compared after a
 * full round trip. The other tests hold OperatorCode, MessageBody, the code page conversion, the
 * character filter and the reading of a pasted number to fixed results. The tests share only
 * constants and keep no state, so their order does not matter.
 */
#include <QRandomGenerator>
#include <QTest>

#include <array>

#include "CodePage1251.h"
#include "FieldInput.h"
#include "Submission.h"
#include "Windows1251.h"

using namespace zantro;
using namespace Qt::StringLiterals;

namespace {

// Stands for "nothing chosen yet". sendCommand answers this text with noOperator, while other text
// that names no operator gets badOperator, so the two notices depend on this string matching
// exactly.
const QString Placeholder = QStringLiteral("<Выберите оператора>");
const QString Umc = QStringLiteral("UMC (050)");

// What the gateway reads back out of an address: the host part and the ordered query fields,
// each value percent-decoded and read as Windows-1251.
struct Decoded {
    // Everything before the question mark, so the path is in it too: the tests compare it with
    // GatewayHost followed by /sms/index.php.
    QString host;
    // A list rather than a map, so that a repeated name or a changed order shows up in a
    // comparison instead of being merged away.
    QList<QPair<QString, QString>> fields;
};

// Splits first and percent-decodes afterwards. An escaped & or = inside a value therefore stays in
// that value, while one that was left bare produces an extra field or a cut value, which the
// comparison then catches.
Decoded decode(const QString& address) {
    Decoded out;
    const qsizetype query = address.indexOf(QLatin1Char('?'));
    out.host = address.left(query);
    for (const QString& pair : address.mid(query + 1).split(QLatin1Char('&'))) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QByteArray raw = QByteArray::fromPercentEncoding(pair.mid(eq + 1).toLatin1());
        // Bytes that cannot be decoded turn the whole value into a single U+FFFD, which matches no
        // expected value, so a bad conversion fails the comparison. fromPercentEncoding leaves a
        // plus sign alone, so a space sent as + would not come back as a space.
        out.fields.append({pair.left(eq), zantro::cp1251::decode(raw).value_or(u"\uFFFD"_s)});
    }
    return out;
}

QString spaces(int n) {
    return QString(n, QLatin1Char(' '));
}

} // namespace

class TestSubmission : public QObject {
    Q_OBJECT
private slots:
    void builtInSettingsHaveTheirFixedShape();
    void operatorCodeMatchesWholeNamesExactly_data();
    void operatorCodeMatchesWholeNamesExactly();
    void bodyIsPaddedToExactly150_data();
    void bodyIsPaddedToExactly150();
    void addressOfAPlainMessage();
    void everyValueArrivesExactlyAsTyped_data();
    void everyValueArrivesExactlyAsTyped();
    void checksRunInTheirOrder_data();
    void checksRunInTheirOrder();
    void pickedEntryCountsWhileTheBoxShowsIt_data();
    void pickedEntryCountsWhileTheBoxShowsIt();
    void acceptedSendResetsTheMessageAndKeepsWhatWasSent();
    void codePageIsWindows1251ByteForByte();
    void fieldsAdmitWhatTheComposedTextCanSend();
    void pastedNumberIsReadWholeOrRefused_data();
    void pastedNumberIsReadWholeOrRefused();
};

void TestSubmission::builtInSettingsHaveTheirFixedShape() {
    QCOMPARE(Signature.size(), 12);
    QVERIFY(Signature.startsWith(QLatin1Char(' ')));
    QCOMPARE(DefaultMessageText.size(), 15);
    QCOMPARE(QString(DefaultMessageText), QLatin1String("WWW.") + Signature.mid(1));
    QCOMPARE(QString(ConfirmationAddress),
             QLatin1String("http://www.") + GatewayHost + QLatin1String("/sms/index.php"));
    QCOMPARE(MaxMessageLength, 138);
}

// The match is on the complete display name, case and outer spaces included, and "0" is the answer
// for no match. Codes are text because one of them has two characters.
void TestSubmission::operatorCodeMatchesWholeNamesExactly_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("code");
    QTest::newRow("Джинс") << QStringLiteral("Джинс (066)") << QStringLiteral("5");
    QTest::newRow("UMC") << Umc << QStringLiteral("1");
    QTest::newRow("Киевстар") << QStringLiteral("Киевстар (067)") << QStringLiteral("2");
    QTest::newRow("Djuice, two characters")
        << QStringLiteral("Djuice (097)") << QStringLiteral("21");
    QTest::newRow("Golden Telecom")
        << QStringLiteral("Golden Telecom (039)") << QStringLiteral("3");
    QTest::newRow("Wellcom") << QStringLiteral("Wellcom (068)") << QStringLiteral("4");
    QTest::newRow("other case") << QStringLiteral("umc (050)") << QStringLiteral("0");
    QTest::newRow("Cyrillic other case") << QStringLiteral("КИЕВСТАР (067)") << QStringLiteral("0");
    QTest::newRow("trailing space") << QStringLiteral("UMC (050) ") << QStringLiteral("0");
    QTest::newRow("leading space") << QStringLiteral(" UMC (050)") << QStringLiteral("0");
    QTest::newRow("prefix only") << QStringLiteral("UMC") << QStringLiteral("0");
    QTest::newRow("placeholder") << Placeholder << QStringLiteral("0");
    QTest::newRow("empty") << QString() << QStringLiteral("0");
}

void TestSubmission::operatorCodeMatchesWholeNamesExactly() {
    QFETCH(QString, text);
    QFETCH(QString, code);
    QCOMPARE(OperatorCode(text), code);
}

// Each expected body is message, signature, then spaces up to 150. For "Hi" that is 2 + 12 + 136,
// and a message of 138 leaves no room for padding.
void TestSubmission::bodyIsPaddedToExactly150_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("body");
    QTest::newRow("empty") << QString() << QString(Signature) + spaces(138);
    QTest::newRow("Hi") << QStringLiteral("Hi") << QStringLiteral("Hi") + Signature + spaces(136);
    QTest::newRow("two lines") << QStringLiteral("ab\r\ncd")
                               << QStringLiteral("ab\r\ncd") + Signature + spaces(132);
    // A line break counts as two characters, CR and LF, so 15 + 2 + 12 leaves 121 spaces.
    QTest::newRow("untouched default with its line break")
        << DefaultMessageText + QStringLiteral("\r\n")
        << DefaultMessageText + QStringLiteral("\r\n") + Signature + spaces(121);
    const QString full(138, QLatin1Char('x'));
    QTest::newRow("138, no padding") << full << full + Signature;
    // These three spaces belong to the message and must stay in front of the signature. A body
    // built from trimmed text would still be 150 long, so only the comparison of the full text can
    // tell.
    const QString trailing = QStringLiteral("ends in spaces   ");
    QTest::newRow("own trailing spaces kept")
        << trailing << trailing + Signature + spaces(138 - int(trailing.size()));
}

void TestSubmission::bodyIsPaddedToExactly150() {
    QFETCH(QString, message);
    QFETCH(QString, body);
    QCOMPARE(MessageBody(message), body);
    QCOMPARE(MessageBody(message).size(), 150);
}

// Spells the address out literally, which fixes the field names, their order and the %20 form of a
// space; the round trip further down would accept any valid escaping. The %20 after "Hi" is the
// signature's leading space, and the 136 that follow the signature are the padding, 138 - 2.
void TestSubmission::addressOfAPlainMessage() {
    const SendOutcome outcome = sendCommand(Umc, QStringLiteral("1234567"), QStringLiteral("Hi"));
    QVERIFY(!outcome.refused());
    QString pad;
    for (int i = 0; i < 136; ++i) {
        pad += QLatin1String("%20");
    }
    QCOMPARE(outcome.address, GatewayHost +
                                  QLatin1String("/sms/index.php?oper=1&tel=1234567"
                                                "&textsms=Hi%20") +
                                  Signature.mid(1) + pad + QLatin1String("&len=0&action=1"));
}

// These rows hold text that would change meaning in an address if it were not escaped. The number
// is among them because sendCommand accepts any seven characters of the code page, not just
// digits.
void TestSubmission::everyValueArrivesExactlyAsTyped_data() {
    QTest::addColumn<QString>("operatorText");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("message");
    const QString tel = QStringLiteral("0501234");
    QTest::newRow("Djuice code") << QStringLiteral("Djuice (097)") << QStringLiteral("21") << tel
                                 << QStringLiteral("Hello");
    // Left bare, this message would add a second tel and further len and action fields. Escaped,
    // it comes back as one textsms value and the field list keeps its five entries.
    QTest::newRow("field injection in message")
        << Umc << QStringLiteral("1") << tel << QStringLiteral("a&tel=7654321&len=5&action=0");
    QTest::newRow("address punctuation")
        << Umc << QStringLiteral("1") << tel << QStringLiteral("#+%=?/;:@ ~!*'()[]$,");
    // The percent sign itself has to be escaped. Otherwise %20 would arrive as a space and %26 as
    // an ampersand.
    QTest::newRow("percent escapes stay literal")
        << Umc << QStringLiteral("1") << tel << QStringLiteral("%20%26%%2");
    // Breaks must not be normalised on the way: CR LF, a lone CR and a lone LF each have to come
    // back as they were.
    QTest::newRow("CR LF and lone breaks")
        << Umc << QStringLiteral("1") << tel << QStringLiteral("ab\r\ncd\re\nf");
    QTest::newRow("Cyrillic and Windows-1251 signs")
        << QStringLiteral("Киевстар (067)") << QStringLiteral("2") << tel
        << QStringLiteral("Привет, ёЁ їЇ ґ № € «»—");
    // The NUL sits in the middle so that a conversion which stops at a zero byte loses visible
    // text after it.
    QTest::newRow("control characters")
        << Umc << QStringLiteral("1") << tel << QStringLiteral("tab\tnul") + QChar(0) + u"ff\f"_s;
    // The code page has its own byte for this character, 0xA0, so it must not come back as an
    // ordinary space.
    QTest::newRow("no-break space") << Umc << QStringLiteral("1") << tel
                                    << QStringLiteral("a") + QChar(0xA0) + QStringLiteral("b");
    QTest::newRow("punctuation number")
        << Umc << QStringLiteral("1") << QStringLiteral("1&2=3#4") << QStringLiteral("x");
    QTest::newRow("number of spaces, plus and percent")
        << Umc << QStringLiteral("1") << QStringLiteral(" +%? 9 ") << QStringLiteral("x");
    QTest::newRow("seven letters")
        << Umc << QStringLiteral("1") << QStringLiteral("abcdefg") << QStringLiteral("x");
    QTest::newRow("Cyrillic number")
        << Umc << QStringLiteral("1") << QStringLiteral("номерок") << QStringLiteral("x");
    QTest::newRow("empty message") << Umc << QStringLiteral("1") << tel << QString();
    // The limit counts characters of the message, not of the address. Both characters used here
    // need escaping, so these 138 take three address characters each, 414 in all, and are still
    // accepted.
    QTest::newRow("138 characters")
        << Umc << QStringLiteral("1") << tel << QString(69, QChar(0x0416)) + QString(69, u'&');
}

void TestSubmission::everyValueArrivesExactlyAsTyped() {
    QFETCH(QString, operatorText);
    QFETCH(QString, code);
    QFETCH(QString, number);
    QFETCH(QString, message);
    const SendOutcome outcome = sendCommand(operatorText, number, message);
    // Ends the test on a refusal and prints the notice, so the checks below do not run on an empty
    // address.
    QVERIFY2(!outcome.refused(), qPrintable(outcome.notice));

    // Plain ASCII with nothing a browser or proxy could reinterpret.
    for (QChar c : outcome.address) {
        // The range leaves out the space, control characters, DEL and everything beyond ASCII. A
        // bare # would start a fragment and drop the rest of the query, and a bare + is commonly
        // read as a space in form data.
        QVERIFY2(c.unicode() > 0x20 && c.unicode() < 0x7f && c != u'#' && c != u'+',
                 qPrintable(outcome.address));
    }
    const Decoded got = decode(outcome.address);
    QCOMPARE(got.host, GatewayHost + QLatin1String("/sms/index.php"));
    // The text is expected as MessageBody builds it, so signature and padding have to survive the
    // trip as well. Comparing the whole list also catches an added, missing or reordered field.
    const QList<QPair<QString, QString>> expected{{QStringLiteral("oper"), code},
                                                  {QStringLiteral("tel"), number},
                                                  {QStringLiteral("textsms"), MessageBody(message)},
                                                  {QStringLiteral("len"), QStringLiteral("0")},
                                                  {QStringLiteral("action"), QStringLiteral("1")}};
    QCOMPARE(got.fields, expected);
}

// Rows with more than one fault fix which notice wins: length comes before the number, the number
// before the operator, and the placeholder before the message's characters. Moving a check in
// sendCommand changes what these rows report.
void TestSubmission::checksRunInTheirOrder_data() {
    QTest::addColumn<QString>("operatorText");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("notice"); // empty: the request goes out

    const QString tel = QStringLiteral("1234567");
    const QString tooLong(139, QLatin1Char('x'));
    // One visible character but two UTF-16 code units, which is how the lengths are counted here.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    QTest::newRow("139 characters, first of all")
        << Placeholder << QString() << tooLong << notice::tooLong();
    // CR and LF both count, so 137 + 2 is one over the limit of 138.
    QTest::newRow("137 and a line break is 139")
        << Umc << tel << QString(137, QLatin1Char('x')) + u"\r\n"_s << notice::tooLong();
    QTest::newRow("138 goes out") << Umc << tel << QString(138, QLatin1Char('x')) << QString();
    QTest::newRow("six characters, operator not looked at")
        << QStringLiteral("nonsense") << QStringLiteral("123456") << QString()
        << notice::badNumber();
    QTest::newRow("eight characters")
        << Umc << QStringLiteral("12345678") << QString() << notice::badNumber();
    QTest::newRow("empty number before placeholder")
        << Placeholder << QString() << QString() << notice::badNumber();
    // Seven characters long, so the length is right and the refusal comes from the last character
    // having no place in the code page. The next rows work the same way with halves of surrogate
    // pairs.
    QTest::newRow("number outside Windows-1251")
        << Umc << QStringLiteral("123456") + QChar(0x4E2D) << QString() << notice::badNumber();
    QTest::newRow("number ending in a surrogate half")
        << Umc << QStringLiteral("123456") + QChar(0xD83D) << QString() << notice::badNumber();
    QTest::newRow("surrogate half amid the number")
        << Umc << QStringLiteral("123") + QChar(0xDE00) + u"456"_s << QString()
        << notice::badNumber();
    // sendCommand does not turn other scripts' digits into ASCII ones. readNumberPaste does that
    // for pasted text, before it reaches the field.
    QTest::newRow("number of full-width digits")
        << Umc << QStringLiteral("１２３４５６７") << QString() << notice::badNumber();
    // 5 + 2 code units make seven, so a check of the length alone would let this through.
    QTest::newRow("emoji makes seven code units")
        << Umc << QStringLiteral("12345") + emoji << QString() << notice::badNumber();
    QTest::newRow("placeholder") << Placeholder << tel << QString() << notice::noOperator();
    QTest::newRow("placeholder before bad characters")
        << Placeholder << tel << emoji << notice::noOperator();
    QTest::newRow("other case") << QStringLiteral("umc (050)") << tel << QString()
                                << notice::badOperator();
    QTest::newRow("trailing space")
        << QStringLiteral("UMC (050) ") << tel << QString() << notice::badOperator();
    QTest::newRow("empty operator") << QString() << tel << QString() << notice::badOperator();
    QTest::newRow("emoji in message") << Umc << tel << u"hi "_s + emoji << notice::badCharacters();
    QTest::newRow("CJK in message")
        << Umc << tel << QStringLiteral("中文") << notice::badCharacters();
    // The letter is in the code page but the mark is not, and the composed é is missing from it
    // too, so composing the text first would not help.
    QTest::newRow("combining mark in message")
        << Umc << tel << QStringLiteral("e") + QChar(0x0301) << notice::badCharacters();
    QTest::newRow("lone surrogate in message")
        << Umc << tel << QString(QChar(0xD800)) << notice::badCharacters();
}

void TestSubmission::checksRunInTheirOrder() {
    QFETCH(QString, operatorText);
    QFETCH(QString, number);
    QFETCH(QString, message);
    QFETCH(QString, notice);
    const SendOutcome outcome = sendCommand(operatorText, number, message);
    QCOMPARE(outcome.notice, notice);
    // A refusal opens nothing and changes no field.
    QCOMPARE(outcome.address.isEmpty(), outcome.refused());
    QCOMPARE(outcome.messageText.isEmpty(), outcome.refused());
}

// The pick is an index and the text is what the box shows at the moment of sending. The index
// alone never decides here: once the text differs from the picked entry, the text is looked up by
// itself.
void TestSubmission::pickedEntryCountsWhileTheBoxShowsIt_data() {
    QTest::addColumn<int>("picked"); // the entry last picked from the list; -1 none
    QTest::addColumn<QString>("operatorText");
    QTest::addColumn<QString>("code"); // what goes out as oper; empty when refused
    QTest::addColumn<QString>("notice");
    const QString none;
    QTest::newRow("picked and shown") << 2 << u"Киевстар (067)"_s << u"2"_s << none;
    QTest::newRow("picked, two-character code") << 3 << u"Djuice (097)"_s << u"21"_s << none;
    // Entry 2 is Киевстар with code 2, but the box names another operator, so 5 goes out.
    QTest::newRow("another network's name typed over the pick")
        << 2 << u"Джинс (066)"_s << u"5"_s << none;
    // Without "(067)" the text is neither the picked entry nor a complete name, so the earlier
    // pick must not rescue it.
    QTest::newRow("the pick's name edited") << 2 << u"Киевстар"_s << none << notice::badOperator();
    QTest::newRow("text emptied after the pick") << 1 << QString() << none << notice::badOperator();
    QTest::newRow("placeholder after the pick") << 1 << Placeholder << none << notice::noOperator();
    QTest::newRow("nothing picked, a name typed") << -1 << u"Wellcom (068)"_s << u"4"_s << none;
    // An index with no entry behind it must not be used for a lookup. It is treated like no pick,
    // and the name in the box gives the code.
    QTest::newRow("no such entry, the text decides") << 6 << Umc << u"1"_s << none;
}

void TestSubmission::pickedEntryCountsWhileTheBoxShowsIt() {
    QFETCH(int, picked);
    QFETCH(QString, operatorText);
    QFETCH(QString, code);
    QFETCH(QString, notice);
    const SendOutcome outcome =
        sendCommand(operatorText, QStringLiteral("1234567"), QStringLiteral("x"), picked);
    QCOMPARE(outcome.notice, notice);
    // Refused rows have no code and no address to decode. For the others, value(0) gives an empty
    // pair if there are no fields, so the comparison fails instead of reading past the list.
    if (!code.isEmpty()) {
        QCOMPARE(decode(outcome.address).fields.value(0), qMakePair(QStringLiteral("oper"), code));
    }
}

// sentText is the message as typed, without the signature and padding that go into the address,
// while messageText is the default the field returns to.
void TestSubmission::acceptedSendResetsTheMessageAndKeepsWhatWasSent() {
    const QString message = QStringLiteral("line one\r\nline two");
    const SendOutcome outcome = sendCommand(Umc, QStringLiteral("1234567"), message);
    QCOMPARE(outcome.messageText, QString(DefaultMessageText));
    QCOMPARE(outcome.sentText, message);
}

// Each platform converts through its own tables (ICU's on Linux, Windows' own there); both must be
// the published Windows-1251, byte for byte and back: from 0xC0 on А to я in order, below that as
// the code page's chart has it, 0x98 unassigned.
void TestSubmission::codePageIsWindows1251ByteForByte() {
    // 0x80 to 0xBF.
    const std::array<char16_t, 64> chart{
        0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
        0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0,      0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
        0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
        0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
        0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};
    for (int byte = 0; byte < 256; ++byte) {
        // Built with a count, so byte 0 makes a text of length one rather than an empty one.
        const QByteArray raw(1, char(byte));
        const std::optional<QString> decoded = cp1251::decode(raw);
        // Three ranges: ASCII maps to itself, the chart is indexed from 0x80, and the rest runs on
        // from U+0410. Byte 0x88 is chart[8], the euro sign; byte 0xE0 gives 0x0410 + 0x20 =
        // U+0430, the small а.
        const QChar expected = byte < 0x80   ? QChar(byte)
                               : byte < 0xC0 ? chart[byte - 0x80]
                                             : QChar(0x0410 + byte - 0xC0);
        if (byte == 0x98) {
            // Unassigned: a converter may hand it over as the control character of that number,
            // or not at all. The fields take no control character, so neither reaches a send.
            QVERIFY2(!decoded || *decoded == QString(QChar(0x98)), "0x98");
            // Either behaviour will do, as long as both directions agree on it.
            QCOMPARE(cp1251::encode(u"\u0098"_s).has_value(), decoded.has_value());
            continue;
        }
        QVERIFY2(decoded && *decoded == QString(expected), qPrintable(QString::number(byte, 16)));
        QCOMPARE(cp1251::encode(*decoded), std::optional<QByteArray>(raw));
    }
    // What the page lacks is refused, never sent as a look-alike (a, e, -) that it has.
    for (const QString& outside :
         {u"\u0105"_s, u"\u00E9"_s, u"\u2212"_s, u"\u4E2D"_s, u"\U0001F600"_s}) {
        // The leading "a" can be encoded, so this also shows that one character outside the page
        // refuses the whole text instead of being dropped from it.
        QVERIFY2(!cp1251::encode(u"a"_s + outside).has_value(), qPrintable(outside));
    }
}

// What the fields let in is taken in pieces and batches, to stay fast on any paste; it must be
// exactly the characters of the whole text's composed form that a send would accept, in order and
// up to the room. Random texts from characters that meet every way the composed form can go:
// letters of the code page with and without their marks, marks of every kind (in long runs too,
// where their classes decide what combines), other scripts' starters, characters that become
// code-page ones (the Kelvin sign, the Greek question mark), surrogate pairs and lone halves.
void TestSubmission::fieldsAdmitWhatTheComposedTextCanSend() {
    // Some plain characters are here for what they become: < and = followed by U+0338 compose to ≮
    // and ≠, which the code page lacks, so even an ASCII character can drop out. The two surrogate
    // halves are drawn separately and form a valid pair when they happen to meet in order.
    const QList<char32_t> letters{u'a',   u'e',   u'u',   u'<',   u'=',   u';',   0x0415,  0x0418,
                                  0x0435, 0x0438, 0x0456, 0x0406, 0x0443, 0x043A, 0x0433,  0x0451,
                                  0x0439, 0x00E9, 0x0450, 0x1EC7, 0x212A, 0x037E, 0x0387,  0x1FEF,
                                  0x4E2D, 0x1100, 0x1161, 0xAC00, 0x3B1,  0x0B47, 0x1F600, 0x1D15E,
                                  0xD83D, 0xDE00, u'\r',  u'\n'};
    // Not every mark here has a nonzero combining class. U+0B3E has class 0 and still combines
    // with a U+0B47 before it, so text cannot be cut into pieces at every character of class 0.
    const QList<char32_t> marks{0x0301, 0x0306, 0x0308, 0x0300, 0x0316,  0x0328,
                                0x0338, 0x031B, 0x0323, 0x0302, 0x0345,  0x0344,
                                0x0340, 0x0F73, 0x0B3E, 0x3099, 0x1D165, 0x0485};
    // The fixed seed gives the same texts on every run, so a failing round can be repeated.
    QRandomGenerator random(9);
    for (int round = 0; round < 4000; ++round) {
        // The upper bound is excluded, so the share is 1 to 3 out of 4, and a text is about a
        // quarter, a half or three quarters marks. Every tenth round may reach 299 characters, the
        // rest at most 29.
        const int markShare = random.bounded(1, 4);
        const int length = random.bounded(1, round % 10 == 0 ? 300 : 30);
        QString text;
        for (int i = 0; i < length; ++i) {
            const QList<char32_t>& from = random.bounded(4) < markShare ? marks : letters;
            const char32_t c = from[random.bounded(int(from.size()))];
            // Characters beyond the BMP go in as a pair. A lone half needs no surrogates itself
            // and is added as one code unit, which keeps the text malformed on purpose.
            text += QChar::requiresSurrogates(c) ? QString::fromUcs4(&c, 1) : QChar(char16_t(c));
        }
        const qsizetype limit = random.bounded(1, 40);
        QString expected;
        // The simple, slow definition of the right answer: compose everything first, then filter.
        // Filtering first would lose marks: и with U+0306 composes to й, which is admitted, but
        // would shrink to и if the mark were removed beforehand.
        for (QChar c : text.normalized(QString::NormalizationForm_C)) {
            // A character that does not fit is skipped and the scan goes on, so later ones can
            // still fill the room. Surrogate pairs are tested half by half, and neither half fits.
            if (expected.size() < limit && fitsWindows1251(QString(c))) {
                expected += c;
            }
        }
        const QString got = windows1251Characters(text, limit);
        // The texts are printed as UTF-8 bytes in hex, since loose marks and lone halves cannot be
        // told apart on screen.
        QVERIFY2(got == expected, qPrintable(u"%1 of %2: %3 instead of %4"_s.arg(limit).arg(
                                      QString::fromLatin1(text.toUtf8().toHex(' ')),
                                      QString::fromLatin1(got.toUtf8().toHex(' ')),
                                      QString::fromLatin1(expected.toUtf8().toHex(' ')))));
    }
}

void TestSubmission::pastedNumberIsReadWholeOrRefused_data() {
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<int>("room"); // what the field has left once the selection is replaced
    // Whether `text` becomes the field's whole text, or goes in at the cursor.
    QTest::addColumn<bool>("whole");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("network"); // the operator a whole number names; "" none
    QTest::addColumn<QString>("refusal"); // "" when something goes in; else the reason's subject

    const QString umc = Umc;
    const QString none;
    // Only a fragment of each reason is matched, enough to tell which refusal was given while the
    // rest of the wording stays free to change.
    const QString tooLong = u"семь знаков"_s;
    const QString foreign = u"другой страны"_s;
    const QString notTaken = u"знаки, которых"_s;
    // A whole number: the seven digits replace whatever the field held, room or not.
    QTest::newRow("ten digits") << u"0501234567"_s << 7 << true << u"1234567"_s << umc << none;
    QTest::newRow("spaced") << u"050 123 45 67"_s << 7 << true << u"1234567"_s << umc << none;
    QTest::newRow("hyphens") << u"050-123-45-67"_s << 7 << true << u"1234567"_s << umc << none;
    QTest::newRow("code in parentheses")
        << u"(050) 123-45-67"_s << 7 << true << u"1234567"_s << umc << none;
    // With 38 taken off, 0501234567 remains: 050 names the operator and the last seven digits are
    // the number. The 380, 00380 and old 8 forms below come down to the same ten digits.
    QTest::newRow("+380") << u"+380501234567"_s << 7 << true << u"1234567"_s << umc << none;
    QTest::newRow("+38 and spaces")
        << u"+38 066 765 43 21"_s << 7 << true << u"7654321"_s << u"Джинс (066)"_s << none;
    QTest::newRow("380 without +")
        << u"380671112233"_s << 7 << true << u"1112233"_s << u"Киевстар (067)"_s << none;
    QTest::newRow("00380 from abroad")
        << u"00380 97 000 00 01"_s << 7 << true << u"0000001"_s << u"Djuice (097)"_s << none;
    QTest::newRow("old 8 before the code")
        << u"8 (039) 123-45-67"_s << 7 << true << u"1234567"_s << u"Golden Telecom (039)"_s << none;
    QTest::newRow("+380 (68)") << u"+380 (68) 123 45 67"_s << 7 << true << u"1234567"_s
                               << u"Wellcom (068)"_s << none;
    // No room is left, yet the paste succeeds, because a whole number replaces the field's text
    // instead of being added to it.
    QTest::newRow("into a full field")
        << u"0507654321"_s << 0 << true << u"7654321"_s << umc << none;
    QTest::newRow("no-break spaces")
        << u"050\u00a0123\u202f45\u00a067"_s << 7 << true << u"1234567"_s << umc << none;
    QTest::newRow("word processor's dashes and minus")
        << u"050\u2011123\u201345\u221267"_s << 7 << true << u"1234567"_s << umc << none;
    // The first mark is invisible and stands before the plus sign, so it has to be passed over
    // before the country prefix can be recognised.
    QTest::newRow("direction marks of a chat window")
        << u"\u202a+380 50 123 45 67\u202c"_s << 7 << true << u"1234567"_s << umc << none;
    QTest::newRow("line break and spaces around")
        << u"  \t0501234567\r\n"_s << 7 << true << u"1234567"_s << umc << none;

    // Seven digits with separators are the number itself; the operator stays.
    QTest::newRow("seven digits, hyphens")
        << u"123-45-67"_s << 7 << true << u"1234567"_s << none << none;
    // Seven digits do not fit into a room of 2, but written with separators they are taken as a
    // complete number and replace the field. Without separators and with enough room, the same
    // digits are simply inserted, as a row below shows.
    QTest::newRow("seven digits over part of the field")
        << u"123 45 67"_s << 2 << true << u"1234567"_s << none << none;

    // What fits goes in at the cursor as typing would put it.
    QTest::newRow("spaces around dropped") << u" 12 "_s << 7 << false << u"12"_s << none << none;
    QTest::newRow("letters, as typed") << u"abc"_s << 3 << false << u"abc"_s << none << none;
    QTest::newRow("seven digits that fit")
        << u"1234567"_s << 7 << false << u"1234567"_s << none << none;
    // Nothing to insert is not an error: the action is Insert with an empty text and no reason.
    // The row of spaces ends the same way after trimming.
    QTest::newRow("empty clipboard") << QString() << 7 << false << QString() << none << none;
    QTest::newRow("spaces only") << u" \u00a0 "_s << 7 << false << QString() << none << none;

    // A digit of any script is that digit, in a number and out of one.
    QTest::newRow("full-width digits that fit")
        << u"１２３４５６７"_s << 7 << false << u"1234567"_s << none << none;
    QTest::newRow("Arabic-Indic, a whole number")
        << u"٠٥٠١٢٣٤٥٦٧"_s << 7 << true << u"1234567"_s << umc << none;
    QTest::newRow("Devanagari, spaced, +38")
        << u"+३८ ०६७ १२३ ४५ ६७"_s << 7 << true << u"1234567"_s << u"Киевстар (067)"_s << none;
    // Each digit takes two code units, so ten digits are twenty units long. Reading has to go by
    // code point, or the halves would count as characters the field does not take.
    QTest::newRow("mathematical bold digits, beyond the BMP")
        << u"\U0001D7CE\U0001D7D3\U0001D7CE\U0001D7CF\U0001D7D0\U0001D7D1\U0001D7D2"
           u"\U0001D7D3\U0001D7D4\U0001D7D5"_s
        << 7 << true << u"1234567"_s << umc << none;

    // Anything else that does not fit is refused whole, and says why.
    QTest::newRow("other network") << u"0631234567"_s << 7 << false << none << none << u"063"_s;
    QTest::newRow("other network from abroad")
        << u"+380 93 123 45 67"_s << 7 << false << none << none << u"093"_s;
    QTest::newRow("Kyiv landline") << u"044 123 45 67"_s << 7 << false << none << none << u"044"_s;
    QTest::newRow("foreign, +") << u"+7 912 345-67-89"_s << 7 << false << none << none << foreign;
    // A leading 00 marks an international number, and what follows is not 380. A single 0, as in
    // the landline row above, is a domestic code and gets that code named in the refusal instead.
    QTest::newRow("foreign, 00") << u"0044 20 7946 0958"_s << 7 << false << none << none << foreign;
    // Without the plus this would be an ordinary seven-digit number. The plus makes it an
    // international one with a foreign country code.
    QTest::newRow("seven digits behind +")
        << u"+1234567"_s << 7 << false << none << none << foreign;
    QTest::newRow("eight digits") << u"12345678"_s << 7 << false << none << none << tooLong;
    QTest::newRow("a digit short") << u"050 123 45 6"_s << 7 << false << none << none << tooLong;
    // The country code is the right one, so the complaint is about the length and not about a
    // foreign number: 11 digits where 12 are needed.
    QTest::newRow("+380, a digit short")
        << u"+380 50 123 45 6"_s << 7 << false << none << none << tooLong;
    // A complete number inside other text is not picked out. The pasted text has to be a number as
    // a whole, separators aside, or else fit the field as it is.
    QTest::newRow("number glued to text")
        << u"0501234567 Вася"_s << 7 << false << none << none << tooLong;
    QTest::newRow("text before the number")
        << u"тел. 0501234567"_s << 7 << false << none << none << tooLong;
    QTest::newRow("unpaired parenthesis")
        << u"(050 123-45-67"_s << 7 << false << none << none << tooLong;
    QTest::newRow("+ after a digit") << u"050+1234567"_s << 7 << false << none << none << tooLong;
    // Inserting just "456" would look like success with a digit missing, so the paste is refused
    // rather than cut to the room.
    QTest::newRow("part that does not fit") << u"4567"_s << 3 << false << none << none << tooLong;
    QTest::newRow("100,000 digits")
        << QString(100000, u'1') << 7 << false << none << none << tooLong;
    // Never shortened by leaving out what the field does not take: without the full-width 3 this
    // once went in as 1245678.
    QTest::newRow("eight digits, one full-width")
        << u"12３45678"_s << 7 << false << none << none << tooLong;
    // Five characters would fit into seven, so the refusal is about the character itself. Dropping
    // it would leave 1234, a number nobody pasted.
    QTest::newRow("CJK amid digits") << u"12中34"_s << 7 << false << none << none << notTaken;
    QTest::newRow("emoji amid a whole number")
        << u"050 123 \U0001F600 45 67"_s << 7 << false << none << none << notTaken;
    // Unicode gives this sign a digit value of 2 but does not class it as a decimal digit, so a
    // conversion by digit value alone would wrongly make it 1232.
    QTest::newRow("superscript two, no decimal digit")
        << u"123²"_s << 7 << false << none << none << notTaken;
    // Five digits and four control characters are nine in all, over the room of 7, and still the
    // reason names the characters: that check comes before the one on length.
    QTest::newRow("control characters")
        << u"1\u00002\u001b3\u007f4\u00855"_s << 7 << false << none << none << notTaken;
    QTest::newRow("surrogate half")
        << u"12"_s + QChar(0xD83D) << 7 << false << none << none << notTaken;
}

void TestSubmission::pastedNumberIsReadWholeOrRefused() {
    QFETCH(QString, pasted);
    QFETCH(int, room);
    QFETCH(bool, whole);
    QFETCH(QString, text);
    QFETCH(QString, network);
    QFETCH(QString, refusal);
    const NumberPaste paste = readNumberPaste(pasted, room);
    // A refused row is finished here; its text and network columns are not compared.
    if (!refusal.isEmpty()) {
        QCOMPARE(paste.action, NumberPaste::Action::Refuse);
        QVERIFY2(paste.reason.contains(refusal), qPrintable(paste.reason));
        return;
    }
    QVERIFY(paste.reason.isEmpty());
    QCOMPARE(paste.text, text);
    QCOMPARE(paste.action, whole ? NumberPaste::Action::Replace : NumberPaste::Action::Insert);
    // The network is an index into operatorTable, negative when the paste names no operator.
    // Comparing display names keeps the rows independent of the table's order.
    QCOMPARE(paste.network < 0 ? QString() : operatorTable().at(size_t(paste.network)).displayName,
             network);
}

// Runs the tests without creating an application object, so nothing tested here may depend on
// widgets or an event loop. The moc output is included after it because the Q_OBJECT class is
// defined in this source and not in a header.
QTEST_APPLESS_MAIN(TestSubmission)
#include "tst_submission.moc"
