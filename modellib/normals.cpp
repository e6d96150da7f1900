// Vector helpers, facet normals and vertex normals smoothed within a crease angle.
// Every stored value is a float rounded on its own, so results are the same bit for bit on every
// build: the library is compiled without fused multiply-adds, and float expressions must not be
// evaluated in wider registers.
#include "common.h"

#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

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

// Sets one of a triangle's indices, storing it only when it changes: when normals are computed
// again for a model whose triangles are as they were, the triangles are then only read, and no
// cache line of them is written back.
void setIndex(uint32_t* index, uint32_t value) {
    if (*index != value)
        *index = value;
}

// Triangle i's findex and facet normal. A triangle with a corner that names no vertex gets a zero
// normal.
void facetNormalOfTriangle(Model* model, uint32_t i) {
    Triangle* triangle = &model->triangles[i];
    setIndex(&triangle->findex, i + 1);
    const uint32_t* corner = triangle->vindex;
    if (!inRange(corner[0], model->numvertices) || !inRange(corner[1], model->numvertices) ||
        !inRange(corner[2], model->numvertices)) {
        memset(&model->facetnorms[3 * (i + 1)], 0, 3 * sizeof(float));
        return;
    }
    const float* vertices = model->vertices;
    facetNormal(&vertices[3 * corner[0]], &vertices[3 * corner[1]], &vertices[3 * corner[2]],
                &model->facetnorms[3 * (i + 1)]);
}

#if defined(__SSE2__)
const uint32_t kLanes = 4;

// normalizeInFloat on four vectors at once, x, y and z one a vector and a vector a lane: packed
// float multiplies, additions, square roots and divisions round exactly as the scalar ones do,
// and the float square root is the double one rounded to float. Returns false, changing nothing,
// unless every lane's length is a positive finite float.
bool normalizeFour(__m128* v) {
    __m128 squared = _mm_add_ps(_mm_add_ps(_mm_mul_ps(v[0], v[0]), _mm_mul_ps(v[1], v[1])),
                                _mm_mul_ps(v[2], v[2]));
    __m128 length = _mm_sqrt_ps(squared);
    __m128 normalizable = _mm_and_ps(_mm_cmpgt_ps(length, _mm_setzero_ps()),
                                     _mm_cmple_ps(length, _mm_set1_ps(FLT_MAX)));
    if (_mm_movemask_ps(normalizable) != 0xf)
        return false;
    for (int k = 0; k < 3; k++)
        v[k] = _mm_div_ps(v[k], length);
    return true;
}

// Four facet normals, x, y and z one a vector and a triangle a lane, stored as the twelve floats
// they are in the facet normal array.
void storeFour(__m128 x, __m128 y, __m128 z, float* out) {
    __m128 xy01 = _mm_unpacklo_ps(x, y); // x0 y0 x1 y1
    __m128 xy23 = _mm_unpackhi_ps(x, y); // x2 y2 x3 y3
    __m128 z0x1 = _mm_shuffle_ps(z, xy01, _MM_SHUFFLE(2, 2, 0, 0));
    __m128 y1z1 = _mm_shuffle_ps(xy01, z, _MM_SHUFFLE(1, 1, 3, 3));
    __m128 z2x3 = _mm_shuffle_ps(z, xy23, _MM_SHUFFLE(2, 2, 2, 2));
    __m128 y3z3 = _mm_shuffle_ps(xy23, z, _MM_SHUFFLE(3, 3, 3, 3));
    _mm_storeu_ps(out, _mm_shuffle_ps(xy01, z0x1, _MM_SHUFFLE(2, 0, 1, 0)));
    _mm_storeu_ps(out + 4, _mm_shuffle_ps(y1z1, xy23, _MM_SHUFFLE(1, 0, 2, 0)));
    _mm_storeu_ps(out + 8, _mm_shuffle_ps(z2x3, y3z3, _MM_SHUFFLE(2, 0, 2, 0)));
}

