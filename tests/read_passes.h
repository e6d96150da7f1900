// The reader's two passes over two different streams, as a file that changes between them would
// be read: the counting pass sizes the arrays from the first, the filling pass reads the second.
// Tests and the fuzz targets use it to check that the model stays consistent either way.
#ifndef VAK_TESTS_READ_PASSES_H
#define VAK_TESTS_READ_PASSES_H

#include "objread.h"
#include "common.h"
#include "vak.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

namespace vaktest {

// Reads counted with vakFirstPass and filled with vakSecondPass into a new model whose path is
// objPath, allocating the arrays at the counted sizes in between as vakReadOBJ does. Under a
// message handler a failed pass releases the model and gives NULL, as vakReadOBJ would.
inline Model* readPasses(const char* objPath, FILE* counted, FILE* filled) {
    Model* model = (Model*)calloc(1, sizeof(Model));
    model->path = strdup(objPath);
    vakFirstPass(model, counted);
    bool complete = vakLastError() == NULL && vakRunOperation([&] { vakAllocateArrays(model); });
    if (complete) {
        vakSecondPass(model, filled);
        complete = vakLastError() == NULL;
    }
    if (!complete) {
        vakFreeModel(model);
        return NULL;
    }
    return model;
}

// Whether every index the model holds lies within its arrays: each listed triangle within the
// triangle array and listed once, each corner within the vertex, normal and texture arrays, each
// group's material within the materials, and the groups' counts summing to numtriangles.
inline bool isConsistent(const Model* model) {
    std::vector<bool> listed(model->numtriangles, false);
    uint64_t count = 0;
    for (const Group* group = model->groups; group; group = group->next) {
        if (model->nummaterials ? group->material >= model->nummaterials : group->material != 0)
            return false;
        for (uint32_t i = 0; i < group->numtriangles; i++, count++) {
            uint32_t index = group->triangles[i];
            if (index >= model->numtriangles || listed[index])
                return false;
            listed[index] = true;
        }
    }
    if (count != model->numtriangles)
        return false;
    for (uint32_t i = 0; i < model->numtriangles; i++) {
        const Triangle& t = model->triangles[i];
        for (int k = 0; k < 3; k++)
            if (t.vindex[k] > model->numvertices || t.nindex[k] > model->numnormals ||
                t.tindex[k] > model->numtexcoords)
                return false;
    }
    return true;
}

} // namespace vaktest

#endif
