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
    return &work.points[3 * (size_t)corner];
}

// Twice the signed area of the triangle a, b, c seen along the polygon's normal, times the
// normal's length: positive when the way from a through b to c turns left.
double turn(const PolygonWork& work, const double* a, const double* b, const double* c) {
    double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double* n = work.normal;
    return n[0] * (u[1] * v[2] - u[2] * v[1]) + n[1] * (u[2] * v[0] - u[0] * v[2]) +
           n[2] * (u[0] * v[1] - u[1] * v[0]);
}

// Where corner i of a face lies in its fan: the first triangle holds corners 0, 1 and 2, and
// each one after it the next corner, last.
struct FanPlace {
    explicit FanPlace(uint32_t i) : triangle(i < 2 ? 0 : i - 2), k(i < 2 ? (int)i : 2) {}
    uint32_t triangle;
    int k;
};

// Sets corner m of to to corner k of from: its vertex, texture coordinate and normal.
void cornerTo(Triangle* to, int m, const Triangle& from, int k) {
    to->vindex[m] = from.vindex[k];
    to->tindex[m] = from.tindex[k];
    to->nindex[m] = from.nindex[k];
}

bool same(const double* a, const double* b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Takes the corners, each from corner 0, and the polygon's Newell normal, along which every turn
// is seen; false when the normal is zero or not finite.
bool takeCorners(PolygonWork& work, uint32_t count) {
    const float* origin = work.positions[0];
    work.points.resize(3 * (size_t)count);
    for (uint32_t i = 0; i < count; i++)
        for (int k = 0; k < 3; k++)
            work.points[3 * i + k] = (double)work.positions[i][k] - origin[k];
    double* n = work.normal;
    n[0] = n[1] = n[2] = 0.0;
    for (uint32_t i = 0; i < count; i++) {
        const double* a = point(work, i);
        const double* b = point(work, i + 1 == count ? 0 : i + 1);
        n[0] += (a[1] - b[1]) * (a[2] + b[2]);
        n[1] += (a[2] - b[2]) * (a[0] + b[0]);
        n[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    double length = fabs(n[0]) + fabs(n[1]) + fabs(n[2]);
    return length > 0.0 && isfinite(length);
}

// How a quad, the common face, is to be cut, from the triangles on either side of each diagonal:
// where both of the fan's diagonal turn left it is convex, or simple with its one corner that
// turns right at 0 or 2, and the fan stands; where only the other diagonal's do, that corner is
// 1 or 3, and the quad is cut along the diagonal from corner 1; where neither pair does, it
// crosses itself and keeps the fan. Turns are seen along its Newell normal, the cross product of
// its diagonals. A zero turn (collinear or repeated corners) leaves it to the general way.
enum class QuadShape { Fan, CutFrom1, General };

QuadShape quadShape(const float* const corners[4]) {
    // The corners from corner 0: u, v and w for 1, 2 and 3.
    double u[3], v[3], w[3];
    for (int k = 0; k < 3; k++) {
        double o = corners[0][k];
        u[k] = corners[1][k] - o;
        v[k] = corners[2][k] - o;
        w[k] = corners[3][k] - o;
    }
    double d[3] = {w[0] - u[0], w[1] - u[1], w[2] - u[2]};
    double n[3] = {v[1] * d[2] - v[2] * d[1], v[2] * d[0] - v[0] * d[2], v[0] * d[1] - v[1] * d[0]};
    auto along = [&](const double* a, const double* b) {
        return n[0] * (a[1] * b[2] - a[2] * b[1]) + n[1] * (a[2] * b[0] - a[0] * b[2]) +
               n[2] * (a[0] * b[1] - a[1] * b[0]);
    };
    // Twice the areas of the triangles 0 1 2, 0 2 3 and 1 3 0, along the normal; those of 1 2 3
    // and 1 3 0 sum to those of the other two.
    double t012 = along(u, v), t023 = along(v, w), t130 = along(u, w);
    double t123 = t012 + t023 - t130;
    double length = fabs(n[0]) + fabs(n[1]) + fabs(n[2]);
    if (!(length > 0.0) || !isfinite(length))
        return QuadShape::Fan;
    // Decided without branches: which way a random quad goes cannot be guessed.
    bool fanInside = (t012 > 0.0) & (t023 > 0.0);
    bool otherInside = (t123 > 0.0) & (t130 > 0.0);
    bool flat = (t012 == 0.0) | (t023 == 0.0) | (t123 == 0.0) | (t130 == 0.0);
    static const QuadShape kShapes[2][2] = {{QuadShape::Fan, QuadShape::CutFrom1},
                                            {QuadShape::General, QuadShape::General}};
    return fanInside ? QuadShape::Fan : kShapes[flat][otherInside];
}

// Whether the polygon, turning left, is convex: no triangle of the fan about corner 0 turns
// right, and, repeated corners passed over, no corner turns right or back the way it came.
bool isConvex(PolygonWork& work, uint32_t count) {
    for (uint32_t i = 1; i + 1 < count; i++)
        if (turn(work, point(work, 0), point(work, i), point(work, i + 1)) < 0.0)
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
        double t = turn(work, a, b, c);
        double onward = (b[0] - a[0]) * (c[0] - b[0]) + (b[1] - a[1]) * (c[1] - b[1]) +
                        (b[2] - a[2]) * (c[2] - b[2]);
        if (t < 0.0 || (t == 0.0 && onward < 0.0))
            return false;
    }
    return true;
}

// Whether corner b of the ring is an ear: see earClip.
bool isEar(const PolygonWork& work, uint32_t b) {
    uint32_t a = work.prev[b], c = work.next[b];
    const double *pa = point(work, a), *pb = point(work, b), *pc = point(work, c);
    double t = turn(work, pa, pb, pc);
    if (t <= 0.0)
        return t == 0.0;
    for (uint32_t p = work.next[c]; p != a; p = work.next[p]) {
        // A corner that turns left lies in the triangle only where one that does not lies too.
        if (!work.reflex[p])
            continue;
        const double* q = point(work, p);
        if (turn(work, pa, pb, q) >= 0.0 && turn(work, pb, pc, q) >= 0.0 &&
            turn(work, pc, pa, q) >= 0.0 && !same(q, pa) && !same(q, pb) && !same(q, pc))
            return false;
    }
    return true;
}

// Notes whether corner b of the ring does not turn left.
void noteReflex(PolygonWork& work, uint32_t b) {
    work.reflex[b] =
        turn(work, point(work, work.prev[b]), point(work, b), point(work, work.next[b])) <= 0.0;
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
    work.reflex.resize(count);
    for (uint32_t i = 0; i < count; i++) {
        work.prev[i] = i == 0 ? count - 1 : i - 1;
        work.next[i] = i + 1 == count ? 0 : i + 1;
    }
    for (uint32_t i = 0; i < count; i++)
        noteReflex(work, i);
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
        noteReflex(work, a);
        noteReflex(work, c);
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
    if (!takeCorners(work, count))
        return false;
    QuadShape quad = count == 4 ? quadShape(work.positions.data()) : QuadShape::General;
    if (quad == QuadShape::CutFrom1) {
        work.triangles = {1, 2, 3, 1, 3, 0};
        return true;
    }
    if (quad == QuadShape::Fan || isConvex(work, count))
        return false;
    return clipEars(work, count);
}

bool shapeFace(Model* model, uint32_t first, uint32_t count, uint32_t known, PolygonWork& work) {
    uint32_t corners = count + 2;
    if (corners > kEarClipCorners)
        return true;
    const Triangle* fan = model->triangles + first;
    if (count == 2) {
        uint32_t v[4] = {fan[0].vindex[0], fan[0].vindex[1], fan[0].vindex[2], fan[1].vindex[2]};
        if ((v[0] >= known) | (v[1] >= known) | (v[2] >= known) | (v[3] >= known))
            return false;
        const float* quad[4];
        for (int i = 0; i < 4; i++)
            quad[i] = model->vertices + 3 * (size_t)v[i];
        QuadShape shape = quadShape(quad);
        if (shape == QuadShape::Fan)
            return true;
        if (shape == QuadShape::CutFrom1) {
            Triangle* pair = model->triangles + first;
            Triangle t012 = pair[0], t023 = pair[1];
            cornerTo(&pair[0], 0, t012, 1);
            cornerTo(&pair[0], 1, t012, 2);
            cornerTo(&pair[0], 2, t023, 2);
            cornerTo(&pair[1], 0, t012, 1);
            cornerTo(&pair[1], 1, t023, 2);
            cornerTo(&pair[1], 2, t012, 0);
            return true;
        }
    }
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
            cornerTo(&work.cut[j], m, fan[place.triangle], place.k);
        }
    memcpy(model->triangles + first, work.cut.data(), count * sizeof(Triangle));
    return true;
}

void FaceShaper::add(uint32_t first, uint32_t end) {
    uint32_t count = end - first;
    if (count < 2 || count + 2 > kEarClipCorners)
        return;
    if (count == 2 && (quads_.empty() || first >= quadBase_)) {
        takeQuad(first);
        return;
    }
    // Set in place: a Face built first and copied in would be read back whole right after its
    // two halves were stored, which waits for the stores.
    Face& face = faces_.emplace_back();
    face.first = first;
    face.count = count;
}

void FaceShaper::takeQuad(uint32_t first) {
    if (quads_.empty())
        quadBase_ = first;
    uint32_t bit = first - quadBase_;
    if (bit / 64 >= quads_.size())
        quads_.resize(bit / 64 + 1);
    quads_[bit / 64] |= 1ull << (bit % 64);
}

void FaceShaper::prepare() {
    work_.positions.reserve(kEarClipCorners);
    work_.points.reserve(3 * kEarClipCorners);
    for (std::vector<uint32_t>* ring : {&work_.prev, &work_.next})
        ring->reserve(kEarClipCorners);
    work_.ears.reserve(kEarClipCorners);
    work_.reflex.reserve(kEarClipCorners);
    work_.triangles.reserve(3 * kEarClipCorners);
    work_.cut.reserve(kEarClipCorners);
}

namespace {

// Asks for the vertices of the face whose fan is the count triangles from first, those below
// known, to be fetched into the cache. Always inlined: as a function of its own it reads memory
// and changes none, so the compiler may find its calls of no effect and drop them.
__attribute__((always_inline)) inline void fetchVertices(const Model* model, uint32_t first,
                                                         uint32_t count, uint32_t known) {
    const Triangle* fan = model->triangles + first;
    for (uint32_t i = 0; i < count; i++)
        for (int k = i == 0 ? 0 : 2; k < 3; k++)
            if (fan[i].vindex[k] < known) {
                // Both cache lines of a vertex that straddles two.
                const float* vertex = model->vertices + 3 * (size_t)fan[i].vindex[k];
                __builtin_prefetch(vertex);
                if (((uintptr_t)vertex & 63) > 64 - 3 * sizeof(float))
                    __builtin_prefetch(vertex + 2);
            }
}

// The set bits of words, one after another.
class SetBits {
  public:
    explicit SetBits(const std::vector<uint64_t>& words)
        : words_(words), left_(words.empty() ? 0 : words[0]) {}
    // The next set bit's number into *bit; false after the last.
    bool next(uint32_t* bit) {
        while (left_ == 0) {
            if (++word_ >= words_.size())
                return false;
            left_ = words_[word_];
        }
        *bit = (uint32_t)(word_ * 64 + (size_t)__builtin_ctzll(left_));
        left_ &= left_ - 1;
        return true;
    }

  private:
    const std::vector<uint64_t>& words_;
    size_t word_ = 0;
    uint64_t left_;
};

} // namespace

// Shapes the quads taken, the vertices of each fetched kAhead quads before.
void FaceShaper::shapeQuads(Model* model, uint32_t known) {
    SetBits ahead(quads_), at(quads_);
    uint32_t bit;
    for (uint32_t i = 0; i < kAhead && ahead.next(&bit); i++)
        fetchVertices(model, quadBase_ + bit, 2, known);
    while (at.next(&bit)) {
        uint32_t coming;
        if (ahead.next(&coming))
            fetchVertices(model, quadBase_ + coming, 2, known);
        shapeFace(model, quadBase_ + bit, 2, known, work_);
    }
    quads_.clear();
}

void FaceShaper::finish(Model* model, uint32_t known) {
    shapeQuads(model, known);
    for (size_t f = 0; f < faces_.size(); f++) {
        if (f + kAhead < faces_.size())
            fetchVertices(model, faces_[f + kAhead].first, faces_[f + kAhead].count, known);
        shapeFace(model, faces_[f].first, faces_[f].count, known, work_);
    }
    faces_.clear();
}

} // namespace vak
