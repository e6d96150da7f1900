/* A user's C program built against the installed library: reads a model, prepares and
 * measures it, and prints what it found. It draws nothing, having no window, but it links the
 * drawing entry points as a program that draws would. */
#include <vak.h>

#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    if (vakVersion() != VAK_VERSION) {
        printf("header %d, library %u\n", VAK_VERSION, (unsigned)vakVersion());
        return 3;
    }
    void (*volatile draw)(const Model*, uint32_t) = vakDraw;
    if (!draw)
        return 4;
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
