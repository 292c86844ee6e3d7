/* A Windows DLL that carries the program's build stamp as the HTTP module does there, made with
   MinGW: the tests read it as the program reads a module before loading it. */
#include "BuildStamp.h"

__declspec(dllexport) const char* zantroHttpBuildStamp(void) {
    return ZANTRO_BUILD_STAMP;
}
