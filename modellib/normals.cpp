// Vector helpers, facet normals and vertex normals smoothed within a crease angle.
// Every stored value is a float rounded on its own, so results are the same bit for bit on every
// build: the library is compiled without fused multiply-adds, and float expressions must not be
// evaluated in wider registers.
#include "internal.h"

#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must round to float at every operation");

namespace {

// The length of v as vakNormalize takes it: the squared length rounded to float, its square
// root taken in double and rounded to float.
float storedLength(const float* v) {
    float squared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    return (float)sqrt((double)squared);
}

// u[0] v[0] + u[1] v[1] + u[2] v[2], summed in that order.
float dot(const float* u, const float* v) {
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}

// Three divisions, not one reciprocal and three products, which would round differently.
void divide(float* v, float length) {
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
}

// The unit vector of a double vector into out, rounded to float; a zero vector stays zero.
// Double holds the square of every float, however large or tiny.
void storeUnit(const double* v, float* out) {
    double length = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int k = 0; k < 3; k++)
        out[k] = length > 0 ? (float)(v[k] / length) : 0.0f;
}

// vakNormalize's arithmetic, done only when the length is a positive finite float: for a zero
// vector, or one whose squared length overflows or underflows, it would give NaN, infinity or
// zero. Returns whether it normalized v.
bool normalizeInFloat(float* v) {
    float length = storedLength(v);
    if (!(length > 0 && length <= FLT_MAX))
        return false;
    divide(v, length);
    return true;
}

// Whether index names one of the count elements of a 1-based array.
bool inRange(uint32_t index, uint32_t count) {
    return index >= 1 && index <= count;
}

// The facet normal of the triangle a, b, c into n: edges u = b - a and v = c - a, their cross
// product, normalized. A cross product that float cannot normalize is taken again in double, so
// a zero-area triangle gets a zero normal and no finite triangle a NaN or an infinite one.
void facetNormal(const float* a, const float* b, const float* c, float* n) {
    float u[3], v[3];
    for (int k = 0; k < 3; k++) {
        u[k] = b[k] - a[k];
        v[k] = c[k] - a[k];
    }
    vakCross(u, v, n);
    if (normalizeInFloat(n))
        return;
    double ud[3], vd[3];
    for (int k = 0; k < 3; k++) {
        ud[k] = (double)b[k] - a[k];
        vd[k] = (double)c[k] - a[k];
    }
    double cross[3] = {ud[1] * vd[2] - ud[2] * vd[1], ud[2] * vd[0] - ud[0] * vd[2],
                       ud[0] * vd[1] - ud[1] * vd[0]};
    storeUnit(cross, n);
}

// Triangle i's findex and facet normal. A triangle with a corner that names no vertex keeps the
// zero normal it was allocated.
void facetNormalOfTriangle(Model* model, uint32_t i) {
    Triangle* triangle = &model->triangles[i];
    triangle->findex = i + 1;
    const uint32_t* corner = triangle->vindex;
    if (!inRange(corner[0], model->numvertices) || !inRange(corner[1], model->numvertices) ||
        !inRange(corner[2], model->numvertices))
        return;
    const float* vertices = model->vertices;
    facetNormal(&vertices[3 * corner[0]], &vertices[3 * corner[1]], &vertices[3 * corner[2]],
                &model->facetnorms[3 * (i + 1)]);
}

#if defined(__SSE2__)
const uint32_t kLanes = 4;

