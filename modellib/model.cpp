// The model record's lifetime and lookups, and the small shared helpers declared in internal.h.
#include "internal.h"

#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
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

} // namespace

#ifdef VAK_FUZZ
bool vakFatalRaised = false;
#endif

void vakCheckFailed(const char* expr, const char* file, int line, const char* func) {
    fflush(stdout);
    fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", file, line, func, expr);
    abort();
}

void vakFatal(FILE* stream, const char* format, ...) {
#ifdef VAK_FUZZ
    (void)stream;
    (void)format;
    vakFatalRaised = true;
#else
    // Warnings already printed on stdout come before the message that ends the process.
    fflush(stdout);
    va_list args;
    va_start(args, format);
    vfprintf(stream, format, args);
    va_end(args);
    exit(1);
#endif
}

void* vakAlloc(uint64_t count, size_t size) {
    // calloc checks count * size itself, but the count may not fit size_t on every target, and
    // malloc(0) may legitimately return NULL: ask for at least one byte.
    if (count > SIZE_MAX / (size ? size : 1)) {
        vakFatal(stderr, "vakAlloc() failed: %llu elements of %zu bytes do not fit in memory.\n",
                 (unsigned long long)count, size);
        return NULL;
    }
    size_t bytes = (size_t)count * size;
    void* memory = calloc(bytes ? bytes : 1, 1);
    if (!memory)
        vakFatal(stderr, "vakAlloc() failed: out of memory for %zu bytes.\n", bytes);
    else if (bytes >= kHugeArray)
        preferHugePages(memory, bytes);
    return memory;
}

float* vakAllocVectors(uint64_t count, int width) {
    return (float*)vakAlloc((count + 1) * (uint64_t)width, sizeof(float));
}

char* vakStrdup(const char* text) {
    size_t length = strlen(text);
    char* copy = (char*)vakAlloc(length + 1, 1);
    if (copy)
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
    char* dir = vakPathDir(path);
    size_t dirLength = strlen(dir), nameLength = strlen(name);
    char* joined = (char*)vakAlloc(dirLength + nameLength + 1, 1);
    if (joined) {
        memcpy(joined, dir, dirLength);
        memcpy(joined + dirLength, name, nameLength + 1);
    }
    free(dir);
    return joined;
}

uint32_t vakNarrowMode(const Model* model, uint32_t mode, const char* const messages[7]) {
    // Each test sees the mode as the ones before it left it; the order decides which warnings
    // appear, e.g. flat and smooth without normals warns about the normals only.
    auto narrow = [&](bool holds, uint32_t bit, int message) {
        if (holds) {
            fputs(messages[message], stdout);
            mode &= ~bit;
        }
    };
    narrow((mode & MODE_FLAT) && !model->facetnorms, MODE_FLAT, 0);
    narrow((mode & MODE_SMOOTH) && !model->normals, MODE_SMOOTH, 1);
    narrow((mode & MODE_TEXTURE) && !model->texcoords, MODE_TEXTURE, 2);
    narrow((mode & MODE_FLAT) && (mode & MODE_SMOOTH), MODE_FLAT, 3);
    narrow((mode & MODE_COLOR) && !model->materials, MODE_COLOR, 4);
    narrow((mode & MODE_MATERIAL) && !model->materials, MODE_MATERIAL, 5);
    narrow((mode & MODE_COLOR) && (mode & MODE_MATERIAL), MODE_COLOR, 6);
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
    Group* group = vakFindGroup(model, name);
    return group ? group : vakPrependGroup(model, name);
}

Group* vakPrependGroup(Model* model, const char* name) {
    Group* group = (Group*)vakAlloc(1, sizeof(Group));
    if (!group)
        return NULL;
    group->name = vakStrdup(name);
    group->next = model->groups;
    model->groups = group;
    model->numgroups++;
    return group;
}

uint32_t vakFindMaterial(const Model* model, const char* name) {
    for (uint32_t i = 0; i < model->nummaterials; i++)
        if (strcmp(model->materials[i].name, name) == 0)
            return i;
    return vakMaterialMissing(name);
}

uint32_t vakMaterialMissing(const char* name) {
    printf("vakFindMaterial():  can't find material \"%s\".\n", name);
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
            free(model->materials[i].name);
        free(model->materials);
    }
    while (model->groups) {
        Group* group = model->groups;
        model->groups = group->next;
        free(group->name);
        free(group->triangles);
        free(group);
    }
    free(model);
}

char* vakPathDir(const char* path) {
    char* dir = vakStrdup(path);
    if (!dir)
        return NULL;
    char* slash = strrchr(dir, '/');
    if (slash)
        slash[1] = '\0';
    else
        dir[0] = '\0';
    return dir;
}
