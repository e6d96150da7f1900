// Vertex welding: vectors that agree within a tolerance along every axis become one, the first of
// them in input order standing for the rest. A spatial hash finds the candidates, so the work
// grows with the number of vectors rather than with its square, while every result is the one
// that comparing each vector with all those collected before it, in order, would give.
//
// The hash cannot be attacked: each weld draws its own key, which picks the hash function out of
// a universal family, so no placement of vectors chosen beforehand crowds many cells into one
// stretch of the table but by chance. Should the search for one cell still pass more entries or
// candidates than a cell ever holds, the weld starts again under a new key. Results never depend
// on the key, only the time does.
#include "internal.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

VakWeldProbe vakWeldProbe;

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
// (kCellWidth + 1)^3 = 729 of them, and probe runs at the table's load stay far shorter. A
// search that passes kCrowded entries or candidates for one cell meets cells crowded together by
// the key, which a fresh key undoes. The last attempt goes on however crowded its cells are.
constexpr uint32_t kCrowded = 2048;
constexpr int kAttempts = 4;

// Vectors are planned this many ahead of their turn, the table entries of their cells fetched
// into the cache, and the first collected vectors of those half as far ahead: vectors arrive in
// no particular order, so nearly every entry is a cache miss, and looking ahead overlaps them.
constexpr uint32_t kAhead = 16;

// The cell of a coordinate along one axis, and the side of the face it lies near enough for the
// neighbour across it to hold candidates: -1, +1, or 0 for neither.
struct AxisCell {
    uint64_t cell;
    int side;
};

// The hashes of every cell that can hold vectors nearly equal to one vector. Hash c is that of
// the vector's own cell stepped across the near face of each axis k whose bit is set in c, and
// cells has bit c set for each c that steps across near faces only: bit 0 stands for the own
// cell, and 0 for a vector that nothing can be nearly equal to. A fixed eight, so that no loop
// runs a count of times the branch predictor cannot guess.
struct Search {
    uint64_t hashes[8];
    uint32_t cells;
};

// The collected vectors by cell. Each cell that holds any has one entry, found by linear probing
// from the high bits of its hash and told apart from other cells' entries by the whole hash; the
// entry names the cell's first collected vector, and links[] chains the rest in collection
// order. Two cells of the same whole hash share a chain, which only adds candidates: every
// candidate is tested with nearlyEqual. Vectors are named by their input index throughout, which
// grows with the collection number.
struct Table {
    uint32_t* entries;  // 0 for none
    uint64_t* occupied; // a bit per entry, set with it: 64 times smaller, so mostly in the cache
    uint32_t* links;    // of a collected vector: the next one in its chain, 0 at the end
    const float* vectors;
    VakWeldKey key;
    int shift;        // 64 minus the number of bits of an entry index
    double scale;     // the reciprocal of a cell's width
    uint32_t crowded; // the most entries or candidates one cell's search may pass in this attempt
    uint64_t steps;
};

bool nearlyEqual(const float* u, const float* v, float epsilon) {
    for (int k = 0; k < 3; k++) {
        float difference = u[k] - v[k];
        if (!(fabsf(difference) < epsilon))
            return false;
    }
    return true;
}