// Triangles i to i + 3 at once, one triangle a lane. Packed float multiplies, subtractions,
// square roots and divisions round exactly as the scalar ones do, and the float square root is
// the double one rounded to float, so every lane gets facetNormal's bits. A lane whose corners
// name no vertex, or whose cross product float cannot normalize, is done again on its own.
void facetNormalsOfFour(Model* model, uint32_t i) {
    const float* corners[3][kLanes];
    bool inside[kLanes];
    for (uint32_t lane = 0; lane < kLanes; lane++) {
        Triangle* triangle = &model->triangles[i + lane];
        triangle->findex = i + lane + 1;
        const uint32_t* corner = triangle->vindex;
        inside[lane] = inRange(corner[0], model->numvertices) &&
                       inRange(corner[1], model->numvertices) &&
                       inRange(corner[2], model->numvertices);
        for (int c = 0; c < 3; c++)
            corners[c][lane] = &model->vertices[inside[lane] ? 3 * corner[c] : 0];
    }
    __m128 u[3], v[3];
    for (int k = 0; k < 3; k++) {
        __m128 a =
            _mm_setr_ps(corners[0][0][k], corners[0][1][k], corners[0][2][k], corners[0][3][k]);
        __m128 b =
            _mm_setr_ps(corners[1][0][k], corners[1][1][k], corners[1][2][k], corners[1][3][k]);
        __m128 c =
            _mm_setr_ps(corners[2][0][k], corners[2][1][k], corners[2][2][k], corners[2][3][k]);
        u[k] = _mm_sub_ps(b, a);
        v[k] = _mm_sub_ps(c, a);
    }
    __m128 u0 = u[0], u1 = u[1], u2 = u[2], v0 = v[0], v1 = v[1], v2 = v[2];
    __m128 n0 = _mm_sub_ps(_mm_mul_ps(u1, v2), _mm_mul_ps(u2, v1));
    __m128 n1 = _mm_sub_ps(_mm_mul_ps(u2, v0), _mm_mul_ps(u0, v2));
    __m128 n2 = _mm_sub_ps(_mm_mul_ps(u0, v1), _mm_mul_ps(u1, v0));
    __m128 squared =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(n0, n0), _mm_mul_ps(n1, n1)), _mm_mul_ps(n2, n2));
    __m128 length = _mm_sqrt_ps(squared);
    __m128 normalizable = _mm_and_ps(_mm_cmpgt_ps(length, _mm_setzero_ps()),
                                     _mm_cmple_ps(length, _mm_set1_ps(FLT_MAX)));
    int normalized = _mm_movemask_ps(normalizable);
    alignas(16) float n[3][kLanes];
    _mm_store_ps(n[0], _mm_div_ps(n0, length));
    _mm_store_ps(n[1], _mm_div_ps(n1, length));
    _mm_store_ps(n[2], _mm_div_ps(n2, length));
    for (uint32_t lane = 0; lane < kLanes; lane++) {
        float* facet = &model->facetnorms[3 * (i + lane + 1)];
        if (!(normalized >> lane & 1) || !inside[lane]) {
            facetNormalOfTriangle(model, i + lane);
            continue;
        }
        for (int k = 0; k < 3; k++)
            facet[k] = n[k][lane];
    }
}
#endif

// Corner lists: one node per triangle corner, all in one array of links. Node 3 * t + c + 1
// stands for corner c of triangle t, so a node holds nothing but its link, next[node]; 0 ends a
// list, so zero-filled memory starts every list empty. heads[i] is the first node of vertex i's
// list. Between the two walks of a list, a node's smoothed mark (this corner takes the vertex's
// averaged normal) is kept in the normal index of the corner it stands for, which the second
// walk then overwrites: the lists cost four bytes a corner.
struct CornerLists {
    uint32_t* next = nullptr;  // owned
    uint32_t* heads = nullptr; // owned
    CornerLists() = default;
    CornerLists(const CornerLists&) = delete;
    CornerLists& operator=(const CornerLists&) = delete;
    ~CornerLists() {
        free(next);
        free(heads);
    }
};

uint32_t triangleOf(uint32_t node) {
    return (node - 1) / 3;
}

uint32_t* nindexOf(Model* model, uint32_t node) {
    return &model->triangles[triangleOf(node)].nindex[(node - 1) % 3];
}

// Puts each corner at the front of its vertex's list, so a list runs in reverse order of
// creation: the highest-numbered triangle first. A corner that names no vertex joins no list and
// gets normal index 0, the mark for an index that names nothing (element 0 of the new normals
// is zero). Both arrays are allocated before any index changes.
void buildCornerLists(Model* model, CornerLists* lists) {
    lists->next = (uint32_t*)vakAlloc(3 * (uint64_t)model->numtriangles + 1, sizeof(uint32_t));
    lists->heads = (uint32_t*)vakAlloc((uint64_t)model->numvertices + 1, sizeof(uint32_t));
    uint32_t node = 1;
    for (uint32_t t = 0; t < model->numtriangles; t++) {
        Triangle* triangle = &model->triangles[t];
        for (int c = 0; c < 3; c++, node++) {
            uint32_t vertex = triangle->vindex[c];
            if (!inRange(vertex, model->numvertices)) {
                triangle->nindex[c] = 0;
                continue;
            }
            lists->next[node] = lists->heads[vertex];
            lists->heads[vertex] = node;
        }
    }
}

