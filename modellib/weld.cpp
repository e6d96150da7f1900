// Vertex welding: vectors that agree within a tolerance along every axis become one, the first of
// them in input order standing for the rest. A spatial hash finds the candidates, so the work
// grows with the number of vectors rather than with its square, while every result is the one
// that comparing each vector with all those collected before it, in order, would give.
//
// The hash cannot be attacked: each weld draws its own key, which picks the hash function out of
// a universal family, so no placement of vectors chosen beforehand crowds one bucket with many
// cells but by chance. Should a bucket still collect more vectors than cells ever hold, the weld
// starts again under a new key. Results never depend on the key, only the time does.
#include "internal.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

thread_local VakWeldProbe vakWeldProbe;

namespace {

// Cells are this many tolerances wide along each axis. A vector near a cell face searches the
// neighbour across it as well: wider cells mean fewer such vectors, narrower ones fewer
// collected vectors per cell.
constexpr double kCellWidth = 8;

// How close to a face, as a fraction of the cell, a vector must lie for the neighbour across it
// to hold candidates. Rounding is monotonic and the tolerance is a float, so a difference of at
// least the tolerance never rounds below it: nearly equal vectors differ by less than the
// tolerance, less than 1 / kCellWidth of a cell. The extra 2^-20 covers the rounding of the
// cell positions, a product by the rounded reciprocal of the width: below 2^-23 of a cell each
// while they stay below kFar.
constexpr double kReach = 1 / kCellWidth + 0x1p-20;

static_assert(kCellWidth > 2, "a coordinate lies near at most one face of its cell");

// From 2^28 cells away from the origin a coordinate's neighbouring floats, at least 2^-25 of it
// away, lie many tolerances off, so only an equal coordinate is within the tolerance. Such a
// coordinate gets a cell of its own, numbered from kFarCell by its bits and searched alone.
// Nearer cells are numbered from kNearCell, so every cell number along an axis is below 2^33.
constexpr double kFar = 0x1p28;
constexpr uint64_t kNearCell = uint64_t(1) << 29;
constexpr uint64_t kFarCell = uint64_t(1) << 30;

// Collected vectors pairwise differ by the tolerance along some axis, so one cell holds at most
// (kCellWidth + 1)^3 = 729 of them. A bucket that collects kCrowded is crowded with cells that
// share it, which a fresh key undoes. The last attempt goes on however crowded its buckets are.
constexpr uint32_t kCrowded = 2048;
constexpr int kAttempts = 4;

// Vectors are planned this many ahead of their turn, their buckets fetched into the cache, and
// the first collected vectors of those half as far ahead: vectors arrive in no particular order,
// so nearly every bucket is a cache miss, and looking ahead overlaps them.
constexpr uint32_t kAhead = 16;

// A collected vector and its number; number 0 marks a free slot.
struct Slot {
    float v[3];
    uint32_t number;
};

// The cell of a coordinate along one axis, and the side of the face it lies near enough for the
// neighbour across it to hold candidates: -1, +1, or 0 for neither.
struct AxisCell {
    uint64_t cell;
    int side;
};

// The buckets of every cell that can hold vectors nearly equal to one vector, its own cell's
// first. count 0 stands for a vector that nothing can be nearly equal to.
struct Search {
    uint32_t buckets[8];
    int count;
};

// The collected vectors by hashed cell. Cells that share a bucket only add candidates: every
// candidate is tested with nearlyEqual. Bucket b's slots are starts[b] to starts[b + 1] - 1,
// taken in collection order, the free ones last. Room is reserved up front for every input
// vector whose cell hashes there, so a bucket's vectors lie side by side however many there are,
// and the free slots mark where they end: a bucket costs four bytes.
struct Table {
    Slot* slots = nullptr;      // owned
    uint32_t* starts = nullptr; // owned
    VakWeldKey key;
    int shift;    // 64 minus the number of bits of a bucket index
    double scale; // the reciprocal of a cell's width
    uint32_t count;
    uint32_t crowded; // the most vectors a bucket may collect in this attempt
    uint64_t steps = 0;

