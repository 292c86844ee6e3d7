#include "Submission.h"

#include <QCoreApplication>
#include <QStringEncoder>

#include "CodePage1251.h"

namespace zantro {

namespace {
// The translations' context of the networks' names.
constexpr char NetworkContext[] = "Network";
} // namespace

const std::array<Operator, 6>& operatorTable() {
    // Only the names written in Cyrillic are for translation: the Latin brand names read the same
    // in every language.
    static const std::array<Operator, 6> table{{
        //: A network's name, its code kept in parentheses; a brand in Cyrillic, written as this
        //: language writes it.
        {QStringLiteral(QT_TRANSLATE_NOOP("Network", "Джинс (066)")), QStringLiteral("5"),
         QStringLiteral("066")},
        {QStringLiteral("UMC (050)"), QStringLiteral("1"), QStringLiteral("050")},
        //: A network's name, its code kept in parentheses; a brand in Cyrillic, written as this
        //: language writes it.
        {QStringLiteral(QT_TRANSLATE_NOOP("Network", "Киевстар (067)")), QStringLiteral("2"),
         QStringLiteral("067")},
        {QStringLiteral("Djuice (097)"), QStringLiteral("21"), QStringLiteral("097")},
        {QStringLiteral("Golden Telecom (039)"), QStringLiteral("3"), QStringLiteral("039")},
        {QStringLiteral("Wellcom (068)"), QStringLiteral("4"), QStringLiteral("068")},
    }};
    return table;
}

QString operatorName(const Operator& entry) {
    return QCoreApplication::translate(NetworkContext, entry.displayName.toUtf8().constData());
}

QString operatorPlaceholder() {
    //: What the operator box shows until a network is picked; the send command refuses it. It
    //: must show whole in the box: at most 120 px of the window's 11 px sans face.
    return QCoreApplication::translate("TForm1", "<Выберите оператора>");
}

QString OperatorCode(const QString& operatorText) {
    for (const Operator& entry : operatorTable()) {
        if (operatorText == operatorName(entry) || operatorText == entry.displayName) {
            return entry.code;
        }
    }
    return QStringLiteral("0");
}

std::optional<QByteArray> toWindows1251(const QString& text) {
    // The encoder holds a trailing surrogate half back as the start of a pair and reports nothing,
    // so halves are refused before it is asked.
    if (!QStringView(text).isValidUtf16()) {
        return std::nullopt;
    }
    return cp1251::encode(text);
}

bool fitsWindows1251(const QString& text) {
    return toWindows1251(text).has_value();
}

QString MessageBody(const QString& messageText) {
    QString body = messageText + Signature;
    body.resize(qMax(qsizetype(MessageBodyLength), body.size()), QLatin1Char(' '));
    return body;
}

std::optional<QString> RequestAddress(const QString& operatorCode, const QString& number,
                                      const QString& messageBody) {
    const auto code = toWindows1251(operatorCode);
    const auto tel = toWindows1251(number);
    const auto textsms = toWindows1251(messageBody);
    if (!code || !tel || !textsms) {
        return std::nullopt;
    }
    QByteArray address = QByteArray(GatewayHost.data(), GatewayHost.size());
    address += "/sms/index.php?oper=" + code->toPercentEncoding();
    address += "&tel=" + tel->toPercentEncoding();
    address += "&" + QByteArray(MessageField) + "=" + textsms->toPercentEncoding();
    address += "&len=0&action=1";
    return QString::fromLatin1(address);
}

namespace notice {
QString tooLong() {
    return QCoreApplication::translate("Notice", "Слишком длинное сообщение!");
}
QString badNumber() {
    //: The number is not seven characters long, or holds one that cannot be sent.
    return QCoreApplication::translate("Notice", "Неверно набран номер!");
}
QString noOperator() {
    //: The operator box still shows its placeholder.
    return QCoreApplication::translate("Notice", "Не выбран оператор!");
}
QString badOperator() {
    //: The operator box holds typed text that names none of the networks.
    return QCoreApplication::translate("Notice", "Неверный оператор!");
}
QString badCharacters() {
    return QCoreApplication::translate("Notice", "Недопустимые символы в сообщении!");
}
QString sent() {
    //: The gateway took the message.
    return QCoreApplication::translate("Notice", "Сообщение отправлено!");
}
QString notSent() {
    //: The gateway certainly did not take the message; the text is given back to send again.
    return QCoreApplication::translate("Notice", "Сообщение не отправлено!");
}
QString unknown() {
    //: The request went out but no whole answer came back: the message may or may not have been
    //: sent, and sending it again may deliver it twice. The translation must leave both open.
    return QCoreApplication::translate("Notice", "Неизвестно, отправлено ли сообщение!");
}
} // namespace notice

namespace {
SendOutcome refuse(QString text) {
    SendOutcome outcome;
    outcome.notice = std::move(text);
    return outcome;
}
} // namespace

SendOutcome sendCommand(const QString& operatorText, const QString& number,
                        const QString& messageText, int pickedEntry) {
    // The order of the checks decides which notice the user sees when several inputs are wrong.
    if (messageText.size() > MaxMessageLength) {
        return refuse(notice::tooLong());
    }
    if (number.size() != NumberLength || !fitsWindows1251(number)) {
        return refuse(notice::badNumber());
    }
    if (operatorText == operatorPlaceholder()) {
        return refuse(notice::noOperator());
    }
    const auto& table = operatorTable();
    // Text typed over a picked entry replaces the choice; until then, the entry is the network.
    const bool picked = pickedEntry >= 0 && size_t(pickedEntry) < table.size() &&
                        operatorText == operatorName(table[size_t(pickedEntry)]);
    const QString code = picked ? table[size_t(pickedEntry)].code : OperatorCode(operatorText);
    if (code == QLatin1String("0")) {
        return refuse(notice::badOperator());
    }
    const auto address = RequestAddress(code, number, MessageBody(messageText));
    if (!address) {
        // The number and the code were checked above, so only the message can be at fault.
        return refuse(notice::badCharacters());
    }
    SendOutcome outcome;
    outcome.address = *address;
    outcome.messageText = DefaultMessageText;
    outcome.sentText = messageText;
    return outcome;
}

} // namespace zantro
