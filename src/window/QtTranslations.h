#pragma once

#include <QString>

namespace zantro {

// Where Qt's own translations (qtbase_<language>.qm) are read from on this platform.
QString qtTranslationsFolder();

} // namespace zantro