// The facet normal of triangle t; a findex that names no facet normal reads as a zero normal.
const float* facetOf(const Model* model, uint32_t t) {
    static const float kZero[3] = {0, 0, 0};
    uint32_t findex = model->triangles[t].findex;
    return inRange(findex, model->numfacetnorms) ? &model->facetnorms[3 * findex] : kZero;
}

// The first walk of a list: marks the corners whose facet lies within the threshold of the
// reference, the facet of the first node, and sums their facets into average, each partial sum
// a float. Returns whether any corner was marked.
bool markSmoothed(Model* model, const uint32_t* next, uint32_t first, float threshold,
                  float* average) {
    const float* reference = facetOf(model, triangleOf(first));
    bool averaged = false;
    float x = 0, y = 0, z = 0;
    for (uint32_t node = first; node; node = next[node]) {
        const float* facet = facetOf(model, triangleOf(node));
        bool smoothed = dot(facet, reference) > threshold;
        *nindexOf(model, node) = smoothed;
        if (smoothed) {
            x += facet[0];
            y += facet[1];
            z += facet[2];
            averaged = true;
        }
    }
    average[0] = x;
    average[1] = y;
    average[2] = z;
    return averaged;
}

// The unit vector of a sum of facet normals: vakNormalize's result where float can take it,
// zero when the sum cancels to zero, and the double result for a sum too tiny to square.
void normalizeAverage(float* average) {
    if (normalizeInFloat(average))
        return;
    double sum[3] = {average[0], average[1], average[2]};
    storeUnit(sum, average);
}

// The second walk of a list: each corner gets the averaged normal when it was marked, otherwise
// a copy of its facet normal of its own. Each node writes the corner it stands for, so when a
// triangle names the vertex at several corners every one of them gets a valid index, the first
// the same as a search for the first matching corner would give it. Returns the next free
// normal index.
uint32_t assignNormals(Model* model, const uint32_t* next, uint32_t first, uint32_t averagedIndex,
                       float* normals, uint32_t nextNormal) {
    for (uint32_t node = first; node; node = next[node]) {
        uint32_t* nindex = nindexOf(model, node);
        if (*nindex) {
            *nindex = averagedIndex;
            continue;
        }
        memcpy(&normals[3 * nextNormal], facetOf(model, triangleOf(node)), 3 * sizeof(float));
        *nindex = nextNormal++;
    }
    return nextNormal;
}

// The common case, one walk: when the reference facet lies within the angle of itself, the
// vertex is sure to have an averaged normal, and it takes the next free index before any copy
// does. So each corner gets its index as the walk meets it: the averaged index when its facet is
// within the angle, else a copy of its facet in the next free place, as the two walks would give
// it. The average is stored last. Returns the next free normal index.
uint32_t smoothInOneWalk(Model* model, const uint32_t* next, uint32_t first, float threshold,
                         float* normals, uint32_t nextNormal) {
    const float* reference = facetOf(model, triangleOf(first));
    uint32_t averagedIndex = nextNormal++;
    // The sum in locals, which stay in registers: an array would carry it from one corner to the
    // next through memory.
    float x = 0, y = 0, z = 0;
    for (uint32_t node = first; node; node = next[node]) {
        const float* facet = facetOf(model, triangleOf(node));
        uint32_t* nindex = nindexOf(model, node);
        if (dot(facet, reference) > threshold) {
            x += facet[0];
            y += facet[1];
            z += facet[2];
            *nindex = averagedIndex;
            continue;
        }
        memcpy(&normals[3 * nextNormal], facet, 3 * sizeof(float));
        *nindex = nextNormal++;
    }
    // Normalized where it is stored: through a local array it would go out in pieces of other
    // sizes than it came in, which the processor cannot forward from store to load.
    float* average = &normals[3 * averagedIndex];
    average[0] = x;
    average[1] = y;
    average[2] = z;
    normalizeAverage(average);
    return nextNormal;
}

