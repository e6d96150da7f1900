// The library's version, compiled in: a program can compare it with the header it was built with.
#include "vak.h"

uint32_t vakVersion(void) {
    return VAK_VERSION;
}
