// The narrowing of a mode to what a model can serve, which drawing and writing share with their
// own message texts: vakPrivateNarrowMode, declared with the rest of what the gl component calls
// in the core.
#ifndef VAK_NARROW_H
#define VAK_NARROW_H

#include "private.h"

#endif
