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
#include "weld.h"
#include "common.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

thread_local VakWeldProbe vakWeldProbe;

namespace {

// Cells come in two sizes, in one table. Every vector first goes to a coarse cell, this many
// tolerances wide along each axis: a vector near a cell face searches the neighbour across it as
// well, and wide cells keep such vectors few. A coarse cell takes kFull vectors; the vectors
// collected in it after that go to fine cells, narrow enough that none holds more than
// (2 + 1)^3 = 27 collected vectors, so that a search costs a bounded number of entries however
// densely the vectors lie.
constexpr double kCoarseWidth = 24;
constexpr double kFineWidth = 2.5;
constexpr uint64_t kFull = 16;

// How close to a face, as a fraction of the cell, a vector must lie for the neighbour across it
// to hold candidates. Rounding is monotonic and the tolerance is a float, so a difference of at
// least the tolerance never rounds below it: nearly equal vectors differ by less than the
// tolerance, less than 1 / width of a cell. The extra 2^-20 covers the rounding of the cell
// positions, a product by the rounded reciprocal of the width: below 2^-23 of a cell each while
// they stay below kFar.
constexpr double kRounding = 0x1p-20;

static_assert(kFineWidth > 2 && kCoarseWidth > 2, "a coordinate lies near at most one face");

// From 2^28 cells away from the origin a coordinate's neighbouring floats, at least 2^-25 of it
// away, lie many tolerances off, so only an equal coordinate is within the tolerance. Such a
// coordinate gets a cell of its own, numbered from kFarCell by its bits and searched alone.
// Nearer cells are numbered from kNearCell, so every cell number along an axis is below 2^33.
constexpr double kFar = 0x1p28;
constexpr uint64_t kNearCell = uint64_t(1) << 29;
constexpr uint64_t kFarCell = uint64_t(1) << 30;

// A search that passes kCrowded entries is held up by homes crowded together, which a fresh key
// undoes: cells hold at most kFull or 27 collected vectors. The last attempt goes on however
// crowded it is.
constexpr uint64_t kCrowded = 4096;
constexpr int kAttempts = 4;

// Vectors are planned this many ahead of their turn and the home entries of their coarse cells
// fetched into the cache; half as far ahead the position of the first candidate of their own
// coarse cell, and the homes of their fine cells when it is full; a quarter as far ahead the
// positions of the fine cells' candidates. Vectors arrive in no particular order, so nearly every
// entry is a cache miss, and looking ahead overlaps them.
constexpr uint32_t kAhead = 16;

// One of the two cell sizes: the reciprocal of a cell's width, how near a face a vector lies for
// the neighbour across it to be searched (see kRounding), how many sub-cells apart a nearly equal
// vector's entry may lie (see Table), and what the hash adds to tell the sizes apart.
struct Grid {
    double scale;
    double reach;
    int slices;
    uint64_t offset;
};

// The cell of a coordinate along one axis, the side of the face it lies near enough for the
// neighbour across it to hold candidates (-1, +1, or 0 for neither), and the sub-cell it lies in
// (see Table).
struct AxisCell {
    uint64_t cell;
    int side;
    int sub;
};

// The cells of one size to search for one vector: the hash of each, its own cell's first, and
// which of them lie across a face (bit k of across[c] for axis k), the face along axis k being on
// side sides[k]. sub is its own sub-cell, as entries hold it. count 0 stands for a vector that
// nothing can be nearly equal to.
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
// never removed. Cells with other homes share the run, and cells across faces, or of the other
// size, have runs of their own elsewhere in the table.
//
// An entry holds the vector's number in its low bits, 0 marking a free entry, and above them two
// filters that pass over most other vectors without reading their positions: the vector's
// sub-cell, subBits per axis numbering 2^subBits slices of its cell, and then a tag, the next
// bits of its cell's hash. Nearly equal vectors lie less than 1 / width + 2^-23 of a cell apart
// along each axis (see kRounding), so counted across cells their slices differ by at most the
// grid's slices; vectors further apart are not compared.
struct Table {
    uint32_t* entries = nullptr; // owned
    int bits;                    // the number of entries is 2^bits
    uint64_t mask;               // 2^bits - 1
    int numberBits;
    uint32_t numberMask; // the bits of an entry that hold the number
    int subBits;
    uint32_t tagMask; // the bits of an entry that hold the tag
    Grid coarse, fine;
    VakWeldKey key;
    uint64_t crowded; // the most entries one vector's search may pass in this attempt
    uint64_t steps = 0;

