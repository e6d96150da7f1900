// Shaping faces of four or more corners. It stands apart from the reader, which only says which
// triangles make up a face: the geometry is this file's, the plane a face lies in, whether it is
// convex there, and ear clipping.
#include "triangulate.h"

#include <math.h>
#include <string.h>

namespace vak {

namespace {

// Ear clipping gives up after this many looks at every corner of a ring where it found no ear.
constexpr int kFullLooks = 4;

const double* point(const PolygonWork& work, uint32_t corner) {
    return &work.points[2 * (size_t)corner];
}

// Twice the signed area of the triangle a, b, c: positive when the way from a through b to c
// turns left.
double turn(const double* a, const double* b, const double* c) {
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// Where corner i of a face lies in its fan: the first triangle holds corners 0, 1 and 2, and
// each one after it the next corner, last.
struct FanPlace {
    explicit FanPlace(uint32_t i) : triangle(i < 2 ? 0 : i - 2), k(i < 2 ? (int)i : 2) {}
    uint32_t triangle;
    int k;
};

bool same(const double* a, const double* b) {
    return a[0] == b[0] && a[1] == b[1];
}

// Places the corners in the plane of the polygon's Newell normal, seen from the side it points
// to, so that the polygon turns left: the two coordinates other than the normal's largest, the
// second mirrored when that component is negative, each taken from corner 0's. False when the
// normal is zero or not finite.
bool project(PolygonWork& work, uint32_t count) {
    const float* origin = work.positions[0];
    double normal[3] = {0.0, 0.0, 0.0};
    for (uint32_t i = 0; i < count; i++) {
        const float* p = work.positions[i];
        const float* q = work.positions[i + 1 == count ? 0 : i + 1];
        double a[3], b[3];
        for (int k = 0; k < 3; k++) {
            a[k] = (double)p[k] - origin[k];
            b[k] = (double)q[k] - origin[k];
        }
        normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
        normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
        normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    int axis = fabs(normal[0]) >= fabs(normal[1]) && fabs(normal[0]) >= fabs(normal[2]) ? 0
               : fabs(normal[1]) >= fabs(normal[2])                                     ? 1
                                                                                        : 2;
    if (!(fabs(normal[axis]) > 0.0) || !isfinite(normal[axis]))
        return false;
    int u = (axis + 1) % 3, v = (axis + 2) % 3;
    double mirror = normal[axis] > 0.0 ? 1.0 : -1.0;
    work.points.resize(2 * (size_t)count);
    for (uint32_t i = 0; i < count; i++) {
        const float* p = work.positions[i];
        work.points[2 * i] = (double)p[u] - origin[u];
        work.points[2 * i + 1] = mirror * ((double)p[v] - origin[v]);
    }
    return true;
}

// Whether the polygon, turning left, is convex: no triangle of the fan about corner 0 turns
// right, and, repeated corners passed over, no corner turns right or back the way it came.
bool isConvex(PolygonWork& work, uint32_t count) {
    for (uint32_t i = 1; i + 1 < count; i++)
        if (turn(point(work, 0), point(work, i), point(work, i + 1)) < 0.0)
            return false;
    // The corners that differ from the one before them, and from the first for the last ones.
    std::vector<uint32_t>& distinct = work.prev;
    distinct.clear();
    for (uint32_t i = 0; i < count; i++)
        if (distinct.empty() || !same(point(work, i), point(work, distinct.back())))
            distinct.push_back(i);
    while (distinct.size() > 1 && same(point(work, distinct.back()), point(work, 0)))
        distinct.pop_back();
    size_t n = distinct.size();
    for (size_t j = 0; j < n; j++) {
        const double* a = point(work, distinct[(j + n - 1) % n]);
        const double* b = point(work, distinct[j]);
        const double* c = point(work, distinct[(j + 1) % n]);
        double t = turn(a, b, c);
        double onward = (b[0] - a[0]) * (c[0] - b[0]) + (b[1] - a[1]) * (c[1] - b[1]);
        if (t < 0.0 || (t == 0.0 && onward < 0.0))
            return false;
    }
    return true;
}

// Whether corner b of the ring is an ear: see earClip.
bool isEar(const PolygonWork& work, uint32_t b) {
    uint32_t a = work.prev[b], c = work.next[b];
    const double *pa = point(work, a), *pb = point(work, b), *pc = point(work, c);
    double t = turn(pa, pb, pc);
    if (t <= 0.0)
        return t == 0.0;
    for (uint32_t p = work.next[c]; p != a; p = work.next[p]) {
        const double* q = point(work, p);
        if (same(q, pa) || same(q, pb) || same(q, pc))
            continue;
        // A corner that turns left lies in the triangle only where one that does not lies too.
        if (turn(point(work, work.prev[p]), q, point(work, work.next[p])) > 0.0)
            continue;
        if (turn(pa, pb, q) >= 0.0 && turn(pb, pc, q) >= 0.0 && turn(pc, pa, q) >= 0.0)
            return false;
    }
    return true;
}

// Marks the ears of the ring from corner on, remaining corners in all; false when there is none.
bool findEars(PolygonWork& work, uint32_t corner, uint32_t remaining) {
    bool any = false;
    for (uint32_t i = 0; i < remaining; i++, corner = work.next[corner]) {
        work.ears[corner] = isEar(work, corner);
        any |= work.ears[corner] != 0;
    }
    return any;
}

// Cuts ears off the ring of count corners until three are left, the last triangle. Only an ear's
// two neighbours can change when it goes; the corners are looked at all over again where a whole
// round of the ring finds no ear, kFullLooks times at most, which bounds the time by count^2.
bool clipEars(PolygonWork& work, uint32_t count) {
    work.prev.resize(count);
    work.next.resize(count);
    work.ears.assign(count, 0);
    for (uint32_t i = 0; i < count; i++) {
        work.prev[i] = i == 0 ? count - 1 : i - 1;
        work.next[i] = i + 1 == count ? 0 : i + 1;
    }
    work.triangles.clear();
    uint32_t corner = 0, remaining = count, passed = 0;
    int looks = 1;
    if (!findEars(work, corner, remaining))
        return false;
    while (remaining > 3) {
        if (!work.ears[corner]) {
            corner = work.next[corner];
            if (++passed < remaining)
                continue;
            if (looks++ == kFullLooks || !findEars(work, corner, remaining))
                return false;
            passed = 0;
            continue;
        }
        uint32_t a = work.prev[corner], c = work.next[corner];
        work.triangles.insert(work.triangles.end(), {a, corner, c});
        work.next[a] = c;
        work.prev[c] = a;
        remaining--;
        work.ears[a] = isEar(work, a);
        work.ears[c] = isEar(work, c);
        corner = c;
        passed = 0;
    }
    work.triangles.insert(work.triangles.end(), {work.prev[corner], corner, work.next[corner]});
    return true;
}

} // namespace

bool earClip(PolygonWork& work, uint32_t count) {
    if (!project(work, count) || isConvex(work, count))
        return false;
    return clipEars(work, count);
}

bool shapeFace(Model* model, uint32_t first, uint32_t count, uint32_t known, PolygonWork& work) {
    uint32_t corners = count + 2;
    if (corners > kEarClipCorners)
        return true;
    const Triangle* fan = model->triangles + first;
    for (uint32_t i = 0; i < count; i++)
        for (int k = 0; k < 3; k++)
            if (fan[i].vindex[k] >= known)
                return false;
    work.positions.resize(corners);
    for (uint32_t i = 0; i < corners; i++) {
        FanPlace place(i);
        work.positions[i] = model->vertices + 3 * (size_t)fan[place.triangle].vindex[place.k];
    }
    if (!earClip(work, corners))
        return true;
    work.cut.resize(count);
    for (uint32_t j = 0; j < count; j++)
        for (int m = 0; m < 3; m++) {
            FanPlace place(work.triangles[3 * j + m]);
            const Triangle& from = fan[place.triangle];
            work.cut[j].vindex[m] = from.vindex[place.k];
            work.cut[j].tindex[m] = from.tindex[place.k];
            work.cut[j].nindex[m] = from.nindex[place.k];
        }
    memcpy(model->triangles + first, work.cut.data(), count * sizeof(Triangle));
    return true;
}

} // namespace vak
