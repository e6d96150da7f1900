// Bounds, centring, uniform scaling and winding: the operations that measure a model's vertices
// and change them in place. Every value they keep is a float.
#include "transform.h"
#include "common.h"

#include <float.h>

#include <algorithm>

namespace {

// The largest and the smallest coordinate of the vertices along each axis.
struct Bounds {
    float max[3];
    float min[3];
};

// The one bounding scan of extent and fitting. It starts from vertex 1 and visits it again,
// which changes nothing; strict comparisons keep the first of equal values, and a NaN
// coordinate never replaces a bound. The model must have at least one vertex.
Bounds scanBounds(const Model* model) {
    const float* vertices = model->vertices;
    Bounds bounds;
    for (int axis = 0; axis < 3; axis++)
        bounds.max[axis] = bounds.min[axis] = vertices[3 + axis];
    for (uint32_t i = 1; i <= model->numvertices; i++) {
        for (int axis = 0; axis < 3; axis++) {
            float coordinate = vertices[3 * i + axis];
            if (bounds.max[axis] < coordinate)
                bounds.max[axis] = coordinate;
            if (bounds.min[axis] > coordinate)
                bounds.min[axis] = coordinate;
        }
    }
    return bounds;
}

// The size along one axis, |max| + |min|: never smaller than max - min, so a model centred and
// scaled by 2 over its largest size stays inside the unit cube. Rounded to float like every
// size, except that a sum of two finite bounds beyond the float range stays in double rather
// than becoming infinite.
double measure(const Bounds& bounds, int axis) {
    double size = (double)vakAbs(bounds.max[axis]) + vakAbs(bounds.min[axis]);
    return size <= FLT_MAX ? (float)size : size;
}

// The largest of the three sizes, in double: std::max keeps its first argument on a tie or a
// NaN, as vakMax does.
double largestSize(const Bounds& bounds) {
    return std::max(std::max(measure(bounds, 0), measure(bounds, 1)), measure(bounds, 2));
}

// value as a float, the largest finite float standing in for anything beyond it.
float saturate(double value) {
    return value > FLT_MAX ? FLT_MAX : (float)value;
}

// Negates vectors 1 to count of a 1-based array of triples.
void negateVectors(float* vectors, uint32_t count) {
    for (uint32_t i = 1; i <= count; i++) {
        vectors[3 * i + 0] = -vectors[3 * i + 0];
        vectors[3 * i + 1] = -vectors[3 * i + 1];
        vectors[3 * i + 2] = -vectors[3 * i + 2];
    }
}

} // namespace

float vakAbs(float f) {
    return f < 0 ? -f : f;
}

float vakMax(float a, float b) {
    return b > a ? b : a;
}

void vakExtent(const Model* model, float* dimensions) {
    VAK_CHECK(model);
    VAK_CHECK(model->vertices);
    VAK_CHECK(dimensions);
    if (model->numvertices == 0) {
        dimensions[0] = dimensions[1] = dimensions[2] = 0;
        return;
    }
    Bounds bounds = scanBounds(model);
    for (int axis = 0; axis < 3; axis++)
        dimensions[axis] = saturate(measure(bounds, axis));
}

double vakLargestSize(const Model* model) {
    VAK_CHECK(model);
    VAK_CHECK(model->vertices);
    return model->numvertices == 0 ? 0 : largestSize(scanBounds(model));
}

float vakFitUnitCube(Model* model) {
    VAK_CHECK(model);
    VAK_CHECK(model->vertices);
    if (model->numvertices == 0)
        return 1;
    Bounds bounds = scanBounds(model);
    float centre[3];
    for (int axis = 0; axis < 3; axis++)
        centre[axis] = (float)(((double)bounds.max[axis] + bounds.min[axis]) / 2);
    // The sizes are compared in double because one may lie beyond the float range. A model whose
    // sizes are all 0 lies at the origin and keeps its scale; one too small for any float factor
    // to bring it to the cube gets the largest float factor.
    double largest = largestSize(bounds);
    float scale = largest > 0 ? saturate(2.0 / largest) : 1;
    float* vertices = model->vertices;
    for (uint32_t i = 1; i <= model->numvertices; i++) {
        for (int axis = 0; axis < 3; axis++) {
            float centred = vertices[3 * i + axis] - centre[axis];
            vertices[3 * i + axis] = centred * scale;
        }
    }
    return scale;
}

void vakScaleUniform(Model* model, float factor) {
    VAK_CHECK(model);
    VAK_CHECK(model->vertices);
    for (uint32_t i = 1; i <= model->numvertices; i++) {
        model->vertices[3 * i + 0] *= factor;
        model->vertices[3 * i + 1] *= factor;
        model->vertices[3 * i + 2] *= factor;
    }
}

void vakFlipWinding(Model* model) {
    VAK_CHECK(model);
    // The counts, not the array pointers, say whether a corner's normal and texture indices mean
    // anything. Corner 1 stays, so exchanging corners 0 and 2 reverses the winding.
    for (uint32_t i = 0; i < model->numtriangles; i++) {
        Triangle* triangle = &model->triangles[i];
        std::swap(triangle->vindex[0], triangle->vindex[2]);
        if (model->numnormals)
            std::swap(triangle->nindex[0], triangle->nindex[2]);
        if (model->numtexcoords)
            std::swap(triangle->tindex[0], triangle->tindex[2]);
    }
    negateVectors(model->facetnorms, model->numfacetnorms);
    negateVectors(model->normals, model->numnormals);
}
