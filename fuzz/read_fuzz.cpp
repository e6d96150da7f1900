// Reads arbitrary OBJ and MTL text: the input is split at its first NUL byte into an OBJ file
// and an MTL file beside it (which the OBJ text may name as m.mtl). The OBJ text is read from
// the file in small blocks, which the input's size chooses, again from memory in the reader's
// own blocks, and once more by the counting and the filling pass run one after the other. The
// three models must be the same to the byte, with the same messages: every fast path gives what
// the exact reads give wherever a block boundary falls, and the one-pass read gives what the
// two passes give.
#include "../tests/model_bytes.h"
#include "../tests/read_passes.h"
#include "model_files.h"
#include "scan.h"
#include "vak.h"

#include <stdlib.h>
#include <string.h>

namespace {

const fuzz::ModelFiles* files;
const size_t kReadSizes[] = {1, 2, 3, 7, 31, 64, 129};

// The messages of one read, each with its kind, one after the other.
std::string messages;

void record(VakMessageKind kind, const char* text, void*) {
    messages += kind == VAK_FAILURE ? "failure: " : "warning: ";
    messages += text;
}

// A read's model as bytes (empty for a failed read) and its messages.
template <typename Read> std::string readOnce(Read read) {
    messages.clear();
    Model* model = read();
    std::string result = (model ? vaktest::modelBytes(model) : std::string()) + '\0' + messages;
    if (model)
        vakFreeModel(model);
    return result;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    files = new fuzz::ModelFiles("read");
    vakSetMessageHandler(record, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string obj = files->write(data, size);
    if (obj.empty())
        return 0;
    const uint8_t* split = (const uint8_t*)memchr(data, 0, size);
    size_t objSize = split ? (size_t)(split - data) : size;
    vakSetScannerReadSize(kReadSizes[size % (sizeof kReadSizes / sizeof kReadSizes[0])]);
    std::string fromFile = readOnce([&] { return vakReadOBJ(obj.c_str()); });
    vakSetScannerReadSize(0);
    std::string fromMemory =
        readOnce([&] { return vakReadOBJFromMemory(data, objSize, obj.c_str()); });
    std::string inTwoPasses = readOnce([&] {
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
