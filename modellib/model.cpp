// The model record's lifetime and lookups, and the small shared helpers declared in internal.h.
#include "internal.h"

#include <fcntl.h>
#include <malloc.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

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

// What the library keeps for each thread: the caller's handler and file opener, and how the
// last operation that can fail ended. Everything else lives in the caller's models.
struct ThreadState {
    VakMessageHandler handler = nullptr;
    void* handlerContext = nullptr;
    VakOpenFile open = nullptr;
    VakCloseFile close = nullptr;
    void* openContext = nullptr;
    std::string failure; // the message of the failure that ended the last operation
    bool failed = false;
    int depth = 0;                // public operations under way, one inside another
    uint64_t allocationsLeft = 0; // test hook: allocations until the one that fails, or 0
};

thread_local ThreadState state;

// The one place a message goes out: to the handler, or printed on stream.
void deliver(VakMessageKind kind, FILE* stream, const char* format, va_list args) {
    if (!state.handler) {
        // Warnings already printed on stdout come before a message on stderr.
        if (kind == VAK_FAILURE)
            fflush(stdout);
        vfprintf(stream, format, args);
        return;
    }
    va_list measure;
    va_copy(measure, args);
    int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text(length > 0 ? (size_t)length : 0, '\0');
    vsnprintf(&text[0], text.size() + 1, format, args);
    if (kind == VAK_FAILURE) {
        state.failure = text;
        state.failed = true;
    }
    state.handler(kind, text.c_str(), state.handlerContext);
}

void message(VakMessageKind kind, FILE* stream, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void message(VakMessageKind kind, FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    deliver(kind, stream, format, args);
    va_end(args);
}

// Ends the failing operation: the process without a handler, the operation with one. Whether
// there was a handler is taken before the message went out, so a handler that removes itself
// still gets its failure back as a return.
[[noreturn]] void fail(bool handled) {
    if (!handled)
        exit(1);
    throw vak::Failure();
}

} // namespace

void vakCheckFailed(const char* expr, const char* file, int line, const char* func) {
    fflush(stdout);
    fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", file, line, func, expr);
    abort();
}

void vakWarn(FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    deliver(VAK_WARNING, stream, format, args);
    va_end(args);
}

void vakFatal(FILE* stream, const char* format, ...) {
    bool handled = state.handler != nullptr;
    va_list args;
    va_start(args, format);
    deliver(VAK_FAILURE, stream, format, args);
    va_end(args);
    fail(handled);
}

void vakRecoverable(FILE* stream, const char* format, ...) {
    bool handled = state.handler != nullptr;
    va_list args;
    va_start(args, format);
    deliver(handled ? VAK_WARNING : VAK_FAILURE, stream, format, args);
    va_end(args);
    if (!handled)
        fail(false);
}

VakFileOpener vakFileOpener() {
    return {state.open, state.close, state.openContext};
}

vak::Operation::Operation() : outermost_(state.depth++ == 0) {
    if (outermost_) {
        state.failed = false;
        state.failure.clear();
    }
}

vak::Operation::~Operation() {
    state.depth--;
}

void vak::Operation::outOfMemory() {
    bool handled = state.handler != nullptr;
    message(VAK_FAILURE, stderr, "vakAlloc() failed: out of memory.\n");
    if (!handled)
        exit(1);
}

bool vakRunOperationCall(void (*body)(void* context), void* context) {
    return vakRunOperation([&] { body(context); });
}

void vakSetMessageHandler(VakMessageHandler handler, void* context) {
    state.handler = handler;
    state.handlerContext = handler ? context : nullptr;
}

const char* vakLastError(void) {
    return state.failed ? state.failure.c_str() : NULL;
}

void vakSetFileOpener(VakOpenFile open, VakCloseFile close, void* context) {
    state.open = open;
    state.close = open ? close : nullptr;
    state.openContext = open ? context : nullptr;
}

void vakFailAllocation(uint64_t n) {
    state.allocationsLeft = n;
}

