#pragma once

#include <QString>
#include <QStringView>

namespace zantro {

// The characters of `text` that Windows-1251 holds, in order and at most `limit` of them, once
// the text is in its composed form (NFC): a letter the code page has arrives as that letter,
// whatever form it came in, and everything else, lone surrogate halves included, is left out.
// The time it takes grows with the length of `text` only, whatever the text holds.
QString windows1251Characters(QStringView text, qsizetype limit);

} // namespace zantro
