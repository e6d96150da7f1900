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

// Opens path for reading when it is a regular file, else NULL. The readers read a file twice and
// rewind between the passes, which a pipe, FIFO, device or directory cannot serve: one would
// read as empty or differently the second time, another would never end. A FIFO is opened
// without waiting for a writer, so refusing it cannot hang.
FILE* vakOpenRegular(const char* path);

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

// Sizes every array of a model once, at the counts its counting pass found: what the reader does
// between its two passes.
void vakAllocateArrays(Model* model);

// Creates a group named name at the head of model's list, without looking for one: vakAddGroup
// once it has found none, and the reader, which looks through an index of its own.
Group* vakPrependGroup(Model* model, const char* name);

// What vakFindMaterial does when no material is named name: prints its message, returns 0.
uint32_t vakMaterialMissing(const char* name);

// The largest of the model's three sizes as vakExtent measures them, but in double, so a size
// beyond the float range is not cut to the largest float; 0 without vertices. Needs vertices.
double vakLargestSize(const Model* model);

// Narrows mode to what model can serve, by the seven tests that drawing and writing share,
// printing messages[k] on stdout for each test k that holds. Returns the narrowed mode.
uint32_t vakNarrowMode(const Model* model, uint32_t mode, const char* const messages[7]);

#endif
