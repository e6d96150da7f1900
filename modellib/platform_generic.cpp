// The platform layer's keys and memory on a POSIX system known for no more than POSIX gives:
// keys from /dev/urandom, which every such system has and which never waits once the system
// runs, and memory as malloc and realloc give it, with no advice.
#include "platform.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace vak::platform {

bool randomBytes(void* bytes, size_t size, bool) {
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char* at = (char*)bytes;
    while (size > 0) {
        ssize_t got = read(fd, at, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        at += got;
        size -= (size_t)got;
    }
    close(fd);
    return size == 0;
}

void preferHugePages(void*, size_t) {}

void preferHugePagesForGrownBlock(void*, size_t) {}

unsigned processors() {
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? (unsigned)online : 1;
}

} // namespace vak::platform
