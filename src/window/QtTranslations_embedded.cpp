#include "QtTranslations.h"

namespace zantro {

// Windows has no shared Qt, and so no folder of its translations: the program carries the ones
// for its languages.
QString qtTranslationsFolder() {
    return QStringLiteral(":/qt-i18n");
}

} // namespace zantro
