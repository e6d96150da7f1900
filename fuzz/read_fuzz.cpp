// Reads arbitrary OBJ and MTL text: the input is split at its first NUL byte into an OBJ file
// and an MTL file beside it (which the OBJ text may name as m.mtl), and the model is read and
// released. The fuzz build turns the library's fatal exits into early returns.
#include "internal.h"
#include "model_files.h"
#include "vak.h"

#include <stdio.h>
#include <stdlib.h>

namespace {

const fuzz::ModelFiles* files;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    files = new fuzz::ModelFiles("read");
    // The readers' warnings would drown libFuzzer's own output.
    if (!freopen("/dev/null", "w", stdout))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string obj = files->write(data, size);
    if (obj.empty())
        return 0;
    Model* model = vakReadOBJ(obj.c_str());
    if (model)
        vakFreeModel(model);
    vakFatalClear();
    return 0;
}
