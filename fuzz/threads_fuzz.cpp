// Reads arbitrary OBJ and MTL text on several threads: the input is split at its first NUL byte
// into an OBJ file and an MTL file beside it (which the OBJ text may name as m.mtl). The OBJ text
// is read on one thread, then on two to four with parts so small (a test hook) that it is cut at
// every line that may begin a part, from memory and from the file. Every read must give the
// one-thread read's model to the byte, with the same messages.
#include "model_files.h"
#include "parts.h"
#include "vak.h"

#include <stdlib.h>
#include <string.h>

#include <string>

namespace {

const fuzz::ModelFiles* files;
const uint64_t kPartBytes[] = {1, 2, 3, 7, 16, 64};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    files = new fuzz::ModelFiles("threads");
    fuzz::recordMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string obj = files->write(data, size);
    if (obj.empty())
        return 0;
    size_t objSize = fuzz::ModelFiles::objLength(data, size);
    auto fromMemory = [&] { return vakReadOBJFromMemory(data, objSize, obj.c_str()); };
    auto fromFile = [&] { return vakReadOBJ(obj.c_str()); };
    std::string one = fuzz::readOnce(fromMemory);
    vakSetReadThreads(2 + (unsigned)(size % 3));
    vakSetReadPartBytes(kPartBytes[size % (sizeof kPartBytes / sizeof kPartBytes[0])]);
    std::string many = fuzz::readOnce(fromMemory);
    std::string manyFromFile = fuzz::readOnce(fromFile);
    vakSetReadThreads(1);
    vakSetReadPartBytes(0);
    if (many != one || manyFromFile != one)
        abort();
    return 0;
}