// Entries for count cells with a fifth of them to spare, as the probe lengths want: 2 to 2^32.
int entryBits(uint32_t count) {
    int bits = 1;
    while (bits < 32 && (uint64_t(1) << bits) < (uint64_t)count + count / 4)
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

// The cells to search for v. The hash of a cell is a[0] x + a[1] y + a[2] z + b modulo 2^64:
// with a random key its high bits are a universal family for cell numbers below 2^33, and the
// neighbour across a face is one addition away. A NaN or infinite coordinate makes every
// difference NaN or infinite: such a vector matches nothing and nothing matches it, so it stays
// out of the table, where a run of identical NaNs would crowd one cell. Without neighbours the
// search holds the vector's own cell only.
template <bool kNeighbours>
inline __attribute__((always_inline)) Search plan(const VakWeldKey& key, double scale,
                                                  const float* v) {
    // The combinations c whose axes are all among those of the bits of sides.
    static const uint8_t kCombinations[8] = {0x01, 0x03, 0x05, 0x0f, 0x11, 0x33, 0x55, 0xff};
    Search search = {{key.b}, 0};
    if (!isFinite(v))
        return search;
    uint64_t steps[3];
    uint32_t sides = 0;
    for (int k = 0; k < 3; k++) {
        AxisCell axis = axisCell(v[k], scale);
        search.hashes[0] += key.a[k] * axis.cell;
        steps[k] = (uint64_t)(int64_t)axis.side * key.a[k];
        sides |= (uint32_t)(axis.side != 0) << k;
    }
    if (!kNeighbours) {
        search.cells = 1;
        return search;
    }
    for (int c = 1; c < 8; c++)
        search.hashes[c] = search.hashes[0] + (c & 1 ? steps[0] : 0) + (c & 2 ? steps[1] : 0) +
                           (c & 4 ? steps[2] : 0);
    search.cells = kCombinations[sides];
    return search;
}

template <bool kNeighbours = true> Search plan(const Table& table, const float* v) {
    return plan<kNeighbours>(table.key, table.scale, v);
}

uint64_t homeOf(const Table& table, uint64_t hash) {
    return hash >> table.shift;
}

uint64_t nextEntry(const Table& table, uint64_t entry) {
    return (entry + 1) & ((uint64_t(1) << (64 - table.shift)) - 1);
}

bool isOccupied(const Table& table, uint64_t entry) {
    return table.occupied[entry / 64] >> (entry % 64) & 1;
}

// Fetches the entries of the cells of search into the cache: that of the own cell, which the
// vector may take, and those of the others that hold something. Most neighbours hold nothing.
// The prefetches read as having no effect, so a call left standing would be dropped: inlined.
inline __attribute__((always_inline)) void prefetchEntries(const Table& table,
                                                           const Search& search) {
    for (uint32_t cells = search.cells; cells; cells &= cells - 1) {
        uint64_t home = homeOf(table, search.hashes[__builtin_ctz(cells)]);
        if (cells & 1 || isOccupied(table, home))
            __builtin_prefetch(&table.entries[home]);
    }
}

// Fetches the first vector of each cell of search that holds any into the cache.
inline __attribute__((always_inline)) void prefetchCandidates(const Table& table,
                                                              const Search& search) {
    for (uint32_t cells = search.cells; cells; cells &= cells - 1) {
        uint64_t home = homeOf(table, search.hashes[__builtin_ctz(cells)]);
        if (isOccupied(table, home))
            __builtin_prefetch(&table.vectors[3 * (uint64_t)table.entries[home]]);
    }
}

// Where a search left a cell: its entry (or the empty one it would take) and the last vector of
// its chain, 0 for a cell without one.
struct Place {
    uint64_t entry;
    uint32_t last;
};

enum class Outcome { Welded, Crowded, OutOfMemory };

// Searches the cell of hash for the first collected vector nearly equal to v that comes before
// best, and lowers best to it. Crowded when the search passes table.crowded entries or
// candidates.
Outcome searchCell(Table& table, const float* v, uint64_t hash, float epsilon, uint32_t& best,
                   Place& place) {
    uint64_t entry = homeOf(table, hash);
    uint32_t first;
    for (uint32_t passed = 0;; passed++) {
        first = isOccupied(table, entry) ? table.entries[entry] : 0;
        if (!first || plan<false>(table, &table.vectors[3 * (uint64_t)first]).hashes[0] == hash)
            break;
        if (passed == table.crowded)
            return Outcome::Crowded;
        table.steps++;
        entry = nextEntry(table, entry);
    }
    place = {entry, 0};
    uint32_t passed = 0;
    for (uint32_t j = first; j && j < best; j = table.links[j]) {
        table.steps++;
        if (nearlyEqual(v, &table.vectors[3 * (uint64_t)j], epsilon)) {
            best = j;
            break;
        }
        if (++passed == table.crowded)
            return Outcome::Crowded;
        place.last = j;
    }
    return Outcome::Welded;
}

// One attempt at the weld under key, as weld describes it.
Outcome weldUnder(const VakWeldKey& key, uint32_t crowded, const float* vectors, uint32_t count,
                  float epsilon, uint32_t* remap, uint32_t* distinct) {
    int bits = entryBits(count);
    uint64_t numentries = uint64_t(1) << bits;
    Table table = {(uint32_t*)vakAlloc(numentries, sizeof(uint32_t)),
                   (uint64_t*)vakAlloc((numentries + 63) / 64, sizeof(uint64_t)),
                   remap,
                   vectors,
                   key,
                   64 - bits,
                   1 / (kCellWidth * epsilon),
                   crowded,
                   0};
    if (!table.entries || !table.occupied) {
        free(table.entries);
        free(table.occupied);
        return Outcome::OutOfMemory;
    }
    // ahead[i % kAhead] holds the search of vector i until its turn.
    Search ahead[kAhead];
    for (uint64_t i = 1; i <= count && i <= kAhead; i++) {
        ahead[i % kAhead] = plan(table, &vectors[3 * i]);
        prefetchEntries(table, ahead[i % kAhead]);
    }
    Outcome outcome = Outcome::Welded;
    uint32_t collected = 0;
    for (uint64_t i = 1; i <= count && outcome == Outcome::Welded; i++) {
        if (i + kAhead / 2 <= count)
            prefetchCandidates(table, ahead[(i + kAhead / 2) % kAhead]);
        const float* v = &vectors[3 * i];
        const Search& search = ahead[i % kAhead];
        uint32_t best = UINT32_MAX;
        Place own = {homeOf(table, search.hashes[0]), 0}, other;
        // The cells that hold something, the own cell first.
        uint32_t todo = 0;
        for (int c = 0; c < 8; c++)
            todo |= (uint32_t)isOccupied(table, homeOf(table, search.hashes[c])) << c;
        for (todo &= search.cells; todo && outcome == Outcome::Welded; todo &= todo - 1) {
            int c = __builtin_ctz(todo);
            outcome = searchCell(table, v, search.hashes[c], epsilon, best, c ? other : own);
        }
        if (best != UINT32_MAX) {
            remap[i] = best;
        } else {
            // Collected: appended to the chain of its own cell, or the first of a new one.
            remap[i] = 0;
            collected++;
            if (search.cells && own.last)
                remap[own.last] = (uint32_t)i;
            else if (search.cells) {
                table.entries[own.entry] = (uint32_t)i;
                table.occupied[own.entry / 64] |= uint64_t(1) << (own.entry % 64);
            }
        }
        if (i + kAhead <= count) {
            ahead[i % kAhead] = plan(table, &vectors[3 * (i + kAhead)]);
            prefetchEntries(table, ahead[i % kAhead]);
        }
    }
    free(table.entries);
    free(table.occupied);
    vakWeldProbe.steps += table.steps;
    *distinct = collected;
    return outcome;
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

// The one weld behind both public operations. Finds the distinct vectors among vectors 1 to
// count: remap[i] receives for a vector that another stands for the index of that one, below i,
// and for a collected vector the index of the next collected one of its cell, above i, or 0.
// *distinct receives how many were collected. False when memory ran out (the fuzz build only).
bool weld(const float* vectors, uint32_t count, float epsilon, uint32_t* remap,
          uint32_t* distinct) {
    // Nothing is within a tolerance of 0 or less, nor of NaN: every vector stands for itself.
    if (!(epsilon > 0)) {
        memset(&remap[1], 0, (size_t)count * sizeof(uint32_t));
        *distinct = count;
        return true;
    }
    uint64_t state = freshSeed(vectors);
    for (int attempt = 0;; attempt++) {
        VakWeldKey key = randomKey(state);
        if (attempt == 0 && vakWeldProbe.pinned)
            key = vakWeldProbe.key;
        uint32_t crowded = attempt + 1 < kAttempts ? kCrowded : UINT32_MAX;
        vakWeldProbe.attempts++;
        Outcome outcome = weldUnder(key, crowded, vectors, count, epsilon, remap, distinct);
        if (outcome != Outcome::Crowded)
            return outcome == Outcome::Welded;
    }
}

// Turns the indices that weld left in remap into collection numbers, in one pass in order:
// representatives lie before and links after, so a vector's representative is numbered by the
// time it comes. Copies collected vector j to collected[j] on the way.
void number(const float* vectors, uint32_t count, uint32_t* remap, float* collected) {
    uint32_t numbered = 0;
    for (uint64_t i = 1; i <= count; i++) {
        if (remap[i] == 0 || remap[i] > i) {
            remap[i] = ++numbered;
            memcpy(&collected[3 * (uint64_t)numbered], &vectors[3 * i], 3 * sizeof(float));
        } else {
            remap[i] = remap[remap[i]];
        }
    }
}

} // namespace

uint32_t vakWeldHome(const VakWeldKey& key, uint32_t count, float epsilon, const float* v) {
    Search search = plan<false>(key, 1 / (kCellWidth * epsilon), v);
    return search.cells ? (uint32_t)(search.hashes[0] >> (64 - entryBits(count))) : UINT32_MAX;
}

bool vakNearlyEqual(const float* u, const float* v, float epsilon) {
    return nearlyEqual(u, v, epsilon);
}

float* vakUniqueVectors(float* vectors, uint32_t* numvectors, float epsilon) {
    uint32_t count = *numvectors;
    float* collected = vakAllocVectors(count, 3);
    uint32_t* remap = (uint32_t*)vakAlloc((uint64_t)count + 1, sizeof(uint32_t));
    uint32_t distinct = 0;
    if (!collected || !remap || !weld(vectors, count, epsilon, remap, &distinct)) {
        free(collected);
        free(remap);
        return NULL;
    }
    number(vectors, count, remap, collected);
    // The interface hands each index back as a float, exact up to 16,777,216 distinct vectors.
    for (uint64_t i = 1; i <= count; i++)
        vectors[3 * i] = (float)remap[i];
    *numvectors = distinct;
    free(remap);
    return collected;
}

void vakMergeVertices(Model* model, float epsilon) {
    uint32_t count = model->numvertices;
    // The indices travel as integers, not through vakUniqueVectors' floats, so any number of
    // distinct vertices keeps its exact numbering.
    uint32_t* remap = (uint32_t*)vakAlloc((uint64_t)count + 1, sizeof(uint32_t));
    uint32_t distinct = 0;
    if (!remap || !weld(model->vertices, count, epsilon, remap, &distinct)) {
        free(remap);
        return;
    }
    float* merged = vakAllocVectors(distinct, 3);
    if (!merged) {
        free(remap);
        return;
    }
    number(model->vertices, count, remap, merged);
    // A corner naming no vertex (0, or past the vertex array) ends up naming 0, whose vector is
    // zero, rather than an element the array does not have.
    for (uint32_t t = 0; t < model->numtriangles; t++) {
        uint32_t* vindex = model->triangles[t].vindex;
        for (int k = 0; k < 3; k++)
            vindex[k] = vindex[k] <= count ? remap[vindex[k]] : 0;
    }
    free(model->vertices);
    model->vertices = merged;
    model->numvertices = distinct;
    free(remap);
}
