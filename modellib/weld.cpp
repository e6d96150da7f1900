// Vertex welding: vectors that agree within a tolerance along every axis become one, the first of
// them in input order standing for the rest. A spatial hash finds the candidates, so the work
// grows with the number of vectors rather than with its square, while every result is the one
// that comparing each vector with all those collected before it, in order, would give.
//
// The table holds numbers only, one 32-bit entry for each collected vector, in as many entries as
// meshoptimizer's weld of exact duplicates uses. A collected vector's position is read where it
// was collected: into the result array, or in place at the front of the model's own vertex array,
// since the j-th vector collected comes at position j of the input or later.
//
// The hash cannot be attacked: each weld draws its own key, which picks the hash function out of
// a universal family, so no placement of vectors chosen beforehand crowds the cells' homes
// together but by chance. Should a search still pass more entries than cells ever hold, the weld
// draws a new key and rebuilds the table from the vectors collected so far. Results never depend
// on the key, only the time does.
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
// (kCellWidth + 1)^3 = 729 of them. A search that passes kCrowded entries is held up by homes
// crowded together, which a fresh key undoes. The last attempt goes on however crowded it is.
constexpr uint64_t kCrowded = 4096;
constexpr int kAttempts = 4;

// Vectors are planned this many ahead of their turn and the home entries of their cells fetched
// into the cache, and half as far ahead the position of the first candidate of their own cell:
// vectors arrive in no particular order, so nearly every entry is a cache miss, and looking
// ahead overlaps them.
constexpr uint32_t kAhead = 16;

// The cell of a coordinate along one axis, the side of the face it lies near enough for the
// neighbour across it to hold candidates (-1, +1, or 0 for neither), and the sub-cell it lies in
// (see Table).
struct AxisCell {
    uint64_t cell;
    int side;
    int sub;
};

// The cells to search for one vector: the hash of each, its own cell's first, and which of them
// lie across a face (bit k of across[c] for axis k), the face along axis k being on side
// sides[k]. sub is its own sub-cell, as entries hold it. count 0 stands for a vector that nothing
// can be nearly equal to.
struct Search {
    uint64_t hashes[8];
    uint8_t across[8];
    int8_t sides[3];
    uint32_t sub;
    int count;
};

// The collected vectors by hashed cell, in open addressing with linear probing. A cell's vectors
// lie in the run of occupied entries from its home, the entry named by the high bits of its hash,
// to the first free entry: each went into the first free entry after its home, and entries are
// never removed. Cells with other homes share the run, and cells across faces have runs of their
// own elsewhere in the table.
//
// An entry holds the vector's number in its low bits, 0 marking a free entry, and above them two
// filters that pass over most other vectors without reading their positions: the vector's
// sub-cell, subBits per axis numbering 2^subBits slices of its cell, and then a tag, the next
// bits of its cell's hash. Nearly equal vectors lie less than 1 / kCellWidth + 2^-23 of a cell
// apart along each axis (see kReach), so counted across cells their slices differ by at most
// reach; vectors further apart are not compared.
struct Table {
    uint32_t* entries = nullptr; // owned
    int bits;                    // the number of entries is 2^bits
    uint64_t mask;               // 2^bits - 1
    int numberBits;
    uint32_t numberMask; // the bits of an entry that hold the number
    int subBits;
    int reach;
    uint32_t tagMask; // the bits of an entry that hold the tag
    double scale;     // the reciprocal of a cell's width
    VakWeldKey key;
    uint64_t crowded; // the most entries a search may pass in this attempt
    uint64_t steps = 0;

