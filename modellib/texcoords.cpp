// Planar and sphere-mapped texture coordinates: one pair per vertex or per normal, and every
// triangle a group lists pointed at them through its vertex or normal indices. Every stored value
// is a float rounded on its own (the library is built without fused multiply-adds); square roots,
// arc cosines and arc sines take float arguments and run in double.
#include "common.h"
#include "transform.h"

#include <float.h>
#include <math.h>
#include <stdlib.h>

static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must round to float at every operation");

namespace {

// The library's value of pi, slightly below the true one.
constexpr double kPi = 3.14159265;

// Replaces the model's texture coordinates with count + 1 zeroed pairs and returns them; NULL,
// with the model as it was, when they could not be allocated.
float* replaceTexCoords(Model* model, uint32_t count) {
    float* texcoords = NULL;
    if (!vakRunOperation([&] { texcoords = vakAllocVectors(count, 2); }))
        return NULL;
    free(model->texcoords);
    model->texcoords = texcoords;
    model->numtexcoords = count;
    return texcoords;
}

// Points the corners of every triangle a group lists at the texture coordinates that share their
// vertex or normal indices (source). An entry past the triangle array names no triangle and is
// passed over.
void pointCorners(Model* model, uint32_t (Triangle::*source)[3]) {
    for (const Group* group = model->groups; group; group = group->next) {
        for (uint32_t j = 0; j < group->numtriangles; j++) {
            if (group->triangles[j] >= model->numtriangles)
                continue;
            Triangle& triangle = model->triangles[group->triangles[j]];
            for (int k = 0; k < 3; k++)
                triangle.tindex[k] = (triangle.*source)[k];
        }
    }
}

// The factor that takes the largest size to 2, rounded to float. The size is taken in double,
// so a model whose extent overflows float still maps within 0..1 when centred. A factor that no
// normal float holds, beyond the float range or below its smallest normal value, stays in
// double: a float factor would be infinite, or subnormal and too coarse to keep the coordinates
// within 0..1. Either way factor * x, taken in double, is exact for a float factor, so rounding
// it once gives the float product.
double planarScale(const Model* model) {
    double scale = 2.0 / vakLargestSize(model);
    return scale <= FLT_MAX && scale >= FLT_MIN ? (float)scale : scale;
}

// The planar pair of vertex into st: x and z scaled by scale, moved from -1..1 to 0..1. Sizes all 0
// (an infinite scale) put every vertex at the origin, which maps to the centre; the arithmetic
// would fill the pairs with NaN.
void planarMap(double scale, const float* vertex, float* st) {
    if (isinf(scale)) {
        st[0] = st[1] = 0.5f;
        return;
    }
    float x = (float)(scale * vertex[0]);
    float z = (float)(scale * vertex[2]);
    // In float, (x + 1) / 2 rounds once, as the same sum and halving in double do: the sum is
    // exact in double whenever it can differ from 1 as a float, and halving is exact. Float also
    // keeps g++ 12's vectorizer, which drops a rounding to float between two double operations,
    // from skipping the rounding of x and z.
    st[0] = (x + 1.0f) / 2.0f;
    st[1] = (z + 1.0f) / 2.0f;
}

// A ratio of a coordinate to a length that float rounding took just past 1 in magnitude, as it can
// when squares fall into the subnormal range, is brought back to 1: arc sine and arc cosine would
// give NaN. Every other ratio, NaN included, passes unchanged.
double unitRatio(float ratio) {
    return ratio > 1 ? 1.0 : ratio < -1 ? -1.0 : ratio;
}

// The sphere-mapped pair of normal (x, y, z) into st: the azimuth about x from y, and the polar
// angle from x, each over pi. A normal along x, or a zero one, gets (0, 0).
void sphereMap(const float* normal, float* st) {
    float x = normal[0], y = normal[1], z = normal[2];
    float r = (float)sqrt((double)(z * z + y * y));
    float rho = (float)sqrt((double)(r * r + x * x));
    float polar = 0, azimuth = 0;
    if (r != 0.0f) {
        // The two constants differ on purpose: 1.5707964 is the float nearest pi / 2, and 1.5707961
        // lies two floats below it.
        polar = x == 0.0f ? 1.5707964f : (float)acos(unitRatio(x / rho));
        azimuth = y == 0.0f ? 1.5707961f : (float)(asin(unitRatio(y / r)) + 1.570796325);
    }
    st[0] = (float)(azimuth / kPi);
    st[1] = (float)(polar / kPi);
}

} // namespace

void vakPlanarTexCoords(Model* model) {
    VAK_CHECK(model);
    double scale = planarScale(model);
    float* texcoords = replaceTexCoords(model, model->numvertices);
    if (!texcoords)
        return;
    for (uint64_t i = 1; i <= model->numvertices; i++)
        planarMap(scale, &model->vertices[3 * i], &texcoords[2 * i]);
    pointCorners(model, &Triangle::vindex);
}

void vakSphereMapTexCoords(Model* model) {
    VAK_CHECK(model);
    VAK_CHECK(model->normals);
    float* texcoords = replaceTexCoords(model, model->numnormals);
    if (!texcoords)
        return;
    for (uint64_t i = 1; i <= model->numnormals; i++)
        sphereMap(&model->normals[3 * i], &texcoords[2 * i]);
    pointCorners(model, &Triangle::nindex);
}
