/* vak: reads Wavefront OBJ models and their MTL materials into one plain record, prepares them
 * (bounds, normals, texture coordinates, welding), draws them with OpenGL and writes them back. */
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
    char* name;             /* owned; compared byte for byte */
    uint32_t numtriangles;  /* entries in triangles */
    uint32_t* triangles;    /* owned; 0-based indices into Model.triangles, in file order */
    uint32_t material;      /* 0-based index into Model.materials */
    struct Group* next;     /* next group in the list, or NULL */
} Group;

/* A model. vertices, normals, texcoords and facetnorms are 1-based: they hold count + 1
 * elements (triples, pairs for texcoords) and element 0 carries nothing, so index i names
 * floats 3*i to 3*i+2. triangles, materials and each group's triangle list are 0-based.
 * The model owns every string and array it points to. */
typedef struct Model {
    char* path;               /* the file name given to vakReadOBJ */
    char* mtllib;             /* material library named by the file, or NULL */
    uint32_t numvertices;     /* number of vertices */
    float* vertices;          /* (numvertices + 1) * 3 floats */
    uint32_t numnormals;      /* number of normals */
    float* normals;           /* (numnormals + 1) * 3 floats, or NULL */
    uint32_t numtexcoords;    /* number of texture coordinate pairs */
    float* texcoords;         /* (numtexcoords + 1) * 2 floats, or NULL */
    uint32_t numfacetnorms;   /* number of facet normals */
    float* facetnorms;        /* (numfacetnorms + 1) * 3 floats, or NULL */
    uint32_t numtriangles;    /* number of triangles */
    Triangle* triangles;      /* numtriangles records */
    uint32_t nummaterials;    /* number of materials, "default" at index 0 included */
    Material* materials;      /* nummaterials records, or NULL */
    uint32_t numgroups;       /* number of groups in the list */
    Group* groups;            /* head of the group list: the group created last */
    float position[3];        /* zero; not used by the library */
} Model;

/* ---- Lifetime and lookups ---- */

/* Returns the group named name (whole string, case-sensitive), or NULL. */
Group* vakFindGroup(Model* model, const char* name);

/* Returns the group named name, creating it at the head of the list when it is missing. */
Group* vakAddGroup(Model* model, const char* name);

/* Returns the index of the first material named name. When none matches, prints
 * "vakFindMaterial():  can't find material \"name\"." on stdout and returns 0. */
uint32_t vakFindMaterial(const Model* model, const char* name);

/* Releases the model and everything it owns. */
void vakFreeModel(Model* model);

/* Returns a new string, owned by the caller (free): path up to and including its last '/',
 * or "" when it has none. A backslash is an ordinary character. */
char* vakPathDir(const char* path);

/* ---- Reading ---- */

/* Reads an OBJ file and the material library it names. Returns a new model, owned by the
 * caller. A file that cannot be opened ends the process with status 1. */
Model* vakReadOBJ(const char* filename);

/* The reader's counting pass: creates the groups, counts every array, reads the materials. */
void vakFirstPass(Model* model, FILE* file);

/* The reader's filling pass over the same file, from its start. */
void vakSecondPass(Model* model, FILE* file);

/* Reads the MTL library name, found in the directory of model->path, into model->materials. */
void vakReadMTL(Model* model, const char* name);

/* ---- Geometry ---- */

float vakAbs(float f);
float vakMax(float a, float b);
void vakExtent(const Model* model, float* dimensions);
float vakFitUnitCube(Model* model);
void vakScaleUniform(Model* model, float factor);
void vakFlipWinding(Model* model);

/* ---- Normals ---- */

void vakCross(const float* u, const float* v, float* n);
void vakNormalize(float* v);
float vakDot(const float* u, const float* v);
void vakComputeFacetNormals(Model* model);
void vakVertexNormals(Model* model, float angle);

/* ---- Texture coordinates ---- */

void vakPlanarTexCoords(Model* model);
void vakSphereMapTexCoords(Model* model);

/* ---- Welding ---- */

bool vakNearlyEqual(const float* u, const float* v, float epsilon);
float* vakUniqueVectors(float* vectors, uint32_t* numvectors, float epsilon);
void vakMergeVertices(Model* model, float epsilon);

/* ---- Writing ---- */

void vakWriteOBJ(const Model* model, const char* filename, uint32_t mode);
void vakWriteMTL(const Model* model, const char* filename, const char* name);

/* ---- Drawing (needs a current OpenGL context) ---- */

void vakDraw(const Model* model, uint32_t mode);
unsigned int vakCompileList(const Model* model, uint32_t mode);

#ifdef __cplusplus
}
#endif

#endif /* VAK_H */