    Table() = default;
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    ~Table() {
        free(entries);
        vakWeldProbe.steps += steps;
    }
};

// All three axes at once, with one branch for the caller rather than one an axis: candidates
// that pass the filters fail about as often as they match, which no branch predicts.
bool nearlyEqual(const float* u, const float* v, float epsilon) {
    bool near = true;
    for (int k = 0; k < 3; k++) {
        float difference = u[k] - v[k];
        near &= fabsf(difference) < epsilon;
    }
    return near;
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

// Cells width tolerances wide, sliced into 2^subBits sub-cells along each axis, hashed with
// offset added.
Grid gridOf(double width, float epsilon, int subBits, uint64_t offset) {
    // 2^subBits / width slices, and the rounding, make up the reach.
    return {1 / (width * epsilon), 1 / width + kRounding, (int)((1 << subBits) / width) + 1,
            offset};
}

// The coarse cells of a key; the fine ones hash to other homes under the same key.
Grid coarseGrid(float epsilon, int subBits, const VakWeldKey& key) {
    return gridOf(kCoarseWidth, epsilon, subBits, key.b);
}

Grid fineGrid(float epsilon, int subBits, const VakWeldKey& key) {
    return gridOf(kFineWidth, epsilon, subBits, key.b ^ 0x9e3779b97f4a7c15u);
}

AxisCell axisCell(float x, const Grid& grid, int subBits) {
    double position = x * grid.scale;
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
    int side = offset < grid.reach ? -1 : offset > 1 - grid.reach ? 1 : 0;
    // Just below a whole number the offset may round up to 1: the last slice still holds it.
    int sub = (int)(offset * (1 << subBits));
    return {cell, side, sub < (1 << subBits) ? sub : (1 << subBits) - 1};
}

bool isFinite(const float* v) {
    return isfinite(v[0]) && isfinite(v[1]) && isfinite(v[2]);
}

#if defined(__SSE2__)
// axisCell for the three coordinates at once, x and y in one pair of double lanes and z in
// another, through the same double operations, so that a coordinate gets the same cell either
// way. False, filling nothing, when a coordinate lies kFar or further out.
bool nearCells(const float* v, const Grid& grid, int subBits, AxisCell cells[3]) {
    __m128d scale = _mm_set1_pd(grid.scale), far = _mm_set1_pd(kFar);
    __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(INT64_MAX));
    __m128d positions[2] = {
        _mm_mul_pd(_mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd((const double*)v))), scale),
        _mm_mul_pd(_mm_cvtps_pd(_mm_load_ss(v + 2)), scale)};
    int near = _mm_movemask_pd(_mm_cmplt_pd(_mm_and_pd(positions[0], magnitude), far)) |
               (_mm_movemask_pd(_mm_cmplt_pd(_mm_and_pd(positions[1], magnitude), far)) << 2);
    if ((near & 7) != 7)
        return false;
    __m128d one = _mm_set1_pd(1), reach = _mm_set1_pd(grid.reach);
    __m128d beyond = _mm_set1_pd(1 - grid.reach), width = _mm_set1_pd(1 << subBits);
    __m128d last = _mm_set1_pd((1 << subBits) - 1);
    __m128i whole[2], sub[2];
    int below[2], above[2];
    for (int h = 0; h < 2; h++) {
        // floor, for the magnitudes left.
        __m128d lower = _mm_cvtepi32_pd(_mm_cvttpd_epi32(positions[h]));
        lower = _mm_sub_pd(lower, _mm_and_pd(_mm_cmpgt_pd(lower, positions[h]), one));
        __m128d offset = _mm_sub_pd(positions[h], lower);
        whole[h] = _mm_cvttpd_epi32(lower);
        // Just below a whole number the offset may round up to 1: the last slice still holds it.
        sub[h] = _mm_cvttpd_epi32(_mm_min_pd(_mm_mul_pd(offset, width), last));
        below[h] = _mm_movemask_pd(_mm_cmplt_pd(offset, reach));
        above[h] = _mm_movemask_pd(_mm_cmpgt_pd(offset, beyond));
    }
    for (int k = 0; k < 3; k++) {
        // Axis k is lane k % 2 of pair k / 2; no offset lies near both faces.
        int h = k / 2, lane = k % 2;
        __m128i w = lane ? _mm_shuffle_epi32(whole[h], 1) : whole[h];
        __m128i s = lane ? _mm_shuffle_epi32(sub[h], 1) : sub[h];
        cells[k].cell = kNearCell + (uint64_t)(int64_t)_mm_cvtsi128_si32(w);
        cells[k].sub = _mm_cvtsi128_si32(s);
        cells[k].side = (above[h] >> lane & 1) - (below[h] >> lane & 1);
    }
    return true;
}
#endif

