// Files that models name: the calling thread's file opener and the one path join that readers
// and writer share.
#include "files.h"
#include "common.h"
#include "platform.h"

#include <string.h>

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
    char* slash = (char*)vak::platform::lastSeparator(dir);
    if (slash)
        slash[1] = '\0';
    else
        dir[0] = '\0';
    return dir;
}
