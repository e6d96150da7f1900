/* A user's shared object, such as a plugin or a Python extension, with the static library linked
 * into it: the archives must be position-independent for this to link. */
#include <vak.h>

unsigned pluginCountTriangles(const char* path) {
    Model* model = vakReadOBJ(path);
    unsigned count = model->numtriangles;
    vakFreeModel(model);
    return count;
}
