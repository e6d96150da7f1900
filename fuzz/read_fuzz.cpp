// Reads arbitrary OBJ and MTL text: the input is split at its first NUL byte into an OBJ file
// and an MTL file beside it (which the OBJ text may name as m.mtl). The OBJ text is read from
// the file and again from memory, and the two models must be the same to the byte.
#include "../tests/model_bytes.h"
#include "model_files.h"
#include "vak.h"

#include <stdlib.h>
#include <string.h>

namespace {

const fuzz::ModelFiles* files;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    files = new fuzz::ModelFiles("read");
    fuzz::quietMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string obj = files->write(data, size);
    if (obj.empty())
        return 0;
    const uint8_t* split = (const uint8_t*)memchr(data, 0, size);
    size_t objSize = split ? (size_t)(split - data) : size;
    Model* fromFile = vakReadOBJ(obj.c_str());
    Model* fromMemory = vakReadOBJFromMemory(data, objSize, obj.c_str());
    if ((fromFile == NULL) != (fromMemory == NULL))
        abort();
    if (fromFile && vaktest::modelBytes(fromFile) != vaktest::modelBytes(fromMemory))
        abort();
    if (fromFile) {
        vakFreeModel(fromFile);
        vakFreeModel(fromMemory);
    }
    return 0;
}
