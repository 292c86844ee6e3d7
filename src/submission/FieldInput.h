#pragma once

#include <QString>
#include <QStringView>

namespace zantro {

// `text` without its control characters (NUL, ESC, form feed, DEL, the C1 range, …) other than
// those in `kept`. They are invisible in a field, yet each would go out in a paid SMS.
QString withoutControls(QString text, QStringView kept = {});

// `text` with every decimal digit of another script (full-width, Arabic-Indic, Devanagari, …)
// written as the ASCII digit it is: typed or pasted into the number field, it is that digit.
QString withAsciiDigits(QString text);

// What a paste into the number field comes to.
struct NumberPaste {
    enum class Action {
        Insert,  // `text` goes in at the cursor, in place of the selection (it may be empty)
        Replace, // the field's whole text becomes `text`: a complete number's seven digits
        Refuse,  // nothing changes; `reason` tells the user why
    };
    Action action = Action::Insert;
    QString text;
    // With Replace: the operator table's entry whose network the number belongs to, or -1 when
    // the paste named no network and the operator stays as it is.
    int network = -1;
    QString reason;
};

// Reads a paste into the number field, given the `room` left once the selection is replaced.
// It is judged as it was pasted, every decimal digit of any script counting as that digit, and is
// never cut or filtered: spaces around it are dropped, and it goes in if it fits as it is
// (characters of Windows-1251, no control characters, composed). Otherwise a whole number of one
// of the six networks (0501234567, +38 050 123-45-67, (050) 123 45 67, …) gives that network and
// its seven digits, seven digits written with separators (123-45-67) go in as the digits, and
// anything else is refused whole, with the reason.
NumberPaste readNumberPaste(QStringView pasted, qsizetype room);

} // namespace zantro
