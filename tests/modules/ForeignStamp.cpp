// The HTTP module as another build of the program makes it: the same code under another stamp.

#include <QtGlobal>

extern "C" Q_DECL_EXPORT const char* zantroHttpBuildStamp() {
    return "zantro-build-stamp:0000000000000000000000000000000000000000000000000000000000000000";
}
