// Vertex welding: vectors that agree within a tolerance along every axis become one, the first of
// them in input order standing for the rest. A spatial hash finds the candidates, so the work
// grows with the number of vectors rather than with its square, while every result is the one
// that comparing each vector with all those collected before it, in order, would give.
#include "internal.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Cells are this many tolerances wide along each axis. A vector near a cell face searches the
// neighbour across it as well: wider cells mean fewer such vectors, narrower ones fewer
// collected vectors per cell.
constexpr double kCellWidth = 8;

// How close to a face, as a fraction of the cell, a vector must lie for the neighbour across it
// to hold candidates. Rounding is monotonic and the tolerance is a float, so a difference of at
// least the tolerance never rounds below it: nearly equal vectors differ by less than the
// tolerance, less than 1 / kCellWidth of a cell. The extra 2^-20 covers the rounding of the
// cell positions, at most 2^-26 of a cell each while they stay below kFar.
constexpr double kReach = 1 / kCellWidth + 0x1p-20;

static_assert(kCellWidth > 2, "a coordinate lies near at most one face of its cell");

// From 2^28 cells away from the origin a coordinate's neighbouring floats, at least 2^-25 of it
// away, lie many tolerances off, so only an equal coordinate is within the tolerance. Such a
// coordinate gets a cell of its own, numbered from kFarCell by its bits and searched alone,
// which also keeps the cell numbers of huge coordinates and tiny tolerances within 64 bits.
constexpr double kFar = 0x1p28;
constexpr int64_t kFarCell = int64_t(1) << 40;

// Vectors are planned this many ahead of their turn, their buckets fetched into the cache, and
// the first collected vectors of those half as far ahead: vectors arrive in no particular order,
// so nearly every bucket is a cache miss, and looking ahead overlaps them.
constexpr uint32_t kAhead = 16;

// A collected vector and its number.
struct Slot {
    float v[3];
    uint32_t number;
};

// The collected vectors whose own cell hashes to a bucket, in collection order: slots start to
// start + used. Room is reserved up front for every input vector whose cell hashes there, so a
// bucket's vectors lie side by side however many there are.
struct Bucket {
    uint32_t start;
    uint32_t used;
};

// The cells along one axis that can hold vectors within the tolerance of a coordinate: its own
// and, when it lies near a face, the one across (count 2).
struct AxisCells {
    int64_t cell[2];
    int count;
};

// The buckets of every cell that can hold vectors nearly equal to one vector, its own cell's
// first. count 0 stands for a vector that nothing can be nearly equal to.
struct Search {
    uint32_t buckets[8];
    int count;
};

// The collected vectors by hashed cell. Cells that share a bucket only add candidates: every
// candidate is tested with vakNearlyEqual.
struct Table {
    Slot* slots = nullptr;     // owned
    Bucket* buckets = nullptr; // owned
    int shift;                 // 64 minus the number of bits of a bucket index
    uint32_t count;
    double width; // of a cell

    Table() = default;
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    ~Table() {
        free(slots);
        free(buckets);
    }
};

AxisCells axisCells(float x, double width) {
    double position = x / width;
    if (!(fabs(position) < kFar)) {
        uint32_t bits;
        memcpy(&bits, &x, sizeof bits);
        return {{kFarCell + bits}, 1};
    }
    double lower = floor(position);
    double offset = position - lower;
    int64_t cell = (int64_t)lower;
    if (offset < kReach)
        return {{cell, cell - 1}, 2};
    if (offset > 1 - kReach)
        return {{cell, cell + 1}, 2};
    return {{cell}, 1};
}

// The bucket of a cell: the high bits of a multiplicative hash of its three numbers.
uint32_t bucketOf(const Table& table, int64_t x, int64_t y, int64_t z) {
    uint64_t hash = (uint64_t)x * 0x9e3779b97f4a7c15u ^ (uint64_t)y * 0xc2b2ae3d27d4eb4fu ^
                    (uint64_t)z * 0x165667b19e3779f9u;
    return (uint32_t)(hash >> table.shift);
}

bool isFinite(const float* v) {
    return isfinite(v[0]) && isfinite(v[1]) && isfinite(v[2]);
}

