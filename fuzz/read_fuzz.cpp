// Reads arbitrary OBJ and MTL text: the input is split at its first NUL byte into an OBJ file
// and an MTL file beside it (which the OBJ text may name as m.mtl). The OBJ text is read from
// the file in small blocks, which the input's size chooses, again from memory in the reader's
// own blocks, and once more by the counting and the filling pass run one after the other. The
// three models must be the same to the byte, with the same messages: every fast path gives what
// the exact reads give wherever a block boundary falls, and the one-pass read gives what the
// two passes give.
#include "../tests/read_passes.h"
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
    fuzz::recordMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string obj = files->write(data, size);
    if (obj.empty())
        return 0;
    size_t objSize = fuzz::ModelFiles::objLength(data, size);
    vakSetScannerReadSize(kReadSizes[size % (sizeof kReadSizes / sizeof kReadSizes[0])]);
    std::string fromFile = fuzz::readOnce([&] { return vakReadOBJ(obj.c_str()); });
    vakSetScannerReadSize(0);
    std::string fromMemory =
        fuzz::readOnce([&] { return vakReadOBJFromMemory(data, objSize, obj.c_str()); });
    std::string inTwoPasses = fuzz::readOnce([&] {
        FILE* counted = fopen(obj.c_str(), "r");
        FILE* filled = fopen(obj.c_str(), "r");
        if (!counted || !filled)
            abort();
        Model* model = vaktest::readPasses(obj.c_str(), counted, filled);
        fclose(counted);
        fclose(filled);
        return model;
    });
    if (fromFile != fromMemory || fromMemory != inTwoPasses)
        abort();
    return 0;
}
