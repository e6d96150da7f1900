// What the pipeline fuzz targets share: a script of operations read from the input's first
// bytes, each run on a model with the script's arguments, and the checks after each one that
// every index still names an element (or 0), that element 0 of every 1-based array is still zero
// and that finite input gave finite results. A write is read back, compared by its counts, and the
// pipeline goes on with the model read back.
//
// The script is kScriptSize bytes: eight operation bytes, the write mode, the scale factor in
// sixteenths, then the weld tolerance and the smoothing angle as raw floats.
#ifndef VAK_FUZZ_OPERATIONS_H
#define VAK_FUZZ_OPERATIONS_H

#include "../tests/read_passes.h"
#include "model_files.h"
#include "private.h"
#include "vak.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace fuzz {

// One operation per script byte, taken modulo kOperations; Stop ends the script early.
enum Operation {
    Fit,
    Scale,
    Flip,
    Facets,
    Smooth,
    Planar,
    Sphere,
    Weld,
    Unique,
    Write,
    Groups,
    Stop,
    kOperations
};

constexpr size_t kSteps = 8;
constexpr size_t kScriptSize = kSteps + 1 + 1 + 4 + 4;

struct Script {
    uint8_t steps[kSteps];
    uint32_t mode;
    float factor;
    float epsilon;
    float angle;
};

inline Script readScript(const uint8_t* data) {
    Script script;
    memcpy(script.steps, data, kSteps);
    script.mode = data[kSteps];
    script.factor = (int8_t)data[kSteps + 1] / 16.0f;
    memcpy(&script.epsilon, data + kSteps + 2, 4);
    memcpy(&script.angle, data + kSteps + 6, 4);
    return script;
}

// Where writeAndRead writes (the library goes beside it, named after it); the target sets it up.
inline std::string written;

inline void expect(bool holds) {
    if (!holds)
        abort();
}

// One of the model's 1-based arrays: its pointer, its count and the floats of an element.
struct Array {
    float* Model::*vectors;
    uint32_t Model::*count;
    int width;
};

inline const Array kVertices = {&Model::vertices, &Model::numvertices, 3};
inline const Array kNormals = {&Model::normals, &Model::numnormals, 3};
inline const Array kTexCoords = {&Model::texcoords, &Model::numtexcoords, 2};
inline const Array kFacetNorms = {&Model::facetnorms, &Model::numfacetnorms, 3};

// Whether elements 1 to count of the array are all finite.
inline bool finite(const Model* model, const Array& array) {
    const float* vectors = model->*array.vectors;
    uint64_t end = ((uint64_t)(model->*array.count) + 1) * array.width;
    for (uint64_t i = array.width; i < end; i++)
        if (!isfinite(vectors[i]))
            return false;
    return true;
}

// Runs operation; when the array it computes from was finite, the one it computes must be too.
template <typename Run>
inline void keepFinite(Model* model, const Array& from, const Array& to, Run operation) {
    bool wasFinite = finite(model, from);
    operation();
    if (wasFinite)
        expect(finite(model, to));
}

// An array is present whenever its count says it has elements, and its element 0 is zero.
inline void expectArray(const Model* model, const Array& array) {
    const float* vectors = model->*array.vectors;
    expect(vectors || model->*array.count == 0);
    for (int k = 0; vectors && k < array.width; k++)
        expect(vectors[k] == 0);
}

// The reader's promise that every later operation must keep: each index names an element of its
// array or is 0, each group lists triangles that exist, and a group's material exists.
inline void expectConsistent(const Model* model) {
    expect(model->vertices != NULL);
    for (const Array* array : {&kVertices, &kNormals, &kTexCoords, &kFacetNorms})
        expectArray(model, *array);
    for (uint32_t t = 0; t < model->numtriangles; t++) {
        const Triangle& triangle = model->triangles[t];
        for (int k = 0; k < 3; k++) {
            expect(triangle.vindex[k] <= model->numvertices);
            expect(triangle.nindex[k] <= model->numnormals);
            expect(triangle.tindex[k] <= model->numtexcoords);
        }
        expect(triangle.findex <= model->numfacetnorms);
    }
    uint32_t groups = 0;
    for (const Group* group = model->groups; group; group = group->next, groups++) {
        for (uint32_t i = 0; i < group->numtriangles; i++)
            expect(group->triangles[i] < model->numtriangles);
        expect(model->materials ? group->material < model->nummaterials : group->material == 0);
    }
    expect(groups == model->numgroups);
    // Every face has a material when the model has materials, and it exists.
    expect((model->facematerials != NULL) == (model->materials != NULL));
    for (uint32_t t = 0; model->facematerials && t < model->numtriangles; t++)
        expect(model->facematerials[t] < model->nummaterials);
    for (int k = 0; model->colors && k < 3; k++)
        expect(model->colors[k] == 0);
    // Lines, points, objects and smoothing groups as the reader makes them.
    expect(vaktest::elementsConsistent(model));
}

