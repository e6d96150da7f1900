// What the OBJ reader shows of its passes beyond vak.h: the step between them, which the tests of
// the two passes take as the reader does.
#ifndef VAK_OBJREAD_H
#define VAK_OBJREAD_H

#include "vak.h"

// Sizes every array of a model once, at the counts its counting pass found: what the reader does
// between its two passes.
void vakAllocateArrays(Model* model);

#endif
