#pragma once

#include <QString>

namespace zantro {

// Makes the program speak the first language of the desktop's list (QLocale's uiLanguages) that
// it has texts for: Ukrainian, English or Russian, its own; Russian where the list names none of
// them. Its own translations are built in. Qt's, for the texts Qt's widgets show themselves (the
// fields' context menus), are read from `qtTranslations`, by default where Qt keeps them; where
// they are missing, those texts stay English. Called once, before the window is made.
void speakTheDesktopLanguage(const QString& qtTranslations = QString());

} // namespace zantro
