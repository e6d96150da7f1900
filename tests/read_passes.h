// The reader's two passes over two different streams, as a file that changes between them would
// be read: the counting pass sizes the arrays from the first, the filling pass reads the second.
// Tests and the fuzz targets use it to check that the model stays consistent either way.
#ifndef VAK_TESTS_READ_PASSES_H
#define VAK_TESTS_READ_PASSES_H

#include "common.h"
#include "objread.h"
#include "vak.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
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

// The file at path read by the two passes alone, each over a stream of its own.
inline Model* readPasses(const std::string& path) {
    FILE* counted = fopen(path.c_str(), "r");
    FILE* filled = fopen(path.c_str(), "r");
    Model* model = readPasses(path.c_str(), counted, filled);
    fclose(counted);
    fclose(filled);
    return model;
}

// Whether each of count elements is listed once by the groups, in the lists that list and count
// name.
inline bool listsOnce(const Model* model, uint32_t count, uint32_t Group::*size,
                      uint32_t* Group::*list) {
    std::vector<bool> listed(count, false);
    uint64_t total = 0;
    for (const Group* group = model->groups; group; group = group->next)
        for (uint32_t i = 0; i < group->*size; i++, total++) {
            uint32_t index = (group->*list)[i];
            if (index >= count || listed[index])
                return false;
            listed[index] = true;
        }
    return total == count;
}

// Whether the lines, points, objects and smoothing groups are consistent: every index within its
// array, every element listed by one group.
inline bool elementsConsistent(const Model* model) {
    auto material = [&](uint32_t m) {
        return model->nummaterials ? m < model->nummaterials : m == 0;
    };
    for (uint32_t i = 0; i < model->numsegments; i++) {
        const Segment& s = model->segments[i];
        for (int k = 0; k < 2; k++)
            if (s.vindex[k] > model->numvertices || s.tindex[k] > model->numtexcoords)
                return false;
        if (!material(s.material) || s.object > model->numobjects)
            return false;
    }
    for (uint32_t i = 0; i < model->numpoints; i++) {
        const PointElement& p = model->points[i];
        if (p.vindex > model->numvertices || !material(p.material) || p.object > model->numobjects)
            return false;
    }
    for (uint32_t i = 0; model->faceobjects && i < model->numtriangles; i++)
        if (model->faceobjects[i] > model->numobjects)
            return false;
    if ((model->objects != nullptr) != (model->numobjects > 0) ||
        (model->objects && model->objects[0] != nullptr))
        return false;
    return listsOnce(model, model->numsegments, &Group::numsegments, &Group::segments) &&
           listsOnce(model, model->numpoints, &Group::numpoints, &Group::points);
}

// Whether every index the model holds lies within its arrays: each listed triangle within the
// triangle array and listed once, each corner within the vertex, normal and texture arrays, each
// group's material within the materials, and the groups' counts summing to numtriangles; and the
// same of the lines and points.
inline bool isConsistent(const Model* model) {
    if (!elementsConsistent(model))
        return false;
    for (const Group* group = model->groups; group; group = group->next)
        if (model->nummaterials ? group->material >= model->nummaterials : group->material != 0)
            return false;
    if (!listsOnce(model, model->numtriangles, &Group::numtriangles, &Group::triangles))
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
