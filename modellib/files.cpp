// Files that models name: the calling thread's file opener, opening a regular file for the
// readers, and the one path join that readers and writer share.
#include "files.h"
#include "common.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The caller's file opener on this thread; none by default.
struct OpenerState {
    VakOpenFile open = nullptr;
    VakCloseFile close = nullptr;
    void* context = nullptr;
};

thread_local OpenerState state;

} // namespace

void vakSetFileOpener(VakOpenFile open, VakCloseFile close, void* context) {
    state.open = open;
    state.close = open ? close : nullptr;
    state.context = open ? context : nullptr;
}

VakFileOpener vakFileOpener() {
    return {state.open, state.close, state.context};
}

FILE* vakOpenRegular(const char* path) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return NULL;
    struct stat status;
    // A regular file ignores O_NONBLOCK, so the stream reads it as any other.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return NULL;
    }
    FILE* file = fdopen(fd, "r");
    if (!file)
        close(fd);
    return file;
}

char* vakJoinPath(const char* path, const char* name) {
    vak::Owned<char> dir(vakPathDir(path));
    size_t dirLength = strlen(dir.get()), nameLength = strlen(name);
    char* joined = (char*)vakAlloc(dirLength + nameLength + 1, 1);
    memcpy(joined, dir.get(), dirLength);
    memcpy(joined + dirLength, name, nameLength + 1);
    return joined;
}

char* vakPathDir(const char* path) {
    VAK_CHECK(path);
    char* dir = NULL;
    if (!vakRunOperation([&] { dir = vakStrdup(path); }))
        return NULL;
    char* slash = strrchr(dir, '/');
    if (slash)
        slash[1] = '\0';
    else
        dir[0] = '\0';
    return dir;
}
