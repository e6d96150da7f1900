/* A user's C program built against the installed library: reads a model, prepares and
 * measures it, and prints what it found. */
#include <vak.h>

#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    Model* model = vakReadOBJ(argv[1]);
    float size[3];
    vakExtent(model, size);
    vakComputeFacetNormals(model);
    vakVertexNormals(model, 90.0f);
    printf("%u vertices, %u triangles, %u normals, %u groups, size %g %g %g\n", model->numvertices,
           model->numtriangles, model->numnormals, model->numgroups, size[0], size[1], size[2]);
    vakFreeModel(model);
    return 0;
}
