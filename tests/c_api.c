/* Compiled as C99: the public header must stay valid C, and the records usable from C. */
#include "vak.h"

#include <stdlib.h>

size_t vakCApiModelSize(void) {
    Model model = {0};
    Triangle triangle = {{1, 2, 3}, {0, 0, 0}, {0, 0, 0}, 0};
    model.triangles = &triangle;
    return sizeof model + model.triangles->vindex[2] + (MODE_SMOOTH | MODE_MATERIAL);
}
