#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

#include "Settings.h"

namespace zantro {

struct Operator {
    // In Russian, the language of the sources: the name the translations translate, and one a
    // user may type in any language.
    QString displayName;
    QString code;     // as the gateway's "oper" field carries it
    QString dialCode; // the network's code in a whole number, as its name shows it: "050"
};

// The six networks in the order the operator list shows them.
const std::array<Operator, 6>& operatorTable();

// The network's name in the user's language, as the operator list shows it and a screen reader
// reads it out.
QString operatorName(const Operator& entry);

// The operator box's text when the user has not picked anything, in the user's language: the
// window shows this text and the send command refuses it, so both must come from here.
QString operatorPlaceholder();

// The gateway code of the network whose name, in the user's language or in Russian, the text is
// exactly, or "0" when it names none.
QString OperatorCode(const QString& operatorText);

inline constexpr int MessageBodyLength = 150;
// The request's field that carries MessageBody.
inline constexpr char MessageField[] = "textsms";
inline constexpr int MaxMessageLength = MessageBodyLength - int(Signature.size());
inline constexpr int NumberLength = 7;

// The single-byte form the gateway reads, or nothing when the text holds a character that
// Windows-1251 cannot represent or a lone surrogate half: such text is refused, never sent with
// substitutes.
std::optional<QByteArray> toWindows1251(const QString& text);
bool fitsWindows1251(const QString& text);

// The message, the signature, then spaces up to exactly 150 characters. The message must not be
// longer than MaxMessageLength.
QString MessageBody(const QString& messageText);

// The gateway address: bare host, then oper, tel, textsms, len and action. Each value is
// percent-encoded from its Windows-1251 bytes so that nothing the user typed can add, replace or
// cut off a field. Nothing when a value cannot be encoded.
std::optional<QString> RequestAddress(const QString& operatorCode, const QString& number,
                                      const QString& messageBody);

// The notices, in the user's language.
namespace notice {
QString tooLong();
QString badNumber();
QString noOperator();
QString badOperator();
QString badCharacters();
QString sent();
QString notSent();
QString unknown();
} // namespace notice

// What one press of the send button comes to: either a refusal to show, or an address to open
// together with the message field's new text.
struct SendOutcome {
    QString notice;      // set when the input is refused; nothing else happens then
    QString address;     // the request to open
    QString messageText; // the message field's text once the request has started
    QString sentText;    // the message as it went out, to give back if the request fails

    bool refused() const { return !notice.isEmpty(); }
};

// The send command. `operatorText` is what the operator box shows, `pickedEntry` the table entry
// last picked from its list (-1 for none): the network is that entry while the box still shows
// its name, and otherwise the one the text names, as OperatorCode reads it. The message text
// carries its line breaks as CR LF.
SendOutcome sendCommand(const QString& operatorText, const QString& number,
                        const QString& messageText, int pickedEntry = -1);

} // namespace zantro
