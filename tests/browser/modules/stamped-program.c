/* A Windows program that carries the build stamp too: a program is never a module. */
#include "BuildStamp.h"

const char* stamp = ZANTRO_BUILD_STAMP;

int main(void) {
    return stamp[0] == 0;
}
