#pragma once

#include <QString>

namespace zantro {

// Makes the program speak the first language of the desktop's list (QLocale's uiLanguages) that
// it has texts for: Ukrainian, English or Russian, its own. Where none of them is listed, it
// speaks Russian. Its own translations are built in; Qt's, for the few texts Qt's widgets show
// themselves (the fields' context menus), are read from `qtTranslations`, by default where Qt
// keeps them, and are left out where they are missing. Called once, before any window is made.
void speakTheDesktopLanguage(const QString& qtTranslations = QString());

} // namespace zantro