// The buckets to search for v. A NaN or infinite coordinate makes every difference NaN or
// infinite: such a vector matches nothing and nothing matches it, so it stays out of the table,
// where a run of identical NaNs would crowd one cell.
Search plan(const Table& table, const float* v) {
    Search search = {{0}, 0};
    if (!isFinite(v))
        return search;
    AxisCells x = axisCells(v[0], table.width), y = axisCells(v[1], table.width),
              z = axisCells(v[2], table.width);
    for (int a = 0; a < x.count; a++)
        for (int b = 0; b < y.count; b++)
            for (int c = 0; c < z.count; c++)
                search.buckets[search.count++] = bucketOf(table, x.cell[a], y.cell[b], z.cell[c]);
    return search;
}

// Room for the count vectors, each in the bucket of its own cell. home receives the bucket of
// each vector first, so that the counting loop is small enough for many of its cache misses to
// be under way at once; bucket numbers stay below 2^31, clear of the mark UINT32_MAX for a
// vector kept out.
void openTable(Table& table, const float* vectors, uint32_t count, float epsilon, uint32_t* home) {
    int bits = 1;
    while (bits < 31 && (uint64_t(1) << bits) < count)
        bits++;
    uint64_t numbuckets = uint64_t(1) << bits;
    table.slots = (Slot*)vakAlloc(count, sizeof(Slot));
    table.buckets = (Bucket*)vakAlloc(numbuckets, sizeof(Bucket));
    table.shift = 64 - bits;
    table.count = 0;
    table.width = kCellWidth * epsilon;
    for (uint64_t i = 1; i <= count; i++) {
        Search search = plan(table, &vectors[3 * i]);
        home[i] = search.count ? search.buckets[0] : UINT32_MAX;
    }
    for (uint64_t i = 1; i <= count; i++)
        if (home[i] != UINT32_MAX)
            table.buckets[home[i]].used++;
    uint32_t start = 0;
    for (uint64_t b = 0; b < numbuckets; b++) {
        table.buckets[b].start = start;
        start += table.buckets[b].used;
        table.buckets[b].used = 0;
    }
}

// Fetches the buckets of search into the cache.
void prefetchBuckets(const Table& table, const Search& search) {
    for (int k = 0; k < search.count; k++)
        __builtin_prefetch(&table.buckets[search.buckets[k]]);
}

// Fetches the first candidate of each bucket of search into the cache.
void prefetchCandidates(const Table& table, const Search& search) {
    for (int k = 0; k < search.count; k++)
        __builtin_prefetch(&table.slots[table.buckets[search.buckets[k]].start]);
}

// The lowest-numbered collected vector nearly equal to v, or 0. Each bucket is searched in
// collection order, up to the first match or the best found so far in another one.
uint32_t findMatch(const Table& table, const float* v, const Search& search, float epsilon) {
    uint64_t best = UINT64_MAX;
    for (int k = 0; k < search.count; k++) {
        const Bucket& bucket = table.buckets[search.buckets[k]];
        const Slot* slots = &table.slots[bucket.start];
        for (uint32_t s = 0; s < bucket.used && slots[s].number < best; s++) {
            if (vakNearlyEqual(v, slots[s].v, epsilon)) {
                best = slots[s].number;
                break;
            }
        }
    }
    return best == UINT64_MAX ? 0 : (uint32_t)best;
}

// Collects v as the next vector, in the bucket of its own cell, and returns its number.
uint32_t collect(Table& table, const float* v, const Search& search) {
    uint32_t number = ++table.count;
    if (search.count) {
        Bucket& bucket = table.buckets[search.buckets[0]];
        Slot& slot = table.slots[bucket.start + bucket.used++];
        memcpy(slot.v, v, sizeof slot.v);
        slot.number = number;
    }
    return number;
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
    Table table;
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
        uint32_t match = findMatch(table, v, search, epsilon);
        remap[i] = match ? match : collect(table, v, search);
        if (i + kAhead <= count) {
            ahead[i % kAhead] = plan(table, &vectors[3 * (i + kAhead)]);
            prefetchBuckets(table, ahead[i % kAhead]);
        }
    }
    *distinct = table.count;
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

bool vakNearlyEqual(const float* u, const float* v, float epsilon) {
    for (int k = 0; k < 3; k++) {
        float difference = u[k] - v[k];
        if (!(vakAbs(difference) < epsilon))
            return false;
    }
    return true;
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
