// The narrowing of a mode to what a model can serve, which drawing and writing share with their
// own message texts.
#ifndef VAK_NARROW_H
#define VAK_NARROW_H

#include "vak.h"

// Narrows mode to what model can serve, by the seven tests that drawing and writing share,
// printing messages[k] on stdout for each test k that holds. Drawing passes vertexColorMessage
// too: then an eighth test, after the seven, clears MODE_VERTEXCOLOR from a model without colors
// and prints it. Returns the narrowed mode. Exported for the gl component, as vakCheckFailed is.
VAK_API uint32_t vakNarrowMode(const Model* model, uint32_t mode, const char* const messages[7],
                               const char* vertexColorMessage = nullptr);

#endif
