#pragma once

#include <QString>
#include <QStringView>

namespace zantro {

// `text` without its control characters (NUL, ESC, form feed, DEL, the C1 range, …) other than
// those in `kept`. They are invisible in a field, yet each would go out in a paid SMS.
QString withoutControls(QString text, QStringView kept = {});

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
// Spaces around it are dropped, and what fits goes in under the typing rules (characters of
// Windows-1251 but no control characters, composed). What does not fit is never cut: a whole
// number of one of the six networks (0501234567, +38 050 123-45-67, (050) 123 45 67, …) gives
// that network and its seven digits, seven digits written with separators (123-45-67) go in as
// the digits, and anything else is refused whole, with the reason.
NumberPaste readNumberPaste(QStringView pasted, qsizetype room);

} // namespace zantro