// Triangles i to i + 3 at once, one triangle a lane. Packed float subtractions and multiplies
// round exactly as the scalar ones do, so every lane gets facetNormal's bits. When a corner names
// no vertex or the last one, or a cross product is one float cannot normalize, it stores no
// normal and returns false, for the four to be done one by one.
bool facetNormalsAtOnce(Model* model, uint32_t i) {
    // Each vertex is read as four floats, its three and one beyond, which the last vertex lacks.
    bool readable = true;
    for (uint32_t lane = 0; lane < kLanes; lane++) {
        Triangle* triangle = &model->triangles[i + lane];
        setIndex(&triangle->findex, i + lane + 1);
        for (int c = 0; c < 3; c++)
            readable &= triangle->vindex[c] >= 1 && triangle->vindex[c] < model->numvertices;
    }
    if (!readable)
        return false;
    __m128 corners[3][kLanes];
    for (uint32_t lane = 0; lane < kLanes; lane++)
        for (int c = 0; c < 3; c++)
            corners[c][lane] =
                _mm_loadu_ps(&model->vertices[3 * model->triangles[i + lane].vindex[c]]);
    __m128 u[3], v[3];
    for (int c = 0; c < 3; c++)
        _MM_TRANSPOSE4_PS(corners[c][0], corners[c][1], corners[c][2], corners[c][3]);
    for (int k = 0; k < 3; k++) {
        u[k] = _mm_sub_ps(corners[1][k], corners[0][k]);
        v[k] = _mm_sub_ps(corners[2][k], corners[0][k]);
    }
    __m128 u0 = u[0], u1 = u[1], u2 = u[2], v0 = v[0], v1 = v[1], v2 = v[2];
    __m128 n[3] = {_mm_sub_ps(_mm_mul_ps(u1, v2), _mm_mul_ps(u2, v1)),
                   _mm_sub_ps(_mm_mul_ps(u2, v0), _mm_mul_ps(u0, v2)),
                   _mm_sub_ps(_mm_mul_ps(u0, v1), _mm_mul_ps(u1, v0))};
    if (!normalizeFour(n))
        return false;
    storeFour(n[0], n[1], n[2], &model->facetnorms[3 * (i + 1)]);
    return true;
}

// Triangles i to i + 3, at once where they can be.
void facetNormalsOfFour(Model* model, uint32_t i) {
    if (facetNormalsAtOnce(model, i))
        return;
    for (uint32_t lane = 0; lane < kLanes; lane++)
        facetNormalOfTriangle(model, i + lane);
}
#endif

// The unit vector of a sum of facet normals: vakNormalize's result where float can take it,
// zero when the sum cancels to zero, and the double result for a sum too tiny to square.
void normalizeAverage(float* average) {
    if (normalizeInFloat(average))
        return;
    double sum[3] = {average[0], average[1], average[2]};
    storeUnit(sum, average);
}

// A vertex's corners, in the order a list that puts each new corner at its front would hold
// them, are the corners met walking the triangles backwards, the last corner of a triangle
// first. So two backward walks over the triangles do what a walk of every vertex's list would,
// with no lists: the first counts and sums, the second assigns. Both read the triangles and facet
// normals in order, and the vertices as near one another as the triangles keep them.
//
// What the walks keep for one vertex. A vertex no corner names has no corners after the first
// walk.
struct VertexState {
    // The first walk: the corners that name the vertex; then the index of its next copy, or 0
    // when every corner is averaged and the second walk need not test them.
    uint32_t corners;
    // The first walk: the corners averaged; then the index of the averaged normal.
    uint32_t averaged;
    float sum[3]; // the averaged facets, each partial sum a float
    // The facet normal of the vertex's first corner, its bits copied: every later corner's dot
    // product reads it here, beside the rest of the vertex, with no index to follow.
    float reference[3];
};

// What the walks read of the model besides the triangles, copied out of it: the walks' stores
// could be to the model's fields as far as the compiler can tell, which would have it read them
// again at every corner.
struct Facets {
    const float* facetnorms;
    uint32_t numfacetnorms;
    float threshold;

    // A triangle's facet normal; a findex that names none reads as a zero normal.
    const float* of(const Triangle& triangle) const {
        static const float kZero[3] = {0, 0, 0};
        return inRange(triangle.findex, numfacetnorms) ? &facetnorms[3 * triangle.findex] : kZero;
    }
    // Whether a corner with this facet takes the vertex's averaged normal.
    bool smoothed(const float* facet, const VertexState& vertex) const {
        return dot(facet, vertex.reference) > threshold;
    }
};

// What the first walk counts.
struct Counts {
    uint32_t normals = 0;  // one per vertex that averages, one per corner that does not
    uint32_t vertices = 0; // the vertices some corner names
};

