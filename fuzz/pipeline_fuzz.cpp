// Runs whatever model the reader makes of arbitrary OBJ and MTL text through the operations a
// program applies after reading, in an order the input chooses, and checks after each one that
// every index still names an element (or 0), that element 0 of every 1-based array is still zero
// and that finite input gave finite results. A write is read back, compared by its counts, and the
// pipeline goes on with the model read back.
//
// The input's first kScriptSize bytes are the script: eight operation bytes, the write mode, the
// scale factor in sixteenths, then the weld tolerance and the smoothing angle as raw floats. The
// rest is split at its first NUL byte into m.obj and m.mtl, as read_fuzz splits its input.
#include "internal.h"
#include "model_files.h"
#include "vak.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace {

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

Script readScript(const uint8_t* data) {
    Script script;
    memcpy(script.steps, data, kSteps);
    script.mode = data[kSteps];
    script.factor = (int8_t)data[kSteps + 1] / 16.0f;
    memcpy(&script.epsilon, data + kSteps + 2, 4);
    memcpy(&script.angle, data + kSteps + 6, 4);
    return script;
}

const fuzz::ModelFiles* files;
// The written file's name holds a blank, which no library name the reader takes can hold, so
// writing the library beside it never replaces the file being written.
std::string written;

void expect(bool holds) {
    if (!holds)
        abort();
}

// One of the model's 1-based arrays: its pointer, its count and the floats of an element.
struct Array {
    float* Model::*vectors;
    uint32_t Model::*count;
    int width;
};

const Array kVertices = {&Model::vertices, &Model::numvertices, 3};
const Array kNormals = {&Model::normals, &Model::numnormals, 3};
const Array kTexCoords = {&Model::texcoords, &Model::numtexcoords, 2};
const Array kFacetNorms = {&Model::facetnorms, &Model::numfacetnorms, 3};

// Whether elements 1 to count of the array are all finite.
bool finite(const Model* model, const Array& array) {
    const float* vectors = model->*array.vectors;
    uint64_t end = ((uint64_t)(model->*array.count) + 1) * array.width;
    for (uint64_t i = array.width; i < end; i++)
        if (!isfinite(vectors[i]))
            return false;
    return true;
}

// Runs operation; when the array it computes from was finite, the one it computes must be too.
template <typename Run>
void keepFinite(Model* model, const Array& from, const Array& to, Run operation) {
    bool wasFinite = finite(model, from);
    operation();
    if (wasFinite)
        expect(finite(model, to));
}

// An array is present whenever its count says it has elements, and its element 0 is zero.
void expectArray(const Model* model, const Array& array) {
    const float* vectors = model->*array.vectors;
    expect(vectors || model->*array.count == 0);
    for (int k = 0; vectors && k < array.width; k++)
        expect(vectors[k] == 0);
}

// The reader's promise that every later operation must keep: each index names an element of its
// array or is 0, each group lists triangles that exist, and a group's material exists.
void expectConsistent(const Model* model) {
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
}

void fit(Model* model) {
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
void unique(const Model* model, float epsilon) {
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

// Writes the model and reads it back. A write that completed reads back with as many vertices,
// normals, texture coordinates and triangles as it wrote; the model read back replaces the one
// written.
void writeAndRead(Model*& model, uint32_t mode) {
    vakWriteOBJ(model, written.c_str(), mode);
    bool complete = vakLastError() == NULL;
    Model* back = vakReadOBJ(written.c_str());
    if (complete) {
        static const char* const kSilent[7] = {"", "", "", "", "", "", ""};
        mode = vakNarrowMode(model, mode, kSilent);
        uint32_t normals = mode & MODE_SMOOTH ? model->numnormals
                           : mode & MODE_FLAT ? model->numfacetnorms
                                              : 0;
        expect(back != NULL);
        expect(back->numvertices == model->numvertices);
        expect(back->numnormals == normals);
        expect(back->numtexcoords == (mode & MODE_TEXTURE ? model->numtexcoords : 0));
        expect(back->numtriangles == model->numtriangles);
        expect((back->colors != NULL) == (model->colors != NULL));
    }
    if (!back)
        return;
    vakFreeModel(model);
    model = back;
}

void run(Model*& model, const Script& script) {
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
        case Stop:
            return;
        }
        expectConsistent(model);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    files = new fuzz::ModelFiles("pipeline");
    written = files->path("w w.obj");
    fuzz::quietMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kScriptSize)
        return 0;
    Script script = readScript(data);
    std::string obj = files->write(data + kScriptSize, size - kScriptSize);
    if (obj.empty())
        return 0;
    Model* model = vakReadOBJ(obj.c_str());
    if (model) {
        expectConsistent(model);
        run(model, script);
        vakFreeModel(model);
    }
    return 0;
}
