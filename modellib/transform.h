// The bounding measure that fitting and planar texture coordinates share.
#ifndef VAK_TRANSFORM_H
#define VAK_TRANSFORM_H

#include "vak.h"

// The largest of the model's three sizes as vakExtent measures them, but in double, so a size
// beyond the float range is not cut to the largest float; 0 without vertices. Needs vertices.
double vakLargestSize(const Model* model);

#endif
