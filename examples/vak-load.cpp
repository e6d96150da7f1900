// vak-load: reads every model named on the command line, as an application loading the user's
// files would. A message handler keeps the library from printing or ending the program: a file
// that fails to read is skipped with its message, and warnings are shown beside the model they
// belong to. Each model is owned by a std::unique_ptr that releases it with vakFreeModel.
//
//   vak-load FILE.obj...
//
// Prints one line per file and exits with 1 when any was skipped.
#include "vak.h"

#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using ModelPtr = std::unique_ptr<Model, decltype(&vakFreeModel)>;

// The warnings of the file being read; a failure's message comes from vakLastError.
void keepWarnings(VakMessageKind kind, const char* text, void* context) {
    if (kind == VAK_WARNING)
        static_cast<std::vector<std::string>*>(context)->push_back(text);
}

// Reads and prepares one model, or returns an empty pointer when that failed.
ModelPtr load(const char* path) {
    ModelPtr model(vakReadOBJ(path), vakFreeModel);
    if (!model)
        return model;
    vakFitUnitCube(model.get());
    // Preparing can fail too (out of memory): the model is then as it was, but not ready. Each
    // step is checked before the next, which needs what it makes.
    vakComputeFacetNormals(model.get());
    if (!vakLastError())
        vakVertexNormals(model.get(), 90);
    if (vakLastError())
        model.reset();
    return model;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> warnings;
    vakSetMessageHandler(keepWarnings, &warnings);
    std::vector<ModelPtr> models;
    for (int i = 1; i < argc; i++) {
        warnings.clear();
        ModelPtr model = load(argv[i]);
        if (model)
            printf("%s: %u vertices, %u triangles, %u materials\n", argv[i], model->numvertices,
                   model->numtriangles, model->nummaterials);
        else
            printf("%s: skipped: %s", argv[i], vakLastError());
        for (const std::string& warning : warnings)
            printf("%s: warning: %s", argv[i], warning.c_str());
        if (model)
            models.push_back(std::move(model));
    }
    printf("%zu of %d models loaded\n", models.size(), argc - 1);
    return models.size() == (size_t)(argc - 1) ? 0 : 1;
}
