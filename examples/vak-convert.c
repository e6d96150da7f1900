/* vak-convert: reads an OBJ model, welds its near-equal vertices, recomputes facet and vertex
 * normals, gives it texture coordinates and writes it out with its materials, which go to a
 * library named after OUT (out.obj gets out.mtl). A failed write ends with status 1.
 *
 *   vak-convert IN.obj OUT.obj [EPSILON [ANGLE]]
 *
 * EPSILON is the welding tolerance per coordinate (default 0.0001), ANGLE the smoothing angle in
 * degrees (default 90). Texture coordinates are sphere-mapped from the new normals. */
#include "vak.h"

#include <stdio.h>
#include <stdlib.h>

static float numberArgument(const char* text, const char* what) {
    char* end;
    float value = strtof(text, &end);
    if (end == text || *end != '\0') {
        fprintf(stderr, "vak-convert: %s \"%s\" is not a number\n", what, text);
        exit(2);
    }
    return value;
}

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) {
        fprintf(stderr, "usage: vak-convert IN.obj OUT.obj [EPSILON [ANGLE]]\n");
        return 2;
    }
    float epsilon = argc > 3 ? numberArgument(argv[3], "epsilon") : 0.0001f;
    float angle = argc > 4 ? numberArgument(argv[4], "angle") : 90.0f;

    Model* model = vakReadOBJ(argv[1]);
    uint32_t before = model->numvertices;
    vakMergeVertices(model, epsilon);
    vakComputeFacetNormals(model);
    vakVertexNormals(model, angle);
    vakSphereMapTexCoords(model);
    vakWriteOBJ(model, argv[2], MODE_SMOOTH | MODE_TEXTURE | MODE_MATERIAL);

    printf("%s: %u vertices welded to %u, %u triangles, %u normals, %u groups\n", argv[2], before,
           model->numvertices, model->numtriangles, model->numnormals, model->numgroups);
    vakFreeModel(model);
    return 0;
}