// Whether this allocation is the one the test hook makes fail.
static bool injectedFailure() {
    return state.allocationsLeft != 0 && --state.allocationsLeft == 0;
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

void vakReleaseMaterial(Material* material) {
    free(material->name);
    for (uint32_t i = 0; i < material->nummaps; i++) {
        free(material->maps[i].keyword);
        free(material->maps[i].options);
        free(material->maps[i].file);
    }
    free(material->maps);
    free(material->statements);
}

uint32_t vakNarrowMode(const Model* model, uint32_t mode, const char* const messages[7],
                       const char* vertexColorMessage) {
    // Each test sees the mode as the ones before it left it; the order decides which warnings
    // appear, e.g. flat and smooth without normals warns about the normals only.
    auto narrow = [&](bool holds, uint32_t bit, const char* message) {
        if (holds) {
            vakWarn(stdout, "%s", message);
            mode &= ~bit;
        }
    };
    narrow((mode & MODE_FLAT) && !model->facetnorms, MODE_FLAT, messages[0]);
    narrow((mode & MODE_SMOOTH) && !model->normals, MODE_SMOOTH, messages[1]);
    narrow((mode & MODE_TEXTURE) && !model->texcoords, MODE_TEXTURE, messages[2]);
    narrow((mode & MODE_FLAT) && (mode & MODE_SMOOTH), MODE_FLAT, messages[3]);
    narrow((mode & MODE_COLOR) && !model->materials, MODE_COLOR, messages[4]);
    narrow((mode & MODE_MATERIAL) && !model->materials, MODE_MATERIAL, messages[5]);
    narrow((mode & MODE_COLOR) && (mode & MODE_MATERIAL), MODE_COLOR, messages[6]);
    if (vertexColorMessage)
        narrow((mode & MODE_VERTEXCOLOR) && !model->colors, MODE_VERTEXCOLOR, vertexColorMessage);
    return mode;
}

Group* vakFindGroup(Model* model, const char* name) {
    VAK_CHECK(model);
    for (Group* group = model->groups; group; group = group->next)
        if (strcmp(group->name, name) == 0)
            return group;
    return NULL;
}

Group* vakAddGroup(Model* model, const char* name) {
    Group* group = NULL;
    vakRunOperation([&] {
        group = vakFindGroup(model, name);
        if (!group)
            group = vakPrependGroup(model, name);
    });
    return group;
}

Group* vakPrependGroup(Model* model, const char* name) {
    vak::Owned<char> copy(vakStrdup(name));
    Group* group = (Group*)vakAlloc(1, sizeof(Group));
    group->name = copy.release();
    group->next = model->groups;
    model->groups = group;
    model->numgroups++;
    return group;
}

uint32_t vakFindMaterial(const Model* model, const char* name) {
    VAK_CHECK(model);
    for (uint32_t i = 0; i < model->nummaterials; i++)
        if (strcmp(model->materials[i].name, name) == 0)
            return i;
    return vakMaterialMissing(name);
}

uint32_t vakMaterialMissing(const char* name) {
    vakWarn(stdout, "vakFindMaterial():  can't find material \"%s\".\n", name);
    return 0;
}

void vakFreeModel(Model* model) {
    VAK_CHECK(model);
    free(model->path);
    free(model->mtllib);
    free(model->vertices);
    free(model->normals);
    free(model->texcoords);
    free(model->facetnorms);
    free(model->triangles);
    if (model->materials) {
        for (uint32_t i = 0; i < model->nummaterials; i++)
            vakReleaseMaterial(&model->materials[i]);
        free(model->materials);
    }
    free(model->facematerials);
    free(model->colors);
    for (uint32_t i = 1; model->objects && i <= model->numobjects; i++)
        free(model->objects[i]);
    free(model->objects);
    free(model->faceobjects);
    free(model->facesmoothing);
    free(model->segments);
    free(model->points);
    while (model->groups) {
        Group* group = model->groups;
        model->groups = group->next;
        free(group->name);
        free(group->triangles);
        free(group->segments);
        free(group->points);
        free(group);
    }
    free(model);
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