// Gives the model the first count normals of the upper-bound array normals, cut to exactly
// count + 1 triples, in place of its old ones. Shrinking in place spares a copy; should it fail,
// the larger array serves.
void installNormals(Model* model, float* normals, uint32_t count) {
    free(model->normals);
    float* exact = (float*)realloc(normals, ((size_t)count + 1) * 3 * sizeof(float));
    model->normals = exact ? exact : normals;
    model->numnormals = count;
}

// vakVertexNormals after its checks: everything is allocated before the model changes, so a
// failure leaves it as it was.
void vertexNormals(Model* model, float threshold) {
    // Every corner may need a normal of its own, and normal indices are 32-bit.
    if (model->numtriangles > UINT32_MAX / 3)
        vakFatal(stderr, "vakVertexNormals() failed: too many triangles (%u).\n",
                 model->numtriangles);
    vak::Owned<float> normals(vakAllocVectors(3 * (uint64_t)model->numtriangles, 3));
    CornerLists lists;
    buildCornerLists(model, &lists);
    uint32_t nextNormal = 1;
    for (uint32_t i = 1; i <= model->numvertices; i++) {
        uint32_t first = lists.heads[i];
        if (!first) {
            vakWarn(stderr, "vakVertexNormals(): vertex w/o a triangle\n");
            continue;
        }
        // Nearly always the reference facet is within the angle of itself and one walk does;
        // a zero or NaN reference, or an angle so small that a unit facet misses itself, takes
        // the two walks.
        const float* reference = facetOf(model, triangleOf(first));
        if (dot(reference, reference) > threshold) {
            nextNormal =
                smoothInOneWalk(model, lists.next, first, threshold, normals.get(), nextNormal);
            continue;
        }
        float average[3];
        uint32_t averagedIndex = 0;
        if (markSmoothed(model, lists.next, first, threshold, average)) {
            normalizeAverage(average);
            memcpy(&normals.get()[3 * nextNormal], average, sizeof average);
            averagedIndex = nextNormal++;
        }
        nextNormal =
            assignNormals(model, lists.next, first, averagedIndex, normals.get(), nextNormal);
    }
    // The third walk of every list, its release, is one free of the node array.
    installNormals(model, normals.release(), nextNormal - 1);
}

} // namespace

void vakCross(const float* u, const float* v, float* n) {
    VAK_CHECK(u);
    VAK_CHECK(v);
    VAK_CHECK(n);
    // Computed and stored one by one in this order, which defines the result when n is u or v.
    n[0] = u[1] * v[2] - u[2] * v[1];
    n[1] = u[2] * v[0] - u[0] * v[2];
    n[2] = u[0] * v[1] - u[1] * v[0];
}

void vakNormalize(float* v) {
    VAK_CHECK(v);
    divide(v, storedLength(v));
}

float vakDot(const float* u, const float* v) {
    VAK_CHECK(u);
    VAK_CHECK(v);
    return dot(u, v);
}

void vakComputeFacetNormals(Model* model) {
    VAK_CHECK(model);
    VAK_CHECK(model->vertices);
    float* facetnorms = NULL;
    if (!vakRunOperation([&] { facetnorms = vakAllocVectors(model->numtriangles, 3); }))
        return;
    free(model->facetnorms);
    model->numfacetnorms = model->numtriangles;
    model->facetnorms = facetnorms;
    uint32_t i = 0;
#if defined(__SSE2__)
    for (; model->numtriangles - i >= kLanes; i += kLanes)
        facetNormalsOfFour(model, i);
#endif
    for (; i < model->numtriangles; i++)
        facetNormalOfTriangle(model, i);
}

void vakVertexNormals(Model* model, float angle) {
    VAK_CHECK(model);
    VAK_CHECK(model->facetnorms);
    float threshold = (float)cos(angle * 3.14159265 / 180.0);
    vakRunOperation([&] { vertexNormals(model, threshold); });
}
