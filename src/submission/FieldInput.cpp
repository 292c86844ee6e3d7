#include "FieldInput.h"

#include <QCoreApplication>

#include <algorithm>
#include <optional>

#include "Submission.h"
#include "Windows1251.h"

namespace zantro {

namespace {

// How long a pasted number can be, separators and all, and still be read as one. The longest
// written form, "+38 (050) 123 - 45 - 67", is 23 characters; a longer paste is text.
constexpr qsizetype LongestWrittenNumber = 40;

// The most UTF-16 code units that one character the field holds can be pasted as: a letter and
// its marks apart (й as и and a breve), a digit beyond the BMP as a surrogate pair. Generous.
constexpr qsizetype UnitsPerCharacter = 4;

// Digits of a whole Ukrainian number: the trunk 0, the network's code, the subscriber's seven.
constexpr qsizetype NationalDigits = 10;
const QString CountryCode = QStringLiteral("380");
const QString InternationalPrefix = QStringLiteral("00");

// Unicode's control characters, by their two ranges: asked of every character of a paste of
// megabytes, a look at the category would take several times as long.
bool isControl(QChar c) {
    const char16_t unit = c.unicode();
    return unit < 0x20 || (unit >= 0x7f && unit <= 0x9f);
}

// What may stand between the digits of a written number: spaces of every width (the no-break
// ones that word processors put in), hyphens and dashes (which they make of "-"), dots, and
// invisible formatting such as the direction marks a chat window puts around a number.
bool isSeparator(QChar c) {
    return c.isSpace() || c.category() == QChar::Punctuation_Dash ||
           c.category() == QChar::Other_Format || c == u'.' || c == QChar(0x2212);
}

// The digits of a number as people write it, with whether it began with "+"; nothing when the
// text is not one: any other character, a "+" after a digit, or parentheses that do not pair.
struct Written {
    QString digits;
    bool plus = false;
};

std::optional<Written> writtenNumber(QStringView text) {
    if (text.size() > LongestWrittenNumber) {
        return std::nullopt;
    }
    Written number;
    bool open = false;
    for (QChar c : text) {
        if (c >= u'0' && c <= u'9') {
            number.digits += c;
        } else if (c == u'+' && !number.plus && number.digits.isEmpty()) {
            number.plus = true;
        } else if (c == u'(' && !open) {
            open = true;
        } else if (c == u')' && open) {
            open = false;
        } else if (!isSeparator(c)) {
            return std::nullopt;
        }
    }
    if (open || number.digits.isEmpty()) {
        return std::nullopt;
    }
    return number;
}

// The ten digits of a whole Ukrainian number, from any of the ways it is dialled: at home
// (0…, or 8 0… as it used to be), or from abroad (+380…, 380…, 00380…).
enum class Origin { Ukrainian, Foreign, Unknown };
Origin national(const Written& number, QString& digits) {
    const QString& d = number.digits;
    QString international;
    if (number.plus ||
        (d.size() == CountryCode.size() + NationalDigits - 1 && d.startsWith(CountryCode))) {
        international = d;
    } else if (d.startsWith(InternationalPrefix)) {
        international = d.mid(InternationalPrefix.size());
    } else if (d.size() == NationalDigits && d.startsWith(u'0')) {
        digits = d;
        return Origin::Ukrainian;
    } else if (d.size() == NationalDigits + 1 && d.startsWith(u"80")) {
        digits = d.mid(1);
        return Origin::Ukrainian;
    } else {
        return Origin::Unknown;
    }
    // A country code that begins otherwise than 380 is another country's; a cut one stays unknown.
    if (!international.startsWith(CountryCode) && !CountryCode.startsWith(international)) {
        return Origin::Foreign;
    }
    if (international.size() != CountryCode.size() + NationalDigits - 1) {
        return Origin::Unknown;
    }
    digits = QChar(u'0') + international.mid(CountryCode.size());
    return Origin::Ukrainian;
}

QString tooLong() {
    return QCoreApplication::translate(
        "NumberPaste", "Не вставлено: в поле номера помещается только семь знаков.");
}

NumberPaste refuse(QString reason) {
    NumberPaste paste;
    paste.action = NumberPaste::Action::Refuse;
    paste.reason = std::move(reason);
    return paste;
}

NumberPaste replace(QString digits, int network) {
    NumberPaste paste;
    paste.action = NumberPaste::Action::Replace;
    paste.text = std::move(digits);
    paste.network = network;
    return paste;
}

} // namespace

QString withAsciiDigits(QString text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Every decimal digit but ASCII's lies above this; most text is answered here.
        if (text[i].unicode() < 0x660) {
            continue;
        }
        const bool pair =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        if (QChar::category(c) == QChar::Number_DecimalDigit) {
            text.replace(i, pair ? 2 : 1, QChar(u'0' + QChar::digitValue(c)));
        } else if (pair) {
            ++i;
        }
    }
    return text;
}

QString withoutControls(QString text, QStringView kept) {
    const auto unwanted = [kept](QChar c) { return isControl(c) && !kept.contains(c); };
    // Most text holds none, and is handed back as it came, uncopied.
    if (std::any_of(text.cbegin(), text.cend(), unwanted)) {
        text.removeIf(unwanted);
    }
    return text;
}

NumberPaste readNumberPaste(QStringView pasted, qsizetype room) {
    // Longer than any written number and than what could fit: refused without a look at the rest,
    // however many megabytes follow.
    const QStringView trimmed = pasted.trimmed();
    if (trimmed.size() > qMax(LongestWrittenNumber, UnitsPerCharacter * room)) {
        return refuse(tooLong());
    }
    const QString text = withAsciiDigits(trimmed.toString());
    const QString composed = text.normalized(QString::NormalizationForm_C);
    // All of it, or it does not go in as it is: a paste shortened by leaving out what the field
    // does not take would be another number than the one copied.
    const QString admitted = windows1251Characters(withoutControls(composed), composed.size());
    const bool whole = admitted == composed;
    if (whole && admitted.size() <= room) {
        NumberPaste fits;
        fits.text = admitted;
        return fits;
    }

    const std::optional<Written> number = writtenNumber(text);
    if (number && !number->plus && number->digits.size() == NumberLength) {
        return replace(number->digits, -1);
    }
    QString digits;
    switch (number ? national(*number, digits) : Origin::Unknown) {
    case Origin::Ukrainian: {
        const QStringView code = QStringView(digits).left(digits.size() - NumberLength);
        const auto& table = operatorTable();
        for (size_t i = 0; i < table.size(); ++i) {
            if (table[i].dialCode == code) {
                return replace(digits.right(NumberLength), int(i));
            }
        }
        return refuse(QCoreApplication::translate(
                          "NumberPaste",
                          "Не вставлено: номер с кодом %1 не относится ни к одной сети из списка.")
                          .arg(code));
    }
    case Origin::Foreign:
        return refuse(QCoreApplication::translate(
            "NumberPaste", "Не вставлено: это номер другой страны, а не одной из сетей списка."));
    case Origin::Unknown:
        break;
    }
    if (!whole) {
        return refuse(QCoreApplication::translate(
            "NumberPaste", "Не вставлено: в тексте есть знаки, которых поле номера не принимает."));
    }
    return refuse(tooLong());
}

} // namespace zantro
