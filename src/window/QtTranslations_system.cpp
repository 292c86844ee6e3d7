#include "QtTranslations.h"

#include <QLibraryInfo>

namespace zantro {

// The system's Qt comes with its translations, kept up to date beside it.
QString qtTranslationsFolder() {
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

} // namespace zantro
