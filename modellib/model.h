// The model lookups the OBJ reader shares with the public ones, which it reaches through an
// index of its own instead of a search.
#ifndef VAK_MODEL_H
#define VAK_MODEL_H

#include "vak.h"

// Creates a group named name at the head of model's list, without looking for one: vakAddGroup
// once it has found none, and the reader, which looks through an index of its own.
Group* vakPrependGroup(Model* model, const char* name);

// What vakFindMaterial does when no material is named name: prints its message, returns 0.
uint32_t vakMaterialMissing(const char* name);

#endif
