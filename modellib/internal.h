// Internal helpers every part of the library shares: always-on precondition checks, the one
// fatal exit, checked allocation, the mode narrowing of drawing and writing, and path joining.
#ifndef VAK_INTERNAL_H
#define VAK_INTERNAL_H

#include "vak.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// A precondition that stays on in every build type: prints the failed expression and aborts.
#define VAK_CHECK(expr) ((expr) ? (void)0 : vakCheckFailed(#expr, __FILE__, __LINE__, __func__))

[[noreturn]] void vakCheckFailed(const char* expr, const char* file, int line, const char* func);

// Prints a fatal message on stream and ends the process with status 1. Every process-ending
// path of the library goes through here. The fuzz build (VAK_FUZZ) returns instead and leaves
// vakFatalPending() true, so every caller returns right after the call and the readers unwind.
void vakFatal(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The readers poll this once per statement, so outside the fuzz build it folds to a constant.
#ifdef VAK_FUZZ
extern bool vakFatalRaised;
inline bool vakFatalPending() {
    return vakFatalRaised;
}
inline void vakFatalClear() {
    vakFatalRaised = false;
}
#else
inline bool vakFatalPending() {
    return false;
}
inline void vakFatalClear() {}
#endif

// Zero-filled heap memory for count elements of size bytes, from malloc so vakFreeModel and
// users can free() it. A size that overflows, or memory that runs out, is fatal.
void* vakAlloc(uint64_t count, size_t size);

// A 1-based array of count + 1 vectors of width floats, element 0 included and zero.
float* vakAllocVectors(uint64_t count, int width);

// An own heap copy of text.
char* vakStrdup(const char* text);

// The directory of path (vakPathDir) joined to name by plain concatenation; caller frees.
char* vakJoinPath(const char* path, const char* name);

// The name a mtllib, usemtl or newmtl line gives: its second word when it holds two or more, its
// only word when it holds one. Writes it into name (kWordMax + 1 bytes); false when line holds
// no word, leaving name untouched.
bool vakNameArgument(const char* line, char* name);

namespace vak {
class Scanner;
}
// Reads count numbers as "%f %f %f" does into values, stopping at the first that does not read.
void vakReadReals(vak::Scanner& scanner, float* values, int count);

// Narrows mode to what model can serve, by the seven tests that drawing and writing share,
// printing messages[k] on stdout for each test k that holds. Returns the narrowed mode.
uint32_t vakNarrowMode(const Model* model, uint32_t mode, const char* const messages[7]);

// The weld's hash function is picked by a key that each weld draws afresh. The tests that attack
// it name a key of their own, find the bucket a vector's cell falls in under that key, and count
// the weld's work.
struct VakWeldKey {
    uint64_t a[3];
    uint64_t b;
};

// The bucket, in the table of a weld of count vectors with tolerance epsilon under key, of the
// cell of v; UINT32_MAX for a vector that stays out of the table.
uint32_t vakWeldHome(const VakWeldKey& key, uint32_t count, float epsilon, const float* v);

// For tests only: when pinned, each weld's first attempt uses key. steps counts the candidates
// tested for near-equality, attempts the attempts, both summed over every weld.
struct VakWeldProbe {
    bool pinned;
    VakWeldKey key;
    uint64_t steps;
    uint64_t attempts;
};
extern VakWeldProbe vakWeldProbe;

#endif