// The first walk: takes each vertex's reference and counts its corners and those it averages.
// Whether a corner is its vertex's first is told by the count of the vertex's corners, which
// grows by one at every corner whatever its facet: the vertex's next corner learns that without
// waiting for this one's dot product, which only the sums and the count of averaged corners do.
Counts countNormals(const Model* model, Facets facets, VertexState* vertices) {
    const Triangle* triangles = model->triangles;
    uint32_t numvertices = model->numvertices;
    Counts counts;
    for (uint32_t t = model->numtriangles; t-- > 0;) {
        const float* facet = facets.of(triangles[t]);
        for (int c = 2; c >= 0; c--) {
            uint32_t corner = triangles[t].vindex[c];
            if (!inRange(corner, numvertices))
                continue;
            VertexState* vertex = &vertices[corner];
            uint32_t seen = vertex->corners;
            if (!seen)
                memcpy(vertex->reference, facet, sizeof vertex->reference);
            vertex->corners = seen + 1;
            counts.vertices += !seen;
            if (!facets.smoothed(facet, *vertex)) {
                counts.normals++;
                continue;
            }
            counts.normals += !vertex->averaged;
            vertex->averaged++;
            for (int k = 0; k < 3; k++)
                vertex->sum[k] += facet[k];
        }
    }
    return counts;
}

// A vertex's place among the normals: its averaged normal, unit as normalizeAverage makes it,
// at next if it has one, then its copies. A vertex no corner names gets none and is reported.
// Returns the next free index.
uint32_t numberVertex(VertexState* vertex, float* normals, uint32_t next) {
    if (!vertex->corners) {
        vakWarn(stderr, "vakVertexNormals(): vertex w/o a triangle\n");
        return next;
    }
    uint32_t copies = vertex->corners - vertex->averaged;
    if (vertex->averaged) {
        float* average = &normals[3 * next];
        memcpy(average, vertex->sum, sizeof vertex->sum);
        normalizeAverage(average);
        vertex->averaged = next++;
    }
    vertex->corners = copies ? next : 0;
    return next + copies;
}

#if defined(__SSE2__)
// numberVertex for four vertices that all average, their sums normalized at once. Returns false,
// changing nothing, when one of them does not average or its sum is one float cannot normalize.
bool numberFour(VertexState* vertices, float* normals, uint32_t* next) {
    __m128 sums[kLanes];
    for (uint32_t lane = 0; lane < kLanes; lane++) {
        if (!vertices[lane].averaged)
            return false;
        // The sum and the field after it, which the transposition drops.
        sums[lane] = _mm_loadu_ps(vertices[lane].sum);
    }
    _MM_TRANSPOSE4_PS(sums[0], sums[1], sums[2], sums[3]);
    if (!normalizeFour(sums))
        return false;
    _MM_TRANSPOSE4_PS(sums[0], sums[1], sums[2], sums[3]);
    for (uint32_t lane = 0; lane < kLanes; lane++) {
        float* average = &normals[3 * *next];
        _mm_storel_pi((__m64*)average, sums[lane]);
        _mm_store_ss(&average[2], _mm_movehl_ps(sums[lane], sums[lane]));
        VertexState* vertex = &vertices[lane];
        uint32_t copies = vertex->corners - vertex->averaged;
        vertex->averaged = (*next)++;
        vertex->corners = copies ? *next : 0;
        *next += copies;
    }
    return true;
}
#endif

// Numbers the normals in vertex order, each vertex's average first, then its copies, and stores
// the averages.
void storeAverages(const Model* model, VertexState* vertices, float* normals) {
    uint32_t next = 1;
    uint32_t i = 1;
#if defined(__SSE2__)
    for (; model->numvertices - i + 1 >= kLanes; i += kLanes) {
        if (numberFour(&vertices[i], normals, &next))
            continue;
        for (uint32_t lane = 0; lane < kLanes; lane++)
            next = numberVertex(&vertices[i + lane], normals, next);
    }
#endif
    for (; i <= model->numvertices; i++)
        next = numberVertex(&vertices[i], normals, next);
}

// The second walk: each corner gets its vertex's averaged index when its facet is within the
// angle of the reference, else a copy of its facet, the vertex's next one. Each corner writes its
// own index, so when a triangle names the vertex at several corners every one of them gets a
// valid index, the first the same as a search for the first matching corner would give it. A
// corner that names no vertex gets normal index 0, the mark for an index that names nothing
// (element 0 of the new normals is zero).
void assignNormals(Model* model, Facets facets, VertexState* vertices, float* normals) {
    Triangle* triangles = model->triangles;
    uint32_t numvertices = model->numvertices;
    for (uint32_t t = model->numtriangles; t-- > 0;) {
        Triangle* triangle = &triangles[t];
        const float* facet = facets.of(*triangle);
        for (int c = 2; c >= 0; c--) {
            uint32_t corner = triangle->vindex[c];
            if (!inRange(corner, numvertices)) {
                setIndex(&triangle->nindex[c], 0);
                continue;
            }
            VertexState* vertex = &vertices[corner];
            if (!vertex->corners || facets.smoothed(facet, *vertex)) {
                setIndex(&triangle->nindex[c], vertex->averaged);
                continue;
            }
            memcpy(&normals[3 * vertex->corners], facet, 3 * sizeof(float));
            setIndex(&triangle->nindex[c], vertex->corners++);
        }
    }
}