// The cells of the coordinates of v, which are finite.
void cellsOf(const float* v, const Grid& grid, int subBits, AxisCell cells[3]) {
#if defined(__SSE2__)
    if (nearCells(v, grid, subBits, cells))
        return;
#endif
    for (int k = 0; k < 3; k++)
        cells[k] = axisCell(v[k], grid, subBits);
}

// The cells of grid to search for v. The hash of a cell is a[0] x + a[1] y + a[2] z + offset
// modulo 2^64, its high bits the home: with a random key that is a universal family for cell
// numbers below 2^33, and the neighbour across a face is one addition away. A NaN or infinite
// coordinate makes every difference NaN or infinite: such a vector matches nothing and nothing
// matches it, so it stays out of the table, where a run of identical NaNs would crowd one cell.
// Without neighbours the search holds the vector's own cell and sub-cell only.
template <bool kNeighbours>
void plan(const VakWeldKey& key, const Grid& grid, int subBits, const float* v, Search& search) {
    search.count = 0;
    if (!isFinite(v))
        return;
    search.hashes[0] = grid.offset;
    search.across[0] = 0;
    search.sub = 0;
    int count = 1;
    uint64_t steps[3];
    uint8_t axes[3];
    int numsteps = 0;
    AxisCell cells[3];
    cellsOf(v, grid, subBits, cells);
    for (int k = 0; k < 3; k++) {
        const AxisCell& axis = cells[k];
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

uint64_t homeOf(const Table& table, uint64_t hash) {
    return hash >> (64 - table.bits);
}

// The tag of a cell's entries: the bits of its hash below the home, as many as the tag holds.
uint32_t tagOf(const Table& table, uint64_t hash) {
    return (uint32_t)((hash << table.bits) >> 32) & table.tagMask;
}

// The entry of the own cell and sub-cell of search, without the number.
uint32_t entryOf(const Table& table, const Search& search) {
    return tagOf(table, search.hashes[0]) | (uint32_t)((uint64_t)search.sub << table.numberBits);
}

// An empty table for a weld of count vectors with tolerance epsilon. Numbers run to count; the
// bits above them hold sub-cells of up to 16 slices and what is left the tag.
void openTable(Table& table, uint32_t count) {
    table.bits = tableBits(count);
    table.mask = (uint64_t(1) << table.bits) - 1;
    table.numberBits = 1;
    while ((uint64_t(1) << table.numberBits) <= count)
        table.numberBits++;
    table.numberMask = (uint32_t)((uint64_t(1) << table.numberBits) - 1);
    int spare = 32 - table.numberBits;
    table.subBits = spare >= 12 ? 4 : spare >= 9 ? 3 : spare >= 6 ? 2 : 0;
    table.tagMask = (uint32_t)(UINT64_MAX << (table.numberBits + 3 * table.subBits));
    table.entries = (uint32_t*)vakAlloc(table.mask + 1, sizeof(uint32_t));
}

// Puts the table under key, for cells of a weld with tolerance epsilon.
void useKey(Table& table, const VakWeldKey& key, float epsilon) {
    table.key = key;
    table.coarse = coarseGrid(epsilon, table.subBits, key);
    table.fine = fineGrid(epsilon, table.subBits, key);
}

template <bool kNeighbours>
void plan(const Table& table, const Grid& grid, const float* v, Search& search) {
    plan<kNeighbours>(table.key, grid, table.subBits, v, search);
}

// Fetches the home entries of the cells of search into the cache. Inlined by force: a function
// that only prefetches counts as pure, and a call to it whose result goes unused is dropped.
__attribute__((always_inline)) inline void prefetchHomes(const Table& table, const Search& search) {
    for (int k = 0; k < search.count; k++)
        __builtin_prefetch(&table.entries[homeOf(table, search.hashes[k])]);
}

// The sub-cells along each axis of one cell that lie near enough to the vector searched for: bit
// u of near[k] is set for sub-cell u along axis k. Made only for cells whose runs hold entries,
// which most cells' runs do not.
struct NearSlices {
    uint32_t near[3];
};

NearSlices nearSlices(const Table& table, const Grid& grid, const Search& search, int c) {
    NearSlices slices;
    int bits = table.subBits, width = 1 << bits;
    for (int k = 0; k < 3; k++) {
        // Bit width + t of window stands for sub-cell t counted from the vector's own cell, from
        // -width to 2 width - 1: those within the reach of the vector's own sub-cell are set.
        int own = (int)(search.sub >> (k * bits)) & (width - 1);
        uint64_t window = (uint64_t(2) << (own + grid.slices + width)) -
                          (uint64_t(1) << (own - grid.slices + width));
        int across = (search.across[c] >> k) & 1;
        slices.near[k] = (uint32_t)(window >> (width + across * search.sides[k] * width)) &
                         (uint32_t)((uint64_t(1) << width) - 1);
    }
    return slices;
}

// Whether the sub-cell sub, as entries hold it, lies near enough to the one searched for, without
// a branch: most entries of a crowded cell do not, at random.
uint32_t nearSubCell(const NearSlices& slices, uint32_t sub, int bits) {
    uint32_t last = (1u << bits) - 1;
    uint32_t near = slices.near[0] >> (sub & last);
    near &= slices.near[1] >> ((sub >> bits) & last);
    near &= slices.near[2] >> ((sub >> 2 * bits) & last);
    return near & 1;
}

// A vector's searches as planned ahead of its turn: its coarse cells, and its fine cells when the
// run of its own coarse cell looked crowded as its turn came near (fineReady).
struct Plan {
    Search coarse;
    Search fine;
    bool fineReady;
};

// Looks at the run of the own coarse cell of v as its turn comes near: fetches the position of
// the first vector of its tag into the cache, the one that most often matches, and when the run
// holds kFull vectors of the tag, so that v will search fine cells too, plans those and fetches
// their homes.
void lookAhead(const Table& table, const float* collected, const float* v, Plan& plan) {
    plan.fineReady = false;
    if (!plan.coarse.count)
        return;
    uint64_t e = homeOf(table, plan.coarse.hashes[0]);
    uint32_t tag = tagOf(table, plan.coarse.hashes[0]);
    uint64_t tagged = 0;
    for (uint64_t k = 0; k < 2 * kFull && tagged < kFull; k++, e = (e + 1) & table.mask) {
        uint32_t entry = table.entries[e];
        if (!entry)
            return;
        if ((entry & table.tagMask) == tag && !tagged++)
            __builtin_prefetch(&collected[3 * (uint64_t)(entry & table.numberMask)]);
    }
    if (tagged < kFull)
        return;
    plan.fineReady = true;
    ::plan<true>(table, table.fine, v, plan.fine);
    prefetchHomes(table, plan.fine);
}

// Fetches into the cache the positions of the candidates in the fine cells planned for a vector,
// closer to its turn, once their homes have come in: in the densest cells a vector has a dozen
// candidates at the tolerance, which only their positions tell apart.
void fetchFineCandidates(const Table& table, const float* collected, const Plan& plan) {
    if (!plan.fineReady)
        return;
    for (int c = 0; c < plan.fine.count; c++) {
        uint64_t e = homeOf(table, plan.fine.hashes[c]);
        uint32_t tag = tagOf(table, plan.fine.hashes[c]);
        NearSlices slices = nearSlices(table, table.fine, plan.fine, c);
        for (int k = 0; k < 32; k++, e = (e + 1) & table.mask) {
            uint32_t entry = table.entries[e];
            if (!entry)
                break;
            if (((entry & table.tagMask) == tag) &
                nearSubCell(slices, entry >> table.numberBits, table.subBits))
                __builtin_prefetch(&collected[3 * (uint64_t)(entry & table.numberMask)]);
        }
    }
}

// Where a search stopped in a cell's run: at the entry end, the free one ending the run when
// nothing matched, having passed tagged entries of the cell's tag.
struct Stop {
    uint64_t end;
    uint64_t tagged;
};

// Passes the run of cell c of search up to the first vector nearly equal to v, which lowers best,
// or the first numbered best or higher: every entry before a vector of the cell in its run was
// taken when that vector was entered, so a vector further along came later still. False when
// the run holds more than budget entries; otherwise budget shrinks by those passed.
bool searchCell(Table& table, const float* collected, const float* v, const Grid& grid,
                const Search& search, int c, float epsilon, uint64_t& best, uint64_t& budget,
                Stop& stop) {
    const uint32_t* entries = table.entries;
    uint64_t mask = table.mask, crowded = budget;
    uint32_t tag = tagOf(table, search.hashes[c]), tagMask = table.tagMask;
    uint32_t numberMask = table.numberMask;
    int numberBits = table.numberBits, subBits = table.subBits;
    uint64_t e = homeOf(table, search.hashes[c]);
    // The first candidate of the own coarse cell is compared at once, whatever its sub-cell: its
    // position was fetched ahead, and it is most often the match.
    bool filtered = c != 0 || &grid != &table.coarse;
    NearSlices everySlice = {{UINT32_MAX, UINT32_MAX, UINT32_MAX}};
    NearSlices slices = filtered && entries[e] ? nearSlices(table, grid, search, c) : everySlice;
    uint64_t passed = 0, tagged = 0;
    for (uint32_t entry; (entry = entries[e]) != 0; passed++, e = (e + 1) & mask) {
        if (passed == crowded) {
            table.steps += passed;
            return false;
        }
        uint32_t number = entry & numberMask;
        if (number >= best)
            break;
        uint32_t ofTheTag = (entry & tagMask) == tag;
        if (ofTheTag & nearSubCell(slices, entry >> numberBits, subBits)) {
            if (nearlyEqual(v, &collected[3 * (uint64_t)number], epsilon)) {
                best = number;
                break;
            }
            if (!filtered) {
                slices = nearSlices(table, grid, search, c);
                filtered = true;
            }
        }
        tagged += ofTheTag;
    }
    table.steps += passed;
    budget -= passed;
    stop = {e, tagged};
    return true;
}

// Searches every cell of search for the lowest-numbered collected vector nearly equal to v,
// lowering best; own receives where the run of its own cell stopped. overflow is set when a run
// passed kFull entries of its cell's tag. False when the runs hold more than budget entries.
bool searchCells(Table& table, const float* collected, const float* v, const Grid& grid,
                 const Search& search, float epsilon, uint64_t& best, uint64_t& budget, Stop& own,
                 bool& overflow) {
    for (int c = 0; c < search.count; c++) {
        Stop stop;
        if (!searchCell(table, collected, v, grid, search, c, epsilon, best, budget, stop))
            return false;
        if (c == 0)
            own = stop;
        overflow |= stop.tagged >= kFull;
    }
    return true;
}

// Where a vector that matches nothing goes: the entry to fill, and what it holds besides the
// number.
struct Place {
    uint64_t end;
    uint32_t entry;
};

// Searches for the lowest-numbered collected vector nearly equal to v, into best (UINT64_MAX when
// there is none), its cells planned in plan, and place receives where v would be
// entered. False when the search passed more than table.crowded entries.
//
// A coarse cell's run holds its first kFull vectors, all entered before any of its vectors that
// went to fine cells: those kFull entries, and every entry before them in the run, were in place
// when the first of these was entered. A search that stops short of kFull entries of the tag
// stops at a vector collected earlier than any in the cell's fine cells, so only a search that
// passes kFull of them must search the fine cells too. A vector goes to a fine cell when its own
// coarse cell's run holds kFull entries of its tag, its own or other cells' of the same tag.
//
// The cells across faces are searched even when the own cell holds a match, for one collected
// earlier: this, and comparing candidates in collection order rather than looking up one exact
// key, is what the first match costs.
bool findMatch(Table& table, const float* collected, const float* v, const Plan& plan,
               float epsilon, uint64_t& best, Place& place) {
    const Search& coarse = plan.coarse;
    best = UINT64_MAX;
    // Most often there is no cell across a face, and the own cell's home is free, or holds the
    // match, which no entry after it in the run can precede.
    uint64_t home = homeOf(table, coarse.hashes[0]);
    uint32_t first = table.entries[home];
    if (coarse.count == 1 && !first) {
        place = {home, entryOf(table, coarse)};
        return true;
    }
    if (coarse.count == 1 && (first & table.tagMask) == tagOf(table, coarse.hashes[0]) &&
        nearlyEqual(v, &collected[3 * (uint64_t)(first & table.numberMask)], epsilon)) {
        best = first & table.numberMask;
        return true;
    }
    uint64_t budget = table.crowded;
    Stop own = {0, 0};
    bool overflow = false;
    if (!searchCells(table, collected, v, table.coarse, coarse, epsilon, best, budget, own,
                     overflow))
        return false;
    place = {own.end, entryOf(table, coarse)};
    if (!overflow)
        return true;
    Search planned;
    if (!plan.fineReady)
        ::plan<true>(table, table.fine, v, planned);
    const Search& fine = plan.fineReady ? plan.fine : planned;
    Stop ownFine = {0, 0};
    bool ignored = false;
    if (!searchCells(table, collected, v, table.fine, fine, epsilon, best, budget, ownFine,
                     ignored))
        return false;
    // Without a match the own coarse cell's run was passed to its end.
    if (own.tagged >= kFull)
        place = {ownFine.end, entryOf(table, fine)};
    return true;
}

// Welds vectors from next on under the table's key: remap[i] receives the number standing for
// vector i, a vector that matches none is copied to the next element of collected and entered in
// the table. Stops, false, at a vector whose search got crowded, next then naming it.
bool weldFrom(Table& table, const float* vectors, uint32_t count, float epsilon, float* collected,
              uint32_t* remap, uint64_t& next, uint32_t& distinct) {
    // ahead[i % kAhead] holds the plan of vector i until its turn.
    Plan ahead[kAhead];
    uint64_t first = next;
    for (uint64_t i = first; i <= count && i < first + kAhead; i++) {
        plan<true>(table, table.coarse, &vectors[3 * i], ahead[i % kAhead].coarse);
        prefetchHomes(table, ahead[i % kAhead].coarse);
        ahead[i % kAhead].fineReady = false;
    }
    for (uint64_t i = first; i <= count; i++) {
        if (i + kAhead / 2 <= count)
            lookAhead(table, collected, &vectors[3 * (i + kAhead / 2)],
                      ahead[(i + kAhead / 2) % kAhead]);
        if (i + kAhead / 4 <= count)
            fetchFineCandidates(table, collected, ahead[(i + kAhead / 4) % kAhead]);
        const float* v = &vectors[3 * i];
        const Plan& plan = ahead[i % kAhead];
        uint64_t best;
        Place place = {0, 0};
        if (!findMatch(table, collected, v, plan, epsilon, best, place)) {
            next = i;
            return false;
        }
        if (best == UINT64_MAX) {
            best = ++distinct;
            // When collected is the input itself, element best is vector i or one done with.
            float* kept = &collected[3 * best];
            for (int k = 0; k < 3; k++)
                kept[k] = v[k];
            if (plan.coarse.count)
                table.entries[place.end] = place.entry | (uint32_t)best;
        }
        remap[i] = (uint32_t)best;
        if (i + kAhead <= count) {
            ::plan<true>(table, table.coarse, &vectors[3 * (i + kAhead)], ahead[i % kAhead].coarse);
            prefetchHomes(table, ahead[i % kAhead].coarse);
        }
    }
    return true;
}

// Empties the table and enters collected vectors 1 to distinct in order, where the weld would
// have entered them under the table's key: none matches one collected before it. False when a
// search got crowded.
bool rebuild(Table& table, const float* collected, uint32_t distinct, float epsilon) {
    memset(table.entries, 0, (table.mask + 1) * sizeof(uint32_t));
    for (uint64_t j = 1; j <= distinct; j++) {
        const float* v = &collected[3 * j];
        Plan plan;
        ::plan<true>(table, table.coarse, v, plan.coarse);
        plan.fineReady = false;
        uint64_t best;
        Place place = {0, 0};
        if (!findMatch(table, collected, v, plan, epsilon, best, place))
            return false;
        if (plan.coarse.count)
            table.entries[place.end] = place.entry | (uint32_t)j;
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
    openTable(table, count);
    uint64_t state = freshSeed(vectors);
    uint64_t next = 1;
    for (int attempt = 0;; attempt++) {
        useKey(table, attempt == 0 && vakWeldProbe.pinned ? vakWeldProbe.key : randomKey(state),
               epsilon);
        table.crowded = attempt + 1 < kAttempts ? kCrowded : UINT64_MAX;
        vakWeldProbe.attempts++;
        if (attempt > 0 && !rebuild(table, collected, *distinct, epsilon))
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
    plan<false>(key, coarseGrid(epsilon, 0, key), 0, v, search);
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
