// Reads arbitrary OBJ and MTL text: the input is split at its first NUL byte into an OBJ file
// and an MTL file beside it (which the OBJ text may name as m.mtl), and the model is read and
// released. The fuzz build turns the library's fatal exits into early returns.
#include "internal.h"
#include "vak.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace {

std::string directory;

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        abort();
    fwrite(data, 1, size, file);
    fclose(file);
}

// Leaves no trace in /tmp once the run ends.
void removeDirectory() {
    remove((directory + "/m.obj").c_str());
    remove((directory + "/m.mtl").c_str());
    rmdir(directory.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/vak-fuzz-read-XXXXXX";
    if (!mkdtemp(pattern))
        abort();
    directory = pattern;
    atexit(removeDirectory);
    // The readers' warnings would drown libFuzzer's own output.
    if (!freopen("/dev/null", "w", stdout))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* split = (const uint8_t*)memchr(data, 0, size);
    size_t objSize = split ? (size_t)(split - data) : size;
    // A library name climbing out of the directory could name a device that never ends.
    if (memmem(data, objSize, "..", 2))
        return 0;
    std::string obj = directory + "/m.obj";
    writeFile(obj, data, objSize);
    writeFile(directory + "/m.mtl", split ? split + 1 : data, split ? size - objSize - 1 : 0);
    Model* model = vakReadOBJ(obj.c_str());
    if (model)
        vakFreeModel(model);
    vakFatalClear();
    return 0;
}
