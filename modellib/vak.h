/* vak: reads Wavefront OBJ models and their MTL materials into one plain record, prepares them
 * (bounds, normals, texture coordinates, welding), draws them with OpenGL and writes them back.
 *
 * Conventions. Every operation but vakReadOBJ takes the model first and changes it in place;
 * the library keeps no state between calls. Nothing returns an error code: warnings go to stdout
 * and the call goes on; a file that cannot be opened prints "vakXxx() failed: ..." on stderr
 * and ends the process with status 1; a broken precondition (a NULL model, an array an
 * operation needs) prints "file:line: function: Assertion `expr' failed." and aborts, in every
 * build type. Numbers are read and written independently of the process locale. */
#ifndef VAK_H
#define VAK_H

#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Mode flags for vakDraw and vakWriteOBJ. A mode the model cannot serve is narrowed with a
 * printed warning before use. */
#define MODE_NONE 0u      /* positions only */
#define MODE_FLAT 1u      /* one facet normal per triangle */
#define MODE_SMOOTH 2u    /* one vertex normal per corner */
#define MODE_TEXTURE 4u   /* one texture coordinate per corner */
#define MODE_COLOR 8u     /* each group's diffuse colour as the current colour */
#define MODE_MATERIAL 16u /* each group's full material */

/* One triangle: per-corner indices into the model's 1-based arrays. */
typedef struct Triangle {
    uint32_t vindex[3]; /* vertex index of each corner */
    uint32_t nindex[3]; /* normal index of each corner */
    uint32_t tindex[3]; /* texture coordinate index of each corner */
    uint32_t findex;    /* facet normal index, set by vakComputeFacetNormals */
} Triangle;

/* A material, with colours as RGBA and shininess on OpenGL's 0 to 128 scale. */
typedef struct Material {
    char* name;        /* owned */
    float diffuse[4];  /* RGBA */
    float ambient[4];  /* RGBA */
    float specular[4]; /* RGBA */
    float emissive[4]; /* RGBA; not read from files, not used */
    float shininess;   /* specular exponent, 0 to 128 */
} Material;

/* A named group of triangles sharing one material. */
typedef struct Group {
    char* name;            /* owned; compared byte for byte */
    uint32_t numtriangles; /* entries in triangles */
    uint32_t* triangles;   /* owned; 0-based indices into Model.triangles, in file order */
    uint32_t material;     /* 0-based index into Model.materials */
    struct Group* next;    /* next group in the list, or NULL */
} Group;

/* A model. vertices, normals, texcoords and facetnorms are 1-based: they hold count + 1
 * elements (triples, pairs for texcoords) and element 0 carries nothing, so index i names
 * floats 3*i to 3*i+2. triangles, materials and each group's triangle list are 0-based.
 * The model owns every string and array it points to. */
typedef struct Model {
    char* path;             /* the file name given to vakReadOBJ */
    char* mtllib;           /* material library named by the file, or NULL */
    uint32_t numvertices;   /* number of vertices */
    float* vertices;        /* (numvertices + 1) * 3 floats */
    uint32_t numnormals;    /* number of normals */
    float* normals;         /* (numnormals + 1) * 3 floats, or NULL */
    uint32_t numtexcoords;  /* number of texture coordinate pairs */
    float* texcoords;       /* (numtexcoords + 1) * 2 floats, or NULL */
    uint32_t numfacetnorms; /* number of facet normals */
    float* facetnorms;      /* (numfacetnorms + 1) * 3 floats, or NULL */
    uint32_t numtriangles;  /* number of triangles */
    Triangle* triangles;    /* numtriangles records */
    uint32_t nummaterials;  /* number of materials, "default" at index 0 included */
    Material* materials;    /* nummaterials records, or NULL */
    uint32_t numgroups;     /* number of groups in the list */
    Group* groups;          /* head of the group list: the group created last */
    float position[3];      /* zero; kept for callers, not used by the library */
} Model;

/* ---- Lifetime and lookups ---- */

/* Returns the group named name (whole string, case-sensitive), or NULL. Needs model. */
Group* vakFindGroup(Model* model, const char* name);

/* Returns the group named name, creating it (no triangles, material 0) at the head of the list
 * when it is missing. Needs model. */
Group* vakAddGroup(Model* model, const char* name);

/* Returns the index of the first material named name. When none matches, prints
 * "vakFindMaterial():  can't find material \"name\"." on stdout and returns 0. */
uint32_t vakFindMaterial(const Model* model, const char* name);

/* Releases the model and everything it owns. Needs model. */
void vakFreeModel(Model* model);

/* Returns a new string, owned by the caller (free): path up to and including its last '/',
 * or "" when it has none. A backslash is an ordinary character. */
char* vakPathDir(const char* path);

/* ---- Reading ---- */

/* Reads an OBJ file and its material library into a new model, owned by the caller. A face index
 * naming no element is stored as 0 (one warning on stdout). Both are read twice, so each must be
 * a regular file: one that cannot be opened or is not regular (a pipe, device, directory) exits
 * with 1. */
Model* vakReadOBJ(const char* filename);

/* The reader's counting pass: creates the groups, counts every array, reads the materials and
 * allocates each group's list, leaving its numtriangles as that list's capacity. */
