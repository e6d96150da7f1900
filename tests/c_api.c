/* Compiled as C99: the public header must stay valid C, and the records usable from C. */
#include "vak.h"

#include <stdlib.h>

size_t vakCApiModelSize(void) {
    Model model = {0};
    Triangle triangle = {{1, 2, 3}, {0, 0, 0}, {0, 0, 0}, 0};
    model.triangles = &triangle;
    return sizeof model + model.triangles->vindex[2] + (MODE_SMOOTH | MODE_MATERIAL);
}

static void vakCApiIgnore(VakMessageKind kind, const char* text, void* context) {
    (void)kind;
    (void)text;
    (void)context;
}

/* The handler, the opener and the memory reader, as C declares and calls them. */
const char* vakCApiQuietRead(const char* text, size_t size) {
    Model* model;
    vakSetMessageHandler(vakCApiIgnore, NULL);
    vakSetFileOpener(NULL, NULL, NULL);
    model = vakReadOBJFromMemory(text, size, "memory.obj");
    if (model)
        vakFreeModel(model);
    vakSetMessageHandler(NULL, NULL);
    return vakLastError();
}

/* The lookups take a model that is only read, so a const one serves. */
uint32_t vakCApiLookups(const Model* model) {
    return (vakFindGroup(model, "default") != NULL) + vakFindMaterial(model, "default");
}

static bool vakCApiGoOn(uint64_t done, uint64_t total, void* context) {
    (void)context;
    return done <= total;
}

/* The progress handler, as C declares it. */
void vakCApiProgress(void) {
    vakSetProgressHandler(vakCApiGoOn, NULL);
    vakSetProgressHandler(NULL, NULL);
}
