// The platform layer's keys and memory on Linux: getrandom, and huge pages for large arrays.
#include "platform.h"

#include <malloc.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

namespace vak::platform {

bool randomBytes(void* bytes, size_t size, bool wait) {
    return getrandom(bytes, size, wait ? 0 : GRND_NONBLOCK) == (ssize_t)size;
}

void preferHugePages(void* memory, size_t bytes) {
    const uintptr_t kHugePage = 2u << 20;
    uintptr_t begin = ((uintptr_t)memory + kHugePage - 1) & ~(kHugePage - 1);
    uintptr_t end = ((uintptr_t)memory + bytes) & ~(kHugePage - 1);
    if (end > begin)
        madvise((void*)begin, end - begin, MADV_HUGEPAGE);
}

// A large block that has a mapping of its own, as glibc gives one, starts two words before the
// block, on a page, and ends where the usable size does. Advice on part of a mapping would split
// it in two, and a block that spans two mappings can no longer grow by moving its pages; a block
// that does not look like its mapping is left.
void preferHugePagesForGrownBlock(void* memory, size_t bytes) {
    (void)bytes;
    uintptr_t begin = (uintptr_t)memory - 2 * sizeof(size_t);
    size_t length = malloc_usable_size(memory) + 2 * sizeof(size_t);
    long page = sysconf(_SC_PAGESIZE);
    if (page > 0 && begin % (uintptr_t)page == 0 && length % (size_t)page == 0)
        madvise((void*)begin, length, MADV_HUGEPAGE);
}

unsigned processors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return (unsigned)CPU_COUNT(&set);
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? (unsigned)online : 1;
}

} // namespace vak::platform
