// What the weld shows of itself to the tests that attack its hash: the key, the home entry of a
// vector's cell under a key, and a probe that counts the weld's work.
#ifndef VAK_WELD_H
#define VAK_WELD_H

#include <stdint.h>

// The weld's hash function is picked by a key that each weld draws afresh. The tests that attack
// it name a key of their own, find the table entry where a vector's cell starts under that key,
// and count the weld's work.
struct VakWeldKey {
    uint64_t a[3];
    uint64_t b;
};

// The home entry, in the table of a weld of count vectors with tolerance epsilon under key, of the
// cell of v; UINT64_MAX for a vector that stays out of the table.
uint64_t vakWeldHome(const VakWeldKey& key, uint32_t count, float epsilon, const float* v);

// For tests only: when pinned, each weld's first attempt uses key. steps counts the table entries
// searches passed, attempts the keys used, both summed over every weld of the calling
// thread (each thread has its own, so welds on other threads neither race on it nor count).
struct VakWeldProbe {
    bool pinned;
    VakWeldKey key;
    uint64_t steps;
    uint64_t attempts;
};
extern thread_local VakWeldProbe vakWeldProbe;

#endif