inline void fit(Model* model) {
    bool wasFinite = finite(model, kVertices);
    float dimensions[3];
    vakExtent(model, dimensions);
    float factor = vakFitUnitCube(model);
    if (wasFinite) {
        expect(isfinite(dimensions[0]) && isfinite(dimensions[1]) && isfinite(dimensions[2]));
        expect(isfinite(factor) && finite(model, kVertices));
    }
}

// vakUniqueVectors on a copy of the vertices: every vertex gets back a whole number naming one of
// the distinct vectors.
inline void unique(const Model* model, float epsilon) {
    size_t floats = ((size_t)model->numvertices + 1) * 3;
    float* copy = (float*)malloc(floats * sizeof(float));
    expect(copy != NULL);
    memcpy(copy, model->vertices, floats * sizeof(float));
    uint32_t distinct = model->numvertices;
    float* collected = vakUniqueVectors(copy, &distinct, epsilon);
    // Under the fuzz targets' handler an input too large for memory fails instead of ending.
    if (collected) {
        expect(distinct <= model->numvertices);
        for (uint64_t i = 1; i <= model->numvertices; i++)
            expect(copy[3 * i] >= 1 && copy[3 * i] <= distinct &&
                   copy[3 * i] == floorf(copy[3 * i]));
    }
    free(collected);
    free(copy);
}

// Writes the model to path and reads it back. A write that completed reads back with as many
// vertices, normals, texture coordinates and triangles as it wrote; the model read back replaces
// the one written.
inline void writeAndRead(Model*& model, uint32_t mode, const std::string& path = written) {
    vakWriteOBJ(model, path.c_str(), mode);
    bool complete = vakLastError() == NULL;
    Model* back = vakReadOBJ(path.c_str());
    if (complete) {
        static const char* const kSilent[7] = {"", "", "", "", "", "", ""};
        mode = vakPrivateNarrowMode(model, mode, kSilent, nullptr);
        uint32_t normals = mode & MODE_SMOOTH ? model->numnormals
                           : mode & MODE_FLAT ? model->numfacetnorms
                                              : 0;
        expect(back != NULL);
        expect(back->numvertices == model->numvertices);
        expect(back->numnormals == normals);
        expect(back->numtexcoords == (mode & MODE_TEXTURE ? model->numtexcoords : 0));
        expect(back->numtriangles == model->numtriangles);
        expect((back->colors != NULL) == (model->colors != NULL));
        expect(back->numsegments == model->numsegments && back->numpoints == model->numpoints);
        expect(back->numobjects == model->numobjects);
    }
    if (!back)
        return;
    vakFreeModel(model);
    model = back;
}

inline void run(Model*& model, const Script& script) {
    for (uint8_t step : script.steps) {
        switch (step % kOperations) {
        case Fit:
            fit(model);
            break;
        case Scale:
            vakScaleUniform(model, script.factor);
            break;
        case Flip:
            vakFlipWinding(model);
            break;
        case Facets:
            keepFinite(model, kVertices, kFacetNorms, [&] { vakComputeFacetNormals(model); });
            break;
        case Smooth:
            // Vertex normals are made from facet normals.
            if (model->facetnorms)
                keepFinite(model, kFacetNorms, kNormals,
                           [&] { vakVertexNormals(model, script.angle); });
            break;
        case Planar:
            keepFinite(model, kVertices, kTexCoords, [&] { vakPlanarTexCoords(model); });
            break;
        case Sphere:
            // Sphere-mapped coordinates are made from normals.
            if (model->normals)
                keepFinite(model, kNormals, kTexCoords, [&] { vakSphereMapTexCoords(model); });
            break;
        case Weld:
            vakMergeVertices(model, script.epsilon);
            break;
        case Unique:
            unique(model, script.epsilon);
            break;
        case Write:
            writeAndRead(model, script.mode);
            break;
        case Groups:
            if (model->facetnorms)
                keepFinite(model, kFacetNorms, kNormals, [&] { vakSmoothingGroupNormals(model); });
            break;
        case Stop:
            return;
        }
        expectConsistent(model);
    }
}

// Sets up a pipeline target: its private directory, written inside it, and a handler that takes
// every message, so that failures return and nothing drowns libFuzzer's own output.
inline const ModelFiles* setUp(const char* name) {
    const ModelFiles* files = new ModelFiles(name);
    written = files->path("w.obj");
    quietMessages();
    return files;
}

} // namespace fuzz

#endif
