// Reads arbitrary OBJ and MTL text: the input is split at its first NUL byte into an OBJ file
// and an MTL file beside it (which the OBJ text may name as m.mtl). The OBJ text is read from
// the file in small blocks, which the input's size chooses, and again from memory in the
// reader's own blocks, and the two models must be the same to the byte: every fast path gives
// what the exact reads give wherever a block boundary falls.
#include "../tests/model_bytes.h"
#include "model_files.h"
#include "scan.h"
#include "vak.h"

#include <stdlib.h>
#include <string.h>

namespace {

const fuzz::ModelFiles* files;
const size_t kReadSizes[] = {1, 2, 3, 7, 31, 64, 129};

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
    vakSetScannerReadSize(kReadSizes[size % (sizeof kReadSizes / sizeof kReadSizes[0])]);
    Model* fromFile = vakReadOBJ(obj.c_str());
    vakSetScannerReadSize(0);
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
