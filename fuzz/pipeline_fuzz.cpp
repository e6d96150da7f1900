// Runs whatever model the reader makes of arbitrary OBJ and MTL text through the operations a
// program applies after reading, in an order the input chooses (fuzz/operations.h). The input's
// first kScriptSize bytes are the script; the rest is split at its first NUL byte into m.obj and
// m.mtl, as read_fuzz splits its input.
#include "model_files.h"
#include "operations.h"
#include "vak.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

namespace {

const fuzz::ModelFiles* files;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    files = fuzz::setUp("pipeline");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < fuzz::kScriptSize)
        return 0;
    fuzz::Script script = fuzz::readScript(data);
    std::string obj = files->write(data + fuzz::kScriptSize, size - fuzz::kScriptSize);
    if (obj.empty())
        return 0;
    Model* model = vakReadOBJ(obj.c_str());
    if (model) {
        fuzz::expectConsistent(model);
        fuzz::run(model, script);
        vakFreeModel(model);
    }
    return 0;
}
