// Reads a file that changes between the reader's two passes: the counting pass reads one OBJ
// text and the filling pass another, with a separately fuzzed MTL library beside them. The model
// must come out consistent whatever the two texts are. It then goes through the pipeline's
// operations (fuzz/operations.h) with the script's arguments, and is written under a fuzzed file
// name and its materials under a fuzzed library name, each read back and compared by counts.
//
// The input: kScriptSize script bytes, then four parts split at NUL bytes: the counted OBJ, the
// filled OBJ, the MTL (m.mtl, which both may name) and the name to write under.
#include "../tests/read_passes.h"
#include "model_files.h"
#include "operations.h"
#include "vak.h"

#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

const fuzz::ModelFiles* files;

// The next part of [*data, end), up to a NUL byte or the end, which it steps past.
std::string part(const uint8_t** data, const uint8_t* end) {
    const uint8_t* split = (const uint8_t*)memchr(*data, 0, (size_t)(end - *data));
    const uint8_t* stop = split ? split : end;
    std::string text((const char*)*data, (size_t)(stop - *data));
    *data = split ? split + 1 : end;
    return text;
}

// The two passes over the counted and the filled text, as vakReadOBJ would run them on a file
// that changed in between; null when a failure cut the read short.
Model* readChanging(const std::string& counted, const std::string& filled) {
    std::string countedPath = files->put("c.obj", (const uint8_t*)counted.data(), counted.size());
    std::string filledPath = files->put("f.obj", (const uint8_t*)filled.data(), filled.size());
    FILE* first = fopen(countedPath.c_str(), "r");
    FILE* second = fopen(filledPath.c_str(), "r");
    fuzz::expect(first && second);
    Model* model = vaktest::readPasses(files->path("m.obj").c_str(), first, second);
    fclose(first);
    fclose(second);
    return model;
}

// Writes the materials under name, which may hold directories, and reads them back: the library
// stays in the directory, under the last component of name, with as many materials, or one more
// where the model's material 0 is not the reader's own "default" (which is written without a
// newmtl line of its own).
void writeLibrary(const Model* model, const std::string& name) {
    std::string obj = files->path("m.obj");
    vakWriteMTL(model, obj.c_str(), name.c_str());
    bool complete = vakLastError() == NULL;
    size_t slash = name.rfind('/');
    std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    Model* back = (Model*)calloc(1, sizeof(Model));
    fuzz::expect(back != nullptr);
    back->path = strdup(obj.c_str());
    vakReadMTL(back, last.c_str());
    bool ownDefault = model->nummaterials > 0 && strcmp(model->materials[0].name, "default") == 0;
    fuzz::expect(!complete || (vakLastError() == NULL &&
                               back->nummaterials == model->nummaterials + (ownDefault ? 0 : 1)));
    vakFreeModel(back);
}

// Whether a temporary file of the writer is left in the directory: every write, failed or not,
// removes or renames its own.
bool temporaryLeft() {
    DIR* dir = opendir(files->path("").c_str());
    fuzz::expect(dir != nullptr);
    bool left = false;
    while (const dirent* entry = readdir(dir))
        left |= strncmp(entry->d_name, ".vak-", 5) == 0;
    closedir(dir);
    return left;
}

// name as a file name of the directory: no directories, never empty.
std::string fileName(std::string name) {
    for (char& c : name)
        if (c == '/')
            c = '_';
    return name.empty() ? "w" : name;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    files = fuzz::setUp("passes");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < fuzz::kScriptSize)
        return 0;
    fuzz::Script script = fuzz::readScript(data);
    const uint8_t* at = data + fuzz::kScriptSize;
    const uint8_t* end = data + size;
    std::string counted = part(&at, end), filled = part(&at, end), mtl = part(&at, end);
    std::string name = part(&at, end);
    files->reset();
    files->put("m.mtl", (const uint8_t*)mtl.data(), mtl.size());
    Model* model = readChanging(counted, filled);
    if (!model)
        return 0;
    fuzz::expect(vaktest::isConsistent(model));
    fuzz::expectConsistent(model);
    fuzz::run(model, script);
    fuzz::writeAndRead(model, script.mode, files->path(fileName(name).c_str()));
    fuzz::expectConsistent(model);
    writeLibrary(model, name);
    // A name of the writer's own temporary form would leave such a file on purpose.
    fuzz::expect(name.find(".vak-") != std::string::npos || !temporaryLeft());
    vakFreeModel(model);
    return 0;
}