void vakFirstPass(Model* model, FILE* file);

/* The reader's filling pass over the same file, from its start, into the arrays sized from the
 * counts; what the counting pass made no room for is dropped, so the model stays consistent. */
void vakSecondPass(Model* model, FILE* file);

/* Reads the MTL library name, found in the directory of model->path, into model->materials,
 * releasing any earlier materials. A library that cannot be opened or is not a regular file ends
 * the process. */
void vakReadMTL(Model* model, const char* name);

/* ---- Geometry ---- */

/* The absolute value of f; -0 and NaN come back as given. */
float vakAbs(float f);

/* b if b > a, otherwise a: a tie or a NaN gives the first argument. */
float vakMax(float a, float b);

/* Writes the size along x, y and z, each |max| + |min| of the vertices, into dimensions (0 with
 * no vertices). Stops the program unless model, model->vertices and dimensions are given. */
void vakExtent(const Model* model, float* dimensions);

/* Centres the model on the origin and scales it uniformly into the cube from -1 to 1; returns the
 * factor (1 for a model at the origin). Stops the program without model or model->vertices. */
float vakFitUnitCube(Model* model);

/* Multiplies every vertex by factor; nothing else changes. */
void vakScaleUniform(Model* model, float factor);

/* Turns the model inside out: exchanges corners 0 and 2 of every triangle (normal and texture
 * indices only when the model counts any) and negates facet and vertex normals. Needs model. */
void vakFlipWinding(Model* model);

/* ---- Normals ---- */

/* n = u x v, its components computed and stored in order x, y, z. u, v and n must be given. */
void vakCross(const float* u, const float* v, float* n);

/* Divides v by its length, component by component; a zero vector gives NaN. v must be given. */
void vakNormalize(float* v);

/* u[0]v[0] + u[1]v[1] + u[2]v[2], summed in that order. u and v must be given. */
float vakDot(const float* u, const float* v);

/* Replaces the facet normals: one unit normal per triangle by the right-hand rule, zero for a
 * zero-area one; sets findex. Stops the program unless model and model->vertices are given. */
void vakComputeFacetNormals(Model* model);

/* Replaces normals and nindex: per vertex, facets within angle degrees of the last triangle's share
 * one average, others get copies; a line on stderr per unused vertex. Needs model->facetnorms. */
void vakVertexNormals(Model* model, float angle);

/* ---- Texture coordinates ---- */

/* Replaces the texture coordinates with one pair per vertex, about (0.5 + x / D, 0.5 + z / D)
 * for the largest size D, unclamped; (0.5, 0.5) when D is 0. model must hold vertices. */
void vakPlanarTexCoords(Model* model);

/* The same from each normal's direction; needs model->normals. Both set tindex to vindex or
 * nindex in every triangle a group lists. */
void vakSphereMapTexCoords(Model* model);

/* ---- Welding ---- */

/* Whether every difference u[k] - v[k], rounded to float, is below epsilon in magnitude. */
bool vakNearlyEqual(const float* u, const float* v, float epsilon);

/* Returns the distinct vectors among 1..*numvectors (a new array; caller frees) and their count in
 * *numvectors; each vector's x becomes its new index as a float, exact to 16,777,216. */
float* vakUniqueVectors(float* vectors, uint32_t* numvectors, float epsilon);

/* Welds each vertex into the first earlier distinct one nearly equal to it and renumbers the
 * triangles' vindex exactly, at any count; an index naming no vertex becomes 0. */
void vakMergeVertices(Model* model, float epsilon);

/* ---- Writing ---- */

/* Writes model to filename (replaced if present) as OBJ, with what mode asks for, narrowed with a
 * warning on stdout to what the model holds. Under MODE_MATERIAL, when the model has a library
 * name, its materials go beside the file in a library named after it (out/car.obj gets
 * out/car.mtl, lib.mtl gets lib.mtl.mtl), which its mtllib line names. Each file is written whole
 * to a temporary file beside it and then renamed over it, the library first: a failure leaves
 * every file as it was. model must not be NULL; a file that cannot be created or written ends
 * the process with status 1. */
void vakWriteOBJ(const Model* model, const char* filename, uint32_t mode);
/* Writes model's materials to the MTL file name in the directory of the OBJ path filename, and
 * nowhere else: a name with directories keeps only its last component. Replaced whole or not at
 * all, as vakWriteOBJ replaces. model must not be NULL; a file that cannot be created or written
 * ends the process with status 1. */
void vakWriteMTL(const Model* model, const char* filename, const char* name);

/* ---- Drawing (needs a current OpenGL context) ---- */

/* Draws the model, one GL_TRIANGLES block per group after its material or colour. A mode it
 * cannot serve is narrowed with a warning on stdout. model and its vertices must not be NULL. */
void vakDraw(const Model* model, uint32_t mode);
/* Records vakDraw(model, mode) into a new display list and returns its name (0 if none could be
 * reserved); the caller replays it with glCallList and deletes it. Warnings print once, here. */
unsigned int vakCompileList(const Model* model, uint32_t mode);

#ifdef __cplusplus
}
#endif

#endif /* VAK_H */