// An array of count + 1 float triples for an operation that writes every one of them, not
// cleared but for element 0, which is zero: the old array itself when it holds as many, so that
// computing the same array again takes no fresh memory, else a new one, the old one left for the
// caller to release once the new one is complete.
float* vectorsToOverwrite(float* old, uint32_t oldCount, uint32_t count) {
    float* vectors = old && oldCount == count
                         ? old
                         : (float*)vakAllocUncleared(((uint64_t)count + 1) * 3, sizeof(float));
    memset(vectors, 0, 3 * sizeof(float));
    return vectors;
}

// vakVertexNormals after its checks: everything is allocated before the model changes, so a
// failure leaves it as it was. The normals are counted first and allocated at their exact size;
// the old array is written over instead when it has that size and no vertex will be reported,
// since a message handler that runs for a report must see normals that match their indices.
void vertexNormals(Model* model, float threshold) {
    // Every corner may need a normal of its own, and normal indices are 32-bit.
    if (model->numtriangles > UINT32_MAX / 3)
        vakFatal(stderr, "vakVertexNormals() failed: too many triangles (%u).\n",
                 model->numtriangles);
    vak::Owned<VertexState> vertices(
        (VertexState*)vakAlloc((uint64_t)model->numvertices + 1, sizeof(VertexState)));
    Facets facets = {model->facetnorms, model->numfacetnorms, threshold};
    Counts counts = countNormals(model, facets, vertices.get());
    float* normals = counts.vertices == model->numvertices
                         ? vectorsToOverwrite(model->normals, model->numnormals, counts.normals)
                         : vectorsToOverwrite(NULL, 0, counts.normals);
    // A new array is held until it is complete: a report's delivery can fail on the way.
    vak::Owned<float> fresh(normals != model->normals ? normals : NULL);
    storeAverages(model, vertices.get(), normals);
    assignNormals(model, facets, vertices.get(), normals);
    if (fresh) {
        free(model->normals);
        model->normals = fresh.release();
    }
    model->numnormals = counts.normals;
}

// The corners of a smoothing-group normal computation: every corner (3 t + c) that names a
// vertex, gathered by vertex in the order of vakVertexNormals' backward walk, and within each
// vertex sorted by smoothing group, groups 1 and up in order and then group 0. Corners
// [ends[v - 1], ends[v]) are vertex v's.
struct GroupedCorners {
    vak::Owned<uint32_t> corners;
    vak::Owned<uint32_t> ends;
};

// The smoothing group of corner's triangle, taken one lower so that group 0 (off) sorts last.
uint32_t sortedGroup(const uint32_t* groups, uint32_t corner) {
    return (groups ? groups[corner / 3] : 0) - 1u;
}

GroupedCorners groupCorners(const Model* model) {
    uint32_t numvertices = model->numvertices;
    GroupedCorners grouped;
    grouped.ends.reset((uint32_t*)vakAlloc((uint64_t)numvertices + 1, sizeof(uint32_t)));
    uint32_t* ends = grouped.ends.get();
    const Triangle* triangles = model->triangles;
    for (uint32_t t = 0; t < model->numtriangles; t++)
        for (uint32_t v : triangles[t].vindex)
            if (inRange(v, numvertices))
                ends[v]++;
    for (uint32_t v = 1; v <= numvertices; v++)
        ends[v] += ends[v - 1];
    uint32_t total = ends[numvertices];
    grouped.corners.reset((uint32_t*)vakAlloc(total, sizeof(uint32_t)));
    uint32_t* corners = grouped.corners.get();
    // Filled from each vertex's end backwards, so the walk's order comes out reversed; the ends
    // end up where the vertices start, and are moved up one vertex again afterwards.
    for (uint32_t t = 0; t < model->numtriangles; t++)
        for (uint32_t c = 0; c < 3; c++)
            if (inRange(triangles[t].vindex[c], numvertices))
                corners[--ends[triangles[t].vindex[c]]] = 3 * t + c;
    memmove(ends, ends + 1, numvertices * sizeof(uint32_t));
    ends[numvertices] = total;
    const uint32_t* groups = model->facesmoothing;
    for (uint32_t v = 1; v <= numvertices; v++)
        std::stable_sort(corners + ends[v - 1], corners + ends[v], [&](uint32_t a, uint32_t b) {
            return sortedGroup(groups, a) < sortedGroup(groups, b);
        });
    return grouped;
}
// Calls use(begin, end, off) for each run of corners of one smoothing group among the corners
// [begin, end) of one vertex; off says the group is 0.
template <typename Use>
void forEachRun(const uint32_t* groups, const uint32_t* begin, const uint32_t* end, Use use) {
    for (const uint32_t* run = begin; run != end;) {
        uint32_t group = sortedGroup(groups, *run);
        const uint32_t* stop = run;
        while (stop != end && sortedGroup(groups, *stop) == group)
            ++stop;
        use(run, stop, group == UINT32_MAX);
        run = stop;
    }
}