    Table() = default;
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    ~Table() {
        free(entries);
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

// Entries for count vectors as meshoptimizer sizes its table: a power of two at least 1.25 times
// count, so that runs stay short even when every vector is collected and one entry always stays
// free to end them.
int tableBits(uint32_t count) {
    int bits = 4;
    while ((uint64_t(1) << bits) < (uint64_t)count + count / 4)
        bits++;
    return bits;
}

AxisCell axisCell(float x, double scale, int subBits) {
    double position = x * scale;
    if (!(fabs(position) < kFar)) {
        uint32_t bits;
        memcpy(&bits, &x, sizeof bits);
        return {kFarCell + bits, 0, 0};
    }
    // floor, for the magnitudes left.
    int64_t lower = (int64_t)position;
    lower -= (double)lower > position;
    double offset = position - (double)lower;
    uint64_t cell = kNearCell + (uint64_t)lower;
    int side = offset < kReach ? -1 : offset > 1 - kReach ? 1 : 0;
    // Just below a whole number the offset may round up to 1: the last slice still holds it.
    int sub = (int)(offset * (1 << subBits));
    return {cell, side, sub < (1 << subBits) ? sub : (1 << subBits) - 1};
}

bool isFinite(const float* v) {
    return isfinite(v[0]) && isfinite(v[1]) && isfinite(v[2]);
}

// The cells to search for v. The hash of a cell is a[0] x + a[1] y + a[2] z + b modulo 2^64, its
// high bits the home: with a random key that is a universal family for cell numbers below 2^33,
// and the neighbour across a face is one addition away. A NaN or infinite coordinate makes every
// difference NaN or infinite: such a vector matches nothing and nothing matches it, so it stays
// out of the table, where a run of identical NaNs would crowd one cell. Without neighbours the
// search holds the vector's own cell and sub-cell only, all that entering it needs.
template <bool kNeighbours>
void plan(const VakWeldKey& key, double scale, int subBits, const float* v, Search& search) {
    search.count = 0;
    if (!isFinite(v))
        return;
    search.hashes[0] = key.b;
    search.across[0] = 0;
    search.sub = 0;
    int count = 1;
    uint64_t steps[3];
    uint8_t axes[3];
    int numsteps = 0;
    for (int k = 0; k < 3; k++) {
        AxisCell axis = axisCell(v[k], scale, subBits);
        search.hashes[0] += key.a[k] * axis.cell;
        search.sub |= (uint32_t)axis.sub << (k * subBits);
        search.sides[k] = (int8_t)axis.side;
        if (kNeighbours && axis.side) {
            steps[numsteps] = axis.side > 0 ? key.a[k] : 0 - key.a[k];
            axes[numsteps++] = (uint8_t)(1 << k);
        }
    }
    for (int s = 0; s < numsteps; s++, count *= 2)
        for (int c = 0; c < count; c++) {
            search.hashes[count + c] = search.hashes[c] + steps[s];
            search.across[count + c] = search.across[c] | axes[s];
        }
    search.count = count;
}

template <bool kNeighbours = true> void plan(const Table& table, const float* v, Search& search) {
    plan<kNeighbours>(table.key, table.scale, table.subBits, v, search);
}

uint64_t homeOf(const Table& table, uint64_t hash) {
    return hash >> (64 - table.bits);
}

// The tag of a cell's entries: the bits of its hash below the home, as many as the tag holds.
uint32_t tagOf(const Table& table, uint64_t hash) {
    return (uint32_t)((hash << table.bits) >> 32) & table.tagMask;
}

// The entry of a vector numbered number, in the cell and sub-cell that search starts with.
uint32_t entryOf(const Table& table, const Search& search, uint64_t number) {
    return tagOf(table, search.hashes[0]) | (uint32_t)((uint64_t)search.sub << table.numberBits) |
           (uint32_t)number;
}

// An empty table for a weld of count vectors with tolerance epsilon. Numbers run to count; the
// bits above them hold sub-cells of up to 16 slices and what is left the tag.
void openTable(Table& table, uint32_t count, float epsilon) {
    table.bits = tableBits(count);
    table.mask = (uint64_t(1) << table.bits) - 1;
    table.numberBits = 1;
    while ((uint64_t(1) << table.numberBits) <= count)
        table.numberBits++;
    table.numberMask = (uint32_t)((uint64_t(1) << table.numberBits) - 1);
    int spare = 32 - table.numberBits;
    table.subBits = spare >= 12 ? 4 : spare >= 9 ? 3 : spare >= 6 ? 2 : 0;
    // 2^subBits / kCellWidth slices, and the rounding, make up the reach.
    table.reach = (1 << table.subBits) / (int)kCellWidth + 1;
    table.tagMask = (uint32_t)(UINT64_MAX << (table.numberBits + 3 * table.subBits));
    table.scale = 1 / (kCellWidth * epsilon);
    table.entries = (uint32_t*)vakAlloc(table.mask + 1, sizeof(uint32_t));
}

// Fetches the home entries of the cells of search into the cache. Inlined by force: a function
// that only prefetches counts as pure, and a call to it whose result goes unused is dropped.
__attribute__((always_inline)) inline void prefetchHomes(const Table& table, const Search& search) {
    for (int k = 0; k < search.count; k++)
        __builtin_prefetch(&table.entries[homeOf(table, search.hashes[k])]);
}

// What the entries of one cell's run are held to, out of the table and the search: slices[k]
// is the sub-cell along axis k of the vector searched for, counted from that cell.
struct CellFilter {
    uint32_t tag;
    uint32_t tagMask;
    uint32_t numberMask;
    int numberBits;
    int subBits;
    int reach;
    int slices[3];
};

CellFilter filterOf(const Table& table, const Search& search, int c) {
    CellFilter filter;
    filter.tag = tagOf(table, search.hashes[c]);
    filter.tagMask = table.tagMask;
    filter.numberMask = table.numberMask;
    filter.numberBits = table.numberBits;
    filter.subBits = table.subBits;
    filter.reach = table.reach;
    int width = 1 << table.subBits;
    for (int k = 0; k < 3; k++) {
        filter.slices[k] = (int)(search.sub >> (k * table.subBits)) & (width - 1);
        if ((search.across[c] >> k) & 1)
            filter.slices[k] -= search.sides[k] * width;
    }
    return filter;
}

// Whether entry can hold a vector nearly equal to the one searched for.
bool mayMatch(const CellFilter& filter, uint32_t entry) {
    if ((entry & filter.tagMask) != filter.tag)
        return false;
    uint64_t sub = (uint64_t)entry >> filter.numberBits;
    int width = 1 << filter.subBits;
    for (int k = 0; k < 3; k++) {
        int apart = (int)(sub >> (k * filter.subBits) & (width - 1)) - filter.slices[k];
        if (apart > filter.reach || apart < -filter.reach)
            return false;
    }
    return true;
}

// The position of the first vector collected in the own cell of search that may match, the one
// that most often does, to be fetched into the cache; NULL when there is none in the first entries
// of its run.
const float* firstCandidate(const Table& table, const float* collected, const Search& search) {
    if (!search.count)
        return NULL;
    CellFilter filter = filterOf(table, search, 0);
    uint64_t e = homeOf(table, search.hashes[0]);
    for (int k = 0; k < 4; k++, e = (e + 1) & table.mask) {
        uint32_t entry = table.entries[e];
        if (!entry)
            return NULL;
        if (mayMatch(filter, entry))
            return &collected[3 * (uint64_t)(entry & filter.numberMask)];
    }
    return NULL;
}

// Passes the run of cell c of search up to the first vector nearly equal to v, which lowers best,
// or the first numbered best or higher: every entry before a vector of the cell in its run was
// taken when that vector was entered, so a vector further along came later still. *end receives
// the entry where the search stopped, the free one ending the run when nothing matched. False
// when more than table.crowded entries were passed.
bool searchCell(Table& table, const float* collected, const float* v, const Search& search, int c,
                float epsilon, uint64_t& best, uint64_t* end) {
    CellFilter filter = filterOf(table, search, c);
    const uint32_t* entries = table.entries;
    uint64_t mask = table.mask, crowded = table.crowded;
    uint64_t e = homeOf(table, search.hashes[c]);
    uint64_t passed = 0;
    for (uint32_t entry; (entry = entries[e]) != 0; passed++, e = (e + 1) & mask) {
        if (passed == crowded) {
            table.steps += passed;
            return false;
        }
        uint32_t number = entry & filter.numberMask;
        if (number >= best)
            break;
        if (mayMatch(filter, entry) && nearlyEqual(v, &collected[3 * (uint64_t)number], epsilon)) {
            best = number;
            break;
        }
    }
    table.steps += passed;
    *end = e;
    return true;
}

// Searches every cell of search for the lowest-numbered collected vector nearly equal to v, into
// best (UINT64_MAX when there is none); *end receives the free entry ending the run of its own
// cell, where v would be entered. False when crowded. The cells across faces are searched even
// when the own cell holds a match, for one collected earlier: this, and comparing candidates in
// collection order rather than looking up one exact key, is what the first match costs.
bool findMatch(Table& table, const float* collected, const float* v, const Search& search,
               float epsilon, uint64_t& best, uint64_t* end) {
    best = UINT64_MAX;
    uint64_t ignored;
    for (int c = 0; c < search.count; c++)
        if (!searchCell(table, collected, v, search, c, epsilon, best, c ? &ignored : end))
            return false;
    return true;
}

// Welds vectors from next on under the table's key: remap[i] receives the number standing for
// vector i, a vector that matches none is copied to the next element of collected and entered in
// the table. Stops, false, at a vector whose search got crowded, next then naming it.
bool weldFrom(Table& table, const float* vectors, uint32_t count, float epsilon, float* collected,
              uint32_t* remap, uint64_t& next, uint32_t& distinct) {
    // ahead[i % kAhead] holds the search of vector i until its turn.
    Search ahead[kAhead];
    uint64_t first = next;
    for (uint64_t i = first; i <= count && i < first + kAhead; i++) {
        plan(table, &vectors[3 * i], ahead[i % kAhead]);
        prefetchHomes(table, ahead[i % kAhead]);
    }
    for (uint64_t i = first; i <= count; i++) {
        if (i + kAhead / 2 <= count) {
            const float* candidate =
                firstCandidate(table, collected, ahead[(i + kAhead / 2) % kAhead]);
            if (candidate)
                __builtin_prefetch(candidate);
        }
        const float* v = &vectors[3 * i];
        const Search& search = ahead[i % kAhead];
        uint64_t best, end = 0;
        if (!findMatch(table, collected, v, search, epsilon, best, &end)) {
            next = i;
            return false;
        }
        if (best == UINT64_MAX) {
            best = ++distinct;
            // When collected is the input itself, element best is vector i or one done with.
            float* kept = &collected[3 * best];
            for (int k = 0; k < 3; k++)
                kept[k] = v[k];
            if (search.count)
                table.entries[end] = entryOf(table, search, best);
        }
        remap[i] = (uint32_t)best;
        if (i + kAhead <= count) {
            plan(table, &vectors[3 * (i + kAhead)], ahead[i % kAhead]);
            prefetchHomes(table, ahead[i % kAhead]);
        }
    }
    return true;
}

// Empties the table and enters collected vectors 1 to distinct in order, as the weld entered
// them; false when a run got crowded.
bool rebuild(Table& table, const float* collected, uint32_t distinct) {
    memset(table.entries, 0, (table.mask + 1) * sizeof(uint32_t));
    for (uint64_t j = 1; j <= distinct; j++) {
        Search search;
        plan<false>(table, &collected[3 * j], search);
        if (!search.count)
            continue;
        uint64_t e = homeOf(table, search.hashes[0]);
        for (uint64_t passed = 0; table.entries[e]; passed++, e = (e + 1) & table.mask)
            if (passed == table.crowded)
                return false;
        table.entries[e] = entryOf(table, search, j);
    }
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
// count: remap[i] receives the number of the collected vector that stands for vector i, collected
// vector j goes to element j of collected, which may be vectors itself, and *distinct receives
// how many were collected. Allocates only before it writes, so a failure leaves all as it was.
void weld(const float* vectors, uint32_t count, float epsilon, float* collected, uint32_t* remap,
          uint32_t* distinct) {
    *distinct = 0;
    // Nothing is within a tolerance of 0 or less, nor of NaN: every vector stands for itself.
    if (!(epsilon > 0)) {
        if (count && collected != vectors)
            memcpy(&collected[3], &vectors[3], 3 * sizeof(float) * (uint64_t)count);
        for (uint64_t i = 1; i <= count; i++)
            remap[i] = (uint32_t)i;
        *distinct = count;
        return;
    }
    Table table;
    openTable(table, count, epsilon);
    uint64_t state = freshSeed(vectors);
    uint64_t next = 1;
    for (int attempt = 0;; attempt++) {
        table.key = randomKey(state);
        if (attempt == 0 && vakWeldProbe.pinned)
            table.key = vakWeldProbe.key;
        table.crowded = attempt + 1 < kAttempts ? kCrowded : UINT64_MAX;
        vakWeldProbe.attempts++;
        if (attempt > 0 && !rebuild(table, collected, *distinct))
            continue;
        if (weldFrom(table, vectors, count, epsilon, collected, remap, next, *distinct))
            return;
    }
}

// Moves the elements of the 1-based triples that remap keeps to the front, in place: element j
// receives the first element numbered j, and numbers first appear in increasing order, so j is
// never past the element it receives.
void gatherInPlace(float* vectors, uint32_t count, const uint32_t* remap) {
    uint32_t last = 0;
    for (uint64_t i = 1; i <= count; i++) {
        if (remap[i] > last) {
            last = remap[i];
            memmove(&vectors[3 * (uint64_t)last], &vectors[3 * i], 3 * sizeof(float));
        }
    }
}

// The 1-based triples at vectors cut to their first distinct: the C library shrinks the block,
// in place where it can. Should it fail, the longer block serves as well.
float* shrinkVectors(float* vectors, uint32_t distinct) {
    void* shrunk = realloc(vectors, ((uint64_t)distinct + 1) * 3 * sizeof(float));
    return shrunk ? (float*)shrunk : vectors;
}

} // namespace

uint64_t vakWeldHome(const VakWeldKey& key, uint32_t count, float epsilon, const float* v) {
    Search search;
    plan<false>(key, 1 / (kCellWidth * epsilon), 0, v, search);
    return search.count ? search.hashes[0] >> (64 - tableBits(count)) : UINT64_MAX;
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
            weld(vectors, count, epsilon, collected.get(), remap.get(), &distinct);
        }))
        return NULL;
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
    // distinct vertices keeps its exact numbering. The kept vertices are collected in place.
    vak::Owned<uint32_t> owned;
    uint32_t distinct = 0;
    if (!vakRunOperation([&] {
            owned.reset((uint32_t*)vakAlloc((uint64_t)count + 1, sizeof(uint32_t)));
            weld(model->vertices, count, epsilon, model->vertices, owned.get(), &distinct);
        }))
        return;
    const uint32_t* remap = owned.get();
    model->vertices = shrinkVectors(model->vertices, distinct);
    // The colours of a welded vertex are those of the vertex its cluster keeps.
    if (model->colors) {
        gatherInPlace(model->colors, count, remap);
        model->colors = shrinkVectors(model->colors, distinct);
    }
    // A corner naming no vertex (0, or past the vertex array) ends up naming 0, whose vector is
    // zero, rather than an element the array does not have.
    for (uint32_t t = 0; t < model->numtriangles; t++) {
        uint32_t* vindex = model->triangles[t].vindex;
        for (int k = 0; k < 3; k++)
            vindex[k] = vindex[k] <= count ? remap[vindex[k]] : 0;
    }
    model->numvertices = distinct;
}
