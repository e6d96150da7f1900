// Checked allocation: every array and string the library makes, from malloc so that
// vakFreeModel and callers can free() it, with the failures of sizes that overflow and memory that
// runs out, and huge pages for the large arrays that are filled at once.
#include "common.h"

#include <malloc.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Arrays this large are filled right after allocation; huge pages spare most of the page faults
// that filling them would take.
constexpr size_t kHugeArray = 8u << 20;

void preferHugePages(void* memory, size_t bytes) {
    const uintptr_t kHugePage = 2u << 20;
    uintptr_t begin = ((uintptr_t)memory + kHugePage - 1) & ~(kHugePage - 1);
    uintptr_t end = ((uintptr_t)memory + bytes) & ~(kHugePage - 1);
    if (end > begin)
        madvise((void*)begin, end - begin, MADV_HUGEPAGE);
}

// Test hook: allocations on this thread until the one that fails, or 0.
thread_local uint64_t allocationsLeft = 0;

} // namespace

void vakFailAllocation(uint64_t n) {
    allocationsLeft = n;
}

// Whether this allocation is the one the test hook makes fail.
static bool injectedFailure() {
    return allocationsLeft != 0 && --allocationsLeft == 0;
}

// The bytes of count elements of size; a count that does not fit size_t on this target fails.
static size_t arrayBytes(uint64_t count, size_t size) {
    if (count > SIZE_MAX / (size ? size : 1))
        vakFatal(stderr, "vakAlloc() failed: %llu elements of %zu bytes do not fit in memory.\n",
                 (unsigned long long)count, size);
    return (size_t)count * size;
}

// Fails as an allocation does when memory is null.
static void* checkedBlock(void* memory, size_t bytes) {
    if (!memory)
        vakFatal(stderr, "vakAlloc() failed: out of memory for %zu bytes.\n", bytes);
    return memory;
}

// malloc(0) may legitimately return NULL: both ask for at least one byte.
void* vakAlloc(uint64_t count, size_t size) {
    size_t bytes = arrayBytes(count, size);
    void* memory = checkedBlock(injectedFailure() ? NULL : calloc(bytes ? bytes : 1, 1), bytes);
    if (bytes >= kHugeArray)
        preferHugePages(memory, bytes);
    return memory;
}

void* vakAllocUncleared(uint64_t count, size_t size) {
    size_t bytes = arrayBytes(count, size);
    void* memory = checkedBlock(injectedFailure() ? NULL : malloc(bytes ? bytes : 1), bytes);
    if (bytes >= kHugeArray)
        preferHugePages(memory, bytes);
    return memory;
}

// Asks for huge pages for the whole of a large block that has a mapping of its own, as glibc
// gives one: it starts two words before the block, on a page, and ends where the usable size
// does. Advice on part of a mapping would split it in two, and a block that spans two mappings
// can no longer grow by moving its pages; a block that does not look like its mapping is left.
static void preferHugePagesForMapping(void* memory, size_t bytes) {
    uintptr_t begin = (uintptr_t)memory - 2 * sizeof(size_t);
    size_t length = malloc_usable_size(memory) + 2 * sizeof(size_t);
    long page = sysconf(_SC_PAGESIZE);
    if (bytes >= kHugeArray && page > 0 && begin % (uintptr_t)page == 0 &&
        length % (size_t)page == 0)
        madvise((void*)begin, length, MADV_HUGEPAGE);
}

void* vakResize(void* memory, uint64_t count, size_t size, bool hugePages) {
    size_t bytes = arrayBytes(count, size);
    void* resized =
        checkedBlock(injectedFailure() ? NULL : realloc(memory, bytes ? bytes : 1), bytes);
    if (hugePages)
        preferHugePagesForMapping(resized, bytes);
    return resized;
}

float* vakAllocVectors(uint64_t count, int width) {
    return (float*)vakAlloc((count + 1) * (uint64_t)width, sizeof(float));
}

char* vakStrdup(const char* text) {
    size_t length = strlen(text);
    char* copy = (char*)vakAlloc(length + 1, 1);
    memcpy(copy, text, length + 1);
    return copy;
}