// The normals of a run of corners [begin, end) of one vertex, from next on: group 0 (off) gives
// each corner a copy of its facet normal, any other group one average of its corners' facets,
// summed in order as vakVertexNormals sums them. Returns the next free index.
uint32_t storeRunNormals(Triangle* triangles, const Facets& facets, const uint32_t* begin,
                         const uint32_t* end, bool off, float* normals, uint32_t next) {
    if (off) {
        for (const uint32_t* corner = begin; corner != end; corner++) {
            memcpy(&normals[3 * (size_t)next], facets.of(triangles[*corner / 3]),
                   3 * sizeof(float));
            setIndex(&triangles[*corner / 3].nindex[*corner % 3], next++);
        }
        return next;
    }
    float sum[3] = {0, 0, 0};
    for (const uint32_t* corner = begin; corner != end; corner++) {
        const float* facet = facets.of(triangles[*corner / 3]);
        for (int k = 0; k < 3; k++)
            sum[k] += facet[k];
        setIndex(&triangles[*corner / 3].nindex[*corner % 3], next);
    }
    normalizeAverage(sum);
    memcpy(&normals[3 * (size_t)next], sum, sizeof sum);
    return next + 1;
}

// vakSmoothingGroupNormals after its checks: everything is allocated before the model changes,
// so a failure leaves it as it was.
void smoothingGroupNormals(Model* model) {
    if (model->numtriangles > UINT32_MAX / 3)
        vakFatal(stderr, "vakSmoothingGroupNormals() failed: too many triangles (%u).\n",
                 model->numtriangles);
    GroupedCorners grouped = groupCorners(model);
    const uint32_t* corners = grouped.corners.get();
    const uint32_t* ends = grouped.ends.get();
    const uint32_t* groups = model->facesmoothing;
    // One normal per run that averages, one per corner of group 0.
    uint32_t count = 0;
    for (uint32_t v = 1; v <= model->numvertices; v++)
        forEachRun(groups, corners + ends[v - 1], corners + ends[v],
                   [&](const uint32_t* begin, const uint32_t* end, bool off) {
                       count += off ? (uint32_t)(end - begin) : 1;
                   });
    float* normals = vectorsToOverwrite(model->normals, model->numnormals, count);
    Facets facets = {model->facetnorms, model->numfacetnorms, 0};
    // A corner that names no vertex gets normal index 0, which names the zero element.
    for (uint32_t t = 0; t < model->numtriangles; t++)
        for (uint32_t& nindex : model->triangles[t].nindex)
            setIndex(&nindex, 0);
    uint32_t next = 1;
    for (uint32_t v = 1; v <= model->numvertices; v++)
        forEachRun(groups, corners + ends[v - 1], corners + ends[v],
                   [&](const uint32_t* begin, const uint32_t* end, bool off) {
                       next = storeRunNormals(model->triangles, facets, begin, end, off, normals,
                                              next);
                   });
    if (normals != model->normals)
        free(model->normals);
    model->normals = normals;
    model->numnormals = count;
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
    if (!vakRunOperation([&] {
            facetnorms =
                vectorsToOverwrite(model->facetnorms, model->numfacetnorms, model->numtriangles);
        }))
        return;
    if (facetnorms != model->facetnorms)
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

void vakSmoothingGroupNormals(Model* model) {
    VAK_CHECK(model);
    VAK_CHECK(model->facetnorms);
    vakRunOperation([&] { smoothingGroupNormals(model); });
}

void vakVertexNormals(Model* model, float angle) {
    VAK_CHECK(model);
    VAK_CHECK(model->facetnorms);
    float threshold = (float)cos(angle * 3.14159265 / 180.0);
    vakRunOperation([&] { vertexNormals(model, threshold); });
}
