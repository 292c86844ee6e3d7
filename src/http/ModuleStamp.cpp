// The module's copy of the build stamp. The program finds it in the file before loading it (see
// ModuleCheck.h) and asks for it again once the module is loaded.

#include <QtGlobal>

#include "BuildStamp.h"

extern "C" Q_DECL_EXPORT const char* zantroHttpBuildStamp() {
    return ZANTRO_BUILD_STAMP;
}
