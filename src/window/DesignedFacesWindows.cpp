#include "DesignedFaces.h"

// Windows holds one version of each installed face, and the historical faces are its own.
void zantro::preferNewestFaces() {}