    Table() = default;
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    ~Table() {
        free(slots);
        free(starts);
        vakWeldProbe.steps += steps;
    }
};

bool nearlyEqual(const float* u, const float* v, float epsilon) {
    for (int k = 0; k < 3; k++) {
        float difference = u[k] - v[k];
        if (!(fabsf(difference) < epsilon))
            return false;
    }
    return true;
}

// Buckets enough for every other vector to have a cell of its own, from 2 to 2^31.
int bucketBits(uint32_t count) {
    int bits = 1;
    while (bits < 31 && (uint64_t(1) << (bits + 1)) < count)
        bits++;
    return bits;
}

AxisCell axisCell(float x, double scale) {
    double position = x * scale;
    if (!(fabs(position) < kFar)) {
        uint32_t bits;
        memcpy(&bits, &x, sizeof bits);
        return {kFarCell + bits, 0};
    }
    double lower = floor(position);
    double offset = position - lower;
    uint64_t cell = kNearCell + (uint64_t)(int64_t)lower;
    return {cell, offset < kReach ? -1 : offset > 1 - kReach ? 1 : 0};
}

bool isFinite(const float* v) {
    return isfinite(v[0]) && isfinite(v[1]) && isfinite(v[2]);
}

// The buckets to search for v. The hash of a cell is a[0] x + a[1] y + a[2] z + b modulo 2^64,
// its high bits the bucket: with a random key that is a universal family for cell numbers below
// 2^33, and the neighbour across a face is one addition away. A NaN or infinite coordinate makes
// every difference NaN or infinite: such a vector matches nothing and nothing matches it, so it
// stays out of the table, where a run of identical NaNs would crowd one cell. Without neighbours
// the search holds the vector's own cell only, all the counting pass needs.
template <bool kNeighbours>
Search plan(const VakWeldKey& key, int shift, double scale, const float* v) {
    Search search = {{0}, 0};
    if (!isFinite(v))
        return search;
    uint64_t hashes[8] = {key.b};
    int count = 1;
    uint64_t steps[3];
    int numsteps = 0;
    for (int k = 0; k < 3; k++) {
        AxisCell axis = axisCell(v[k], scale);
        hashes[0] += key.a[k] * axis.cell;
        if (kNeighbours && axis.side)
            steps[numsteps++] = axis.side > 0 ? key.a[k] : 0 - key.a[k];
    }
    for (int s = 0; s < numsteps; s++, count *= 2)
        for (int c = 0; c < count; c++)
            hashes[count + c] = hashes[c] + steps[s];
    for (int c = 0; c < count; c++)
        search.buckets[c] = (uint32_t)(hashes[c] >> shift);
    search.count = count;
    return search;
}

template <bool kNeighbours = true> Search plan(const Table& table, const float* v) {
    return plan<kNeighbours>(table.key, table.shift, table.scale, v);
}

// Room for the count vectors, each in the bucket of its own cell. home receives the bucket of
// each vector first, so that the counting loop is small enough for many of its cache misses to
// be under way at once; bucket numbers stay below 2^31, clear of the mark UINT32_MAX for a
// vector kept out.
void openTable(Table& table, const float* vectors, uint32_t count, float epsilon, uint32_t* home) {
    int bits = bucketBits(count);
    uint64_t numbuckets = uint64_t(1) << bits;
    table.slots = (Slot*)vakAlloc(count, sizeof(Slot));
    table.starts = (uint32_t*)vakAlloc(numbuckets + 1, sizeof(uint32_t));
    table.shift = 64 - bits;
    table.scale = 1 / (kCellWidth * epsilon);
    table.count = 0;
    table.steps = 0;
    for (uint64_t i = 1; i <= count; i++) {
        Search search = plan<false>(table, &vectors[3 * i]);
        home[i] = search.count ? search.buckets[0] : UINT32_MAX;
    }
    for (uint64_t i = 1; i <= count; i++)
        if (home[i] != UINT32_MAX)
            table.starts[home[i] + 1]++;
    for (uint64_t b = 1; b <= numbuckets; b++)
        table.starts[b] += table.starts[b - 1];
}

// Fetches the buckets of search into the cache.
void prefetchBuckets(const Table& table, const Search& search) {
    for (int k = 0; k < search.count; k++)
        __builtin_prefetch(&table.starts[search.buckets[k]]);
}

// Fetches the first candidate of each bucket of search into the cache.
void prefetchCandidates(const Table& table, const Search& search) {
    for (int k = 0; k < search.count; k++)
        __builtin_prefetch(&table.slots[table.starts[search.buckets[k]]]);
}

// The lowest-numbered collected vector nearly equal to v, or 0. Each bucket is searched in
// collection order, up to the first match, the best found so far in another one, or its first
// free slot. The vector's own bucket goes first: when it holds no match, *freeSlot receives its
// first free slot, where the vector would be collected.
uint32_t findMatch(Table& table, const float* v, const Search& search, float epsilon,
                   uint32_t* freeSlot) {
    uint64_t best = UINT64_MAX;
    for (int k = 0; k < search.count; k++) {
        uint32_t b = search.buckets[k];
        uint32_t s = table.starts[b];
        for (; s < table.starts[b + 1]; s++) {
            const Slot& slot = table.slots[s];
            if (slot.number == 0 || slot.number >= best)
                break;
            table.steps++;
            if (nearlyEqual(v, slot.v, epsilon)) {
                best = slot.number;
                break;
            }
        }
        if (k == 0)
            *freeSlot = s;
    }
    return best == UINT64_MAX ? 0 : (uint32_t)best;
}

// Collects v as the next vector, in freeSlot, the first free slot of the bucket of its own
// cell, and returns its number; 0 when that bucket is crowded.
uint32_t collect(Table& table, const float* v, const Search& search, uint32_t freeSlot) {
    if (search.count) {
        if (freeSlot - table.starts[search.buckets[0]] == table.crowded)
            return 0;
        Slot& slot = table.slots[freeSlot];
        memcpy(slot.v, v, sizeof slot.v);
        slot.number = table.count + 1;
    }
    return ++table.count;
}

// One attempt at the weld under key, as weld describes it: false when a bucket got crowded.
bool weldUnder(const VakWeldKey& key, uint32_t crowded, const float* vectors, uint32_t count,
               float epsilon, uint32_t* remap, uint32_t* distinct) {
    Table table;
    table.key = key;
    table.crowded = crowded;
    // remap serves as the table's scratch space until the search writes it.
    openTable(table, vectors, count, epsilon, remap);
    // ahead[i % kAhead] holds the search of vector i until its turn.
    Search ahead[kAhead];
    for (uint64_t i = 1; i <= count && i <= kAhead; i++) {
        ahead[i % kAhead] = plan(table, &vectors[3 * i]);
        prefetchBuckets(table, ahead[i % kAhead]);
    }
    for (uint64_t i = 1; i <= count; i++) {
        if (i + kAhead / 2 <= count)
            prefetchCandidates(table, ahead[(i + kAhead / 2) % kAhead]);
        const float* v = &vectors[3 * i];
        const Search& search = ahead[i % kAhead];
        uint32_t freeSlot = 0;
        uint32_t match = findMatch(table, v, search, epsilon, &freeSlot);
        remap[i] = match ? match : collect(table, v, search, freeSlot);
        if (!remap[i])
            return false;
        if (i + kAhead <= count) {
            ahead[i % kAhead] = plan(table, &vectors[3 * (i + kAhead)]);
            prefetchBuckets(table, ahead[i % kAhead]);
        }
    }
    *distinct = table.count;
    return true;
}

// SplitMix64: each call steps state and returns a well-mixed 64-bit word.
uint64_t nextRandom(uint64_t& state) {
    uint64_t z = (state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

// A seed that differs from call to call: the clock, and where this call's stack and its input
// lie, which address space randomisation moves from run to run.
uint64_t freshSeed(const float* vectors) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t seed = (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
    seed ^= (uint64_t)(uintptr_t)vectors * 0x9e3779b97f4a7c15u;
    seed ^= (uint64_t)(uintptr_t)&now;
    return seed;
}

VakWeldKey randomKey(uint64_t& state) {
    VakWeldKey key;
    for (uint64_t& a : key.a)
        a = nextRandom(state);
    key.b = nextRandom(state);
    return key;
}

// The one weld behind both public operations. Numbers the distinct vectors among vectors 1 to
// count: remap[i] receives the number of the collected vector that stands for vector i, remap[0]
// stays 0, and *distinct receives how many were collected.
void weld(const float* vectors, uint32_t count, float epsilon, uint32_t* remap,
          uint32_t* distinct) {
    // Nothing is within a tolerance of 0 or less, nor of NaN: every vector stands for itself.
    if (!(epsilon > 0)) {
        for (uint64_t i = 1; i <= count; i++)
            remap[i] = (uint32_t)i;
        *distinct = count;
        return;
    }
    uint64_t state = freshSeed(vectors);
    for (int attempt = 0;; attempt++) {
        VakWeldKey key = randomKey(state);
        if (attempt == 0 && vakWeldProbe.pinned)
            key = vakWeldProbe.key;
        uint32_t crowded = attempt + 1 < kAttempts ? kCrowded : UINT32_MAX;
        vakWeldProbe.attempts++;
        if (weldUnder(key, crowded, vectors, count, epsilon, remap, distinct))
            return;
    }
}

// Copies the collected vectors to collected[1..]: collected vector j is the first input vector
// numbered j, and numbers first appear in increasing order.
void gather(const float* vectors, uint32_t count, const uint32_t* remap, float* collected) {
    uint32_t last = 0;
    for (uint64_t i = 1; i <= count; i++) {
        if (remap[i] > last) {
            last = remap[i];
            memcpy(&collected[3 * last], &vectors[3 * i], 3 * sizeof(float));
        }
    }
}

} // namespace

uint32_t vakWeldHome(const VakWeldKey& key, uint32_t count, float epsilon, const float* v) {
    Search search = plan<false>(key, 64 - bucketBits(count), 1 / (kCellWidth * epsilon), v);
    return search.count ? search.buckets[0] : UINT32_MAX;
}

bool vakNearlyEqual(const float* u, const float* v, float epsilon) {
    return nearlyEqual(u, v, epsilon);
}

float* vakUniqueVectors(float* vectors, uint32_t* numvectors, float epsilon) {
    uint32_t count = *numvectors;
    vak::Owned<float> collected;
    vak::Owned<uint32_t> remap;
    uint32_t distinct = 0;
    if (!vakRunOperation([&] {
            collected.reset(vakAllocVectors(count, 3));
            remap.reset((uint32_t*)vakAlloc((uint64_t)count + 1, sizeof(uint32_t)));
            weld(vectors, count, epsilon, remap.get(), &distinct);
        }))
        return NULL;
    gather(vectors, count, remap.get(), collected.get());
    // The interface hands each index back as a float, exact up to 16,777,216 distinct vectors.
    for (uint64_t i = 1; i <= count; i++)
        vectors[3 * i] = (float)remap.get()[i];
    *numvectors = distinct;
    return collected.release();
}

void vakMergeVertices(Model* model, float epsilon) {
    VAK_CHECK(model);
    uint32_t count = model->numvertices;
    // The indices travel as integers, not through vakUniqueVectors' floats, so any number of
    // distinct vertices keeps its exact numbering.
    vak::Owned<uint32_t> owned;
    vak::Owned<float> merged, colors;
    uint32_t distinct = 0;
    if (!vakRunOperation([&] {
            owned.reset((uint32_t*)vakAlloc((uint64_t)count + 1, sizeof(uint32_t)));
            weld(model->vertices, count, epsilon, owned.get(), &distinct);
            merged.reset(vakAllocVectors(distinct, 3));
            // The colours of a welded vertex are those of the vertex its cluster keeps.
            if (model->colors)
                colors.reset(vakAllocVectors(distinct, 3));
        }))
        return;
    const uint32_t* remap = owned.get();
    gather(model->vertices, count, remap, merged.get());
    if (colors) {
        gather(model->colors, count, remap, colors.get());
        free(model->colors);
        model->colors = colors.release();
    }
    // A corner naming no vertex (0, or past the vertex array) ends up naming 0, whose vector is
    // zero, rather than an element the array does not have.
    for (uint32_t t = 0; t < model->numtriangles; t++) {
        uint32_t* vindex = model->triangles[t].vindex;
        for (int k = 0; k < 3; k++)
            vindex[k] = vindex[k] <= count ? remap[vindex[k]] : 0;
    }
    free(model->vertices);
    model->vertices = merged.release();
    model->numvertices = distinct;
}
