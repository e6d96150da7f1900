// The narrowing of a mode to what a model can serve, shared by drawing and writing.
#include "common.h"
#include "private.h"

uint32_t vakPrivateNarrowMode(const Model* model, uint32_t mode, const char* const messages[7],
                              const char* vertexColorMessage) {
    // Each test sees the mode as the ones before it left it; the order decides which warnings
    // appear, e.g. flat and smooth without normals warns about the normals only.
    auto narrow = [&](bool holds, uint32_t bit, const char* message) {
        if (holds) {
            vakWarn(stdout, "%s", message);
            mode &= ~bit;
        }
    };
    narrow((mode & MODE_FLAT) && !model->facetnorms, MODE_FLAT, messages[0]);
    narrow((mode & MODE_SMOOTH) && !model->normals, MODE_SMOOTH, messages[1]);
    narrow((mode & MODE_TEXTURE) && !model->texcoords, MODE_TEXTURE, messages[2]);
    narrow((mode & MODE_FLAT) && (mode & MODE_SMOOTH), MODE_FLAT, messages[3]);
    narrow((mode & MODE_COLOR) && !model->materials, MODE_COLOR, messages[4]);
    narrow((mode & MODE_MATERIAL) && !model->materials, MODE_MATERIAL, messages[5]);
    narrow((mode & MODE_COLOR) && (mode & MODE_MATERIAL), MODE_COLOR, messages[6]);
    if (vertexColorMessage)
        narrow((mode & MODE_VERTEXCOLOR) && !model->colors, MODE_VERTEXCOLOR, vertexColorMessage);
    return mode;
}
