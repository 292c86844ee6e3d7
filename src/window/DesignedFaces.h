#pragma once

#include <array>

namespace zantro {

// The faces the window was drawn with, each list led by the historical face. Where that is
// missing, the first installed one after it stands in, the nearest alike first.
inline constexpr std::array<const char*, 4> SansFaces{"MS Sans Serif", "Microsoft Sans Serif",
                                                      "Liberation Sans", "DejaVu Sans"};
inline constexpr std::array<const char*, 4> SerifFaces{"Times New Roman CYR", "Times New Roman",
                                                       "Liberation Serif", "DejaVu Serif"};

// To be called before the application object exists, so before the toolkit reads the installed
// fonts. Where two versions of one of these faces are installed (Debian's fonts-liberation, which
// Wine brings, beside fonts-liberation2), the toolkit would take whichever its font list happens
// to name last; afterwards it finds only the newest, the one fontconfig itself prefers.
void preferNewestFaces();

} // namespace zantro
