/* vak: reads Wavefront OBJ models and their MTL materials into one plain record, prepares them
 * (bounds, normals, texture coordinates, welding), draws them with OpenGL and writes them back.
 *
 * Conventions. Every operation but the readers takes the model first and changes it in place;
 * the library keeps no model between calls. By default nothing returns an error code: warnings
 * go to stdout and the call goes on; a failure (a file that cannot be opened, memory that runs
 * out) prints "vakXxx() failed: ..." on stderr and ends the process with status 1. A program that
 * must survive bad input installs a message handler (vakSetMessageHandler): then messages go to
 * it and failing operations return instead, as each one's doc block says.
 * "Needs x" means x must not be NULL: a broken precondition prints
 * "file:line: function: Assertion `x' failed." and aborts, in every build type and with or
 * without a handler, for it is a fault of the calling program. Numbers are read and written
 * independently of the process locale. */
#ifndef VAK_H
#define VAK_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

/* The version of this header; vakVersion() gives the library's. VAK_VERSION is the three as one
 * number, major * 10000 + minor * 100 + patch, so 0.1.0 is 100. These three lines are the one
 * place the version is set: the build reads it from here, and each part stays below 100. */
#define VAK_VERSION_MAJOR 0
#define VAK_VERSION_MINOR 1
#define VAK_VERSION_PATCH 0
#define VAK_VERSION (VAK_VERSION_MAJOR * 10000 + VAK_VERSION_MINOR * 100 + VAK_VERSION_PATCH)

/* Marks the functions a shared libvak exports; everything else in the library is hidden. */
#if defined(__GNUC__) || defined(__clang__)
#define VAK_API __attribute__((visibility("default")))
#else
#define VAK_API
#endif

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
/* Drawing only: each vertex's colour (Model.colors) as the current colour of each corner. */
#define MODE_VERTEXCOLOR 32u

/* One triangle: per-corner indices into the model's 1-based arrays. */
typedef struct Triangle {
    uint32_t vindex[3]; /* vertex index of each corner */
    uint32_t nindex[3]; /* normal index of each corner */
    uint32_t tindex[3]; /* texture coordinate index of each corner */
    uint32_t findex;    /* facet normal index, set by vakComputeFacetNormals */
} Triangle;

/* One texture map statement of a material, as the library wrote it: "map_Kd -s 2 2 1 wood.png"
 * is the keyword "map_Kd", the options "-s 2 2 1" and the file "wood.png". */
typedef struct TextureMap {
    char* keyword; /* owned: map_Ka, map_Kd, map_Ks, map_Ns, map_d, map_bump, bump, disp, decal,
                      refl, norm, map_Pr, ... (every map_ statement and the five without it) */
    char* options; /* owned: the options before the file name, as written, or "" */
    char* file;    /* owned: the file name, blanks inside it included; may be "" */
} TextureMap;

/* A material, with colours as RGBA and shininess on OpenGL's 0 to 128 scale. */
typedef struct Material {
    char* name;        /* owned */
    float diffuse[4];  /* RGBA; alpha from d, or 1 - Tr where no d is given */
    float ambient[4];  /* RGBA */
    float specular[4]; /* RGBA */
    float emissive[4]; /* RGBA; from Ke, otherwise 0, 0, 0, 1; not used in drawing */
    float shininess;   /* specular exponent, 0 to 128 */

    /* What else the library says about the material, so that it can be written back whole. */
    int32_t illum;          /* illumination model from illum; 0 when the library gives none */
    float ior;              /* optical density from Ni; 0 when the library gives none */
    uint32_t nummaps;       /* entries in maps */
    TextureMap* maps;       /* owned: the texture map statements in file order, or NULL */
    const char* diffusemap; /* the file of the last map_Kd entry in maps (not a copy), or NULL */
    char* statements;       /* owned: the material statements with no field of their own (Tf,
                               Kt, sharpness, Pr, Pm, Ps, Pc, Pcr, aniso, anisor), verbatim and
                               in file order, each a line ending in "\n"; or NULL. */

    /* Drawing state: the OpenGL texture object of diffusemap, made by vakLoadTextures and shared
     * by every material naming the same file; 0 when none is loaded. */
    unsigned int texture;
} Material;

/* One segment of a polyline (an l statement of n corners gives n - 1 of them), per end. */
typedef struct Segment {
    uint32_t vindex[2]; /* vertex index of each end */
    uint32_t tindex[2]; /* texture coordinate index of each end, 0 when the corner has none */
    uint32_t material;  /* 0-based index into Model.materials: the usemtl in effect */
    uint32_t object;    /* index into Model.objects: the o in effect, 0 before the first */
} Segment;

/* One point of a p statement. */
typedef struct PointElement {
    uint32_t vindex;   /* vertex index */
    uint32_t material; /* 0-based index into Model.materials: the usemtl in effect */
    uint32_t object;   /* index into Model.objects: the o in effect, 0 before the first */
} PointElement;

/* A named group of triangles sharing one material. */
typedef struct Group {
    char* name;            /* owned; compared byte for byte */
    uint32_t numtriangles; /* entries in triangles */
    uint32_t* triangles;   /* owned; 0-based indices into Model.triangles, in file order */
    uint32_t material;     /* 0-based index into Model.materials */
    struct Group* next;    /* next group in the list, or NULL */

    /* The group's lines and points, read while it was current. */
    uint32_t numsegments; /* entries in segments */
    uint32_t* segments;   /* owned: 0-based indices into Model.segments, in file order, or NULL */
    uint32_t numpoints;   /* entries in points */
    uint32_t* points;     /* owned: 0-based indices into Model.points, in file order, or NULL */
} Group;

/* A model. vertices, normals, texcoords, facetnorms and colors are 1-based: they hold count + 1
 * elements (triples, pairs for texcoords) and element 0 carries nothing, so index i names
 * floats 3*i to 3*i+2. objects is 1-based too. triangles, materials, segments, points, the
 * per-face arrays and each group's lists are 0-based. The model owns every string and array it
 * points to. The fields after position were added after the record's first fields, so code written
 * against those sees no change. */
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

    /* Per face and per vertex, what files carry beyond the record's first fields. */
    uint32_t* facematerials; /* numtriangles entries: each triangle's material, the usemtl in
                                effect when its face was read; NULL when there are no materials */
    float* colors;           /* (numvertices + 1) * 3 floats: red, green and blue of each vertex
                                from its v line, white where the line has none; NULL when no v
                                line has them */

    /* Objects, smoothing groups, lines and points. An o statement names an object: the first o
     * of a name makes it, a later one of the same name makes it current again. */
    uint32_t numobjects;     /* number of objects */
    char** objects;          /* owned: (numobjects + 1) names in the order first named, 1-based:
                                objects[0] is NULL; NULL when the file has no o */
    uint32_t* faceobjects;   /* numtriangles entries: the object in effect when each triangle's
                                face was read, 0 before the first o; NULL when there is no o */
    uint32_t* facesmoothing; /* numtriangles entries: the smoothing group in effect (s N), 0 for
                                off (s off, s 0, and before the first s); NULL when there is no s */
    uint32_t numsegments;    /* number of segments */
    Segment* segments;       /* numsegments records in file order, or NULL when there are none */
    uint32_t numpoints;      /* number of points */
    PointElement* points;    /* numpoints records in file order, or NULL when there are none */
} Model;

/* ---- Version ---- */

/* The version of the library linked in, as VAK_VERSION counts it. A program can compare the two
 * to find a shared library older than the header it was built with. */
VAK_API uint32_t vakVersion(void);

/* ---- Messages and failures ---- */

/* What a message reports: a warning, after which the operation went on, or the failure that
 * ended it. */
typedef enum VakMessageKind { VAK_WARNING = 0, VAK_FAILURE = 1 } VakMessageKind;

/* Receives every message instead of the standard streams. text is exactly what the library would
 * print, line end included, and lives until the handler returns. The handler must return (it
 * must not longjmp or throw through the library) and must not call an operation that can fail
 * (one whose doc block says "Can fail"). */
typedef void (*VakMessageHandler)(VakMessageKind kind, const char* text, void* context);

/* Installs handler, with the context it is passed, for the calling thread only; NULL restores the
 * default. With a handler nothing is printed and no failure ends the process: the failing
 * operation releases what it allocated and returns as its doc block says, and vakLastError gives
 * its message. A material library that cannot be opened is then a warning: reading goes on
 * without it. Each thread has its own handler; threads may read and process models of their own
 * at the same time. */
VAK_API void vakSetMessageHandler(VakMessageHandler handler, void* context);

/* The message of the failure that ended the calling thread's last operation that can fail ("Can
 * fail" below), or NULL when that operation completed. Operations that cannot fail leave it alone.
 * Valid until the thread's next such operation. Without a handler a failure ends the process, so it
 * is always NULL. */
VAK_API const char* vakLastError(void);

/* Opens the file path for a reader: sets *data and *size to its whole contents and returns true,
 * or returns false when it cannot be opened. */
typedef bool (*VakOpenFile)(const char* path, const void** data, size_t* size, void* context);
/* Releases what a VakOpenFile gave, once the reader is done with it. */
typedef void (*VakCloseFile)(const void* data, size_t size, void* context);

/* Installs open and close (close may be NULL: nothing to release), with their context, for the
 * calling thread: from then on the readers open every file, the material libraries included,
 * through them instead of the disk, so models can come from an archive or an asset pack. The
 * path is the one the readers would open (each place they look for a named file, in turn). NULL
 * restores the disk. Writers always write to the disk. */
VAK_API void vakSetFileOpener(VakOpenFile open, VakCloseFile close, void* context);

/* ---- Progress ---- */

/* Receives the progress of a read or a write: done of total bytes. The readers count the bytes
 * of the OBJ file read (twice where the file is read in two passes; vakReadMTL, on its own, those
 * of the library) and the writers the bytes written, of a total that for a writer is a forecast
 * from the model's counts, corrected as the text goes out. done never decreases and never passes
 * total. Returning true lets the operation go on; returning false cancels it. The handler must
 * not call an operation that can fail. */
typedef bool (*VakProgressHandler)(uint64_t done, uint64_t total, void* context);

/* Installs handler, with the context it is passed, for the calling thread only; NULL removes it.
 * From then on the readers (vakReadOBJ, vakReadOBJFromMemory, vakReadMTL) and the writers
 * (vakWriteOBJ, vakWriteMTL) report to it each time another 1% of the total or another 16 MB is
 * done, whichever comes first, and once more when the operation has completed, done equal to
 * total, when there is nothing left to cancel and the answer is not looked at. A read of a
 * model's material library inside vakReadOBJ reports nothing of its own. A handler that returns
 * false cancels the operation as a failure, "vakReadOBJ() failed: cancelled.\n" (with the
 * operation's own name): as every failure, it ends the process without a message handler and
 * makes the operation return with one, having released what it allocated, left no file behind
 * and every target as it was (a device or pipe written in place keeps what was written). */
VAK_API void vakSetProgressHandler(VakProgressHandler handler, void* context);

/* ---- Threads ---- */

/* Sets how many threads the calling thread's reads of an OBJ text (vakReadOBJ and
 * vakReadOBJFromMemory) use, itself among them: 1, the default, reads on the calling thread
 * alone; 0 means one thread per processor the process may run on (its affinity mask, not the
 * machine's count). Whatever the number, a read gives the same model, byte for byte, the same
 * messages in the same order, all on the calling thread, through its handler or printed, the
 * same failures with nothing left allocated, and reads the material libraries in file order
 * through the calling thread's file opener. A text of 8 MB or less is read on the calling thread
 * alone, as is a file that is no regular file read from its start.
 *
 * The text is cut into parts of 256 KB to 4 MB at lines that begin a statement of their own (v,
 * vn, vt, f, g, usemtl, mtllib, o, s, l, p or a # comment), that no continuation backslash joins
 * to the line before, and whose line before holds a word, and no f in its last word; each
 * part is counted and then filled on whichever thread is free. The calling thread reads on from
 * the first part that cannot be read on its own, to the end of the text, as the one-thread read
 * does: a part holding an unknown v token (on which the read fails), or more than 65536 g,
 * usemtl, o, s and mtllib statements, or whose work ran out of memory. Where a vector line of a
 * part reads differently in the two passes of the one-thread read (its numbers go on into the
 * next line, or it carries words that are no colour), the read starts over, having said nothing:
 * the parts before that one on threads, the text from it on the calling thread. Beyond the
 * model's arrays, which it makes at their exact sizes, a read on n threads needs about n MB for
 * the threads' buffers, and, for each part, its g, usemtl, o, s and mtllib statements. */
VAK_API void vakSetReadThreads(unsigned n);

/* ---- Lifetime and lookups ---- */

/* Returns the group named name (whole string, case-sensitive), or NULL. The model is only read;
 * the group it returns is the model's own, which the caller may change. Needs model. */
VAK_API Group* vakFindGroup(const Model* model, const char* name);

/* Returns the group named name, creating it (no triangles, material 0) at the head of the list
 * when it is missing. Needs model. Can fail (memory): then NULL, the model as it was. */
VAK_API Group* vakAddGroup(Model* model, const char* name);

/* Returns the index of the first material named name. When none matches, prints
 * "vakFindMaterial():  can't find material \"name\"." on stdout and returns 0. Needs model. */
VAK_API uint32_t vakFindMaterial(const Model* model, const char* name);

/* Releases the model and everything it owns. Needs model. */
VAK_API void vakFreeModel(Model* model);

/* Returns a new string, owned by the caller (free): path up to and including its last '/',
 * or "" when it has none. A backslash is an ordinary character. Needs path. Can fail (memory):
 * then NULL. */
VAK_API char* vakPathDir(const char* path);

/* ---- Reading ---- */

/* Reads an OBJ file and its material library into a new model, owned by the caller. A face, line
 * or point index naming no element is stored as 0 (one warning on stdout, which counts them all
 * as face indices). o, s, l and p statements are read as Model's fields after colors say; a
 * word of an l or p statement that is not a number ends it, with the rest of its line. A face of
 * n corners makes n - 2 triangles (one for fewer than three), in order in the triangle array: the
 * fan about its first corner where the face is convex in the plane of its Newell normal, has no
 * such plane (a zero normal) or has more than 256 corners; otherwise the triangles ear clipping
 * cuts, all inside the face and in its winding, each corner keeping its texture coordinate and
 * normal (a face that crosses itself, where ear clipping cannot finish, keeps the fan). A line
 * whose last character before its line end is a backslash goes on with the next line, in OBJ and
 * MTL files alike: the backslash and the line end are read as if they were not there. A vp
 * statement (a parameter-space vertex of free-form geometry) is skipped with its line and no
 * message, as the other statements the reader does not read are; any other v token that is not
 * v, vn or vt is fatal. The file is read in one pass that
 * gives what vakFirstPass and then vakSecondPass give, model and messages alike; from a vector
 * line that those two would read differently (numbers going on to the next line, a statement
 * after them) on, the two passes read the rest themselves. So the file, like the library, which
 * is read twice, must be a regular file; a file is read no further than the size it reports when
 * opened (files of /proc and /sys claim to be regular and can read on far past it). Each library
 * is read once per read: one named again, even after another, is served from what its first
 * reading gave, with the same materials and messages. Can fail (a file that cannot be opened or is
 * not regular, such as a pipe, device or directory; an unknown v token; a count past 32 bits;
 * memory): then NULL, nothing left allocated. */
VAK_API Model* vakReadOBJ(const char* filename);

/* Reads the OBJ text in the size bytes at data (no terminating NUL needed; the block is never
 * duplicated, it passes through the reader's fixed buffer as a file does) exactly as vakReadOBJ
 * reads a file holding those bytes, and gives the same model. path is the name the text goes by: it
 * becomes model->path, and material libraries are found in its directory, through the file opener
 * when one is installed. Needs data (unless size is 0) and path. Fails as vakReadOBJ does, but for
 * opening the text itself. */
VAK_API Model* vakReadOBJFromMemory(const void* data, size_t size, const char* path);

/* The reader's counting pass: creates the groups and the objects, counts every array, reads the
 * materials and allocates each group's list, leaving its numtriangles as that list's capacity,
 * and facesmoothing when the file has s statements. Needs model and
 * file. Can fail as vakReadOBJ does: then the model is fit only for vakFreeModel. */
VAK_API void vakFirstPass(Model* model, FILE* file);

/* The reader's filling pass over the same file, from its start, into the arrays sized from the
 * counts; what the counting pass made no room for is dropped, so the model stays consistent.
 * Needs model and file. Can fail (memory): then the model is fit only for vakFreeModel. */
VAK_API void vakSecondPass(Model* model, FILE* file);

/* Reads the MTL library name, found in the directory of model->path, into model->materials,
 * releasing any earlier materials. When that directory and name joined do not open, the name is
 * looked for as models made on other systems write it: with each '\' read as '/', then by its last
 * component in that directory, then as the one entry of that directory whose name matches that
 * component ignoring case (when exactly one does; on the disk only, as a file opener cannot list a
 * directory). All go through the file opener when one is installed. A material keeps only
 * statements of the MTL format (its numbers, maps, and verbatim those of statements): any other
 * line is dropped, and they are counted in one warning on stdout, "vakReadMTL() warning: N lines
 * that are not material statements were skipped in \"path\".\n" ("1 line that is not a material
 * statement was"), so a file that is no material library gives nothing a write would copy out.
 * Needs model and name. A library that cannot be opened or is not a regular file ends the
 * process, the message naming the directory and name joined; with a handler it is a warning and
 * the materials stay as they were. Can fail (a count past 32 bits, memory): then the materials
 * stay as they were. */
VAK_API void vakReadMTL(Model* model, const char* name);

/* ---- Geometry ---- */

/* The absolute value of f; -0 and NaN come back as given. */
VAK_API float vakAbs(float f);

/* b if b > a, otherwise a: a tie or a NaN gives the first argument. */
VAK_API float vakMax(float a, float b);

/* Writes the size along x, y and z, each |max| + |min| of the vertices, into dimensions (0 with
 * no vertices). Needs model, model->vertices and dimensions. */
VAK_API void vakExtent(const Model* model, float* dimensions);

/* Centres the model on the origin and scales it uniformly into the cube from -1 to 1; returns the
 * factor (1 for a model at the origin). Needs model and model->vertices. */
VAK_API float vakFitUnitCube(Model* model);

/* Multiplies every vertex by factor; nothing else changes. Needs model and model->vertices. */
VAK_API void vakScaleUniform(Model* model, float factor);

/* Turns the model inside out: exchanges corners 0 and 2 of every triangle (normal and texture
 * indices only when the model counts any) and negates facet and vertex normals. Needs model. */
VAK_API void vakFlipWinding(Model* model);

/* ---- Normals ---- */

/* n = u x v, its components computed and stored in order x, y, z. Needs u, v and n. */
VAK_API void vakCross(const float* u, const float* v, float* n);

/* Divides v by its length, component by component; a zero vector gives NaN. Needs v. */
VAK_API void vakNormalize(float* v);

/* u[0]v[0] + u[1]v[1] + u[2]v[2], summed in that order. Needs u and v. */
VAK_API float vakDot(const float* u, const float* v);

/* Replaces the facet normals: one unit normal per triangle by the right-hand rule, zero for a
 * zero-area one; sets findex. Needs model and model->vertices. Can fail (memory): then the model
 * is as it was. */
VAK_API void vakComputeFacetNormals(Model* model);

/* Replaces normals and nindex: per vertex, facets within angle degrees of the last triangle's share
 * one average, others get copies; a line on stderr per unused vertex. Needs model and
 * model->facetnorms. Can fail (more than UINT32_MAX / 3 triangles, memory): then the model is as
 * it was. */
VAK_API void vakVertexNormals(Model* model, float angle);

/* Replaces normals and nindex as vakVertexNormals does, by smoothing groups instead of an
 * angle: at each vertex, the corners of the faces of one smoothing group (facesmoothing) share
 * one average of their facet normals, and each corner of a face of group 0 (off) gets a copy of
 * its facet normal; a model without facesmoothing is all group 0. Per vertex the averages come
 * first, by group, then the copies; a corner naming no vertex gets index 0. Unused vertices get
 * no normal and no message. Needs model and model->facetnorms. Can fail (more than
 * UINT32_MAX / 3 triangles, memory): then the model is as it was. */
VAK_API void vakSmoothingGroupNormals(Model* model);

/* ---- Texture coordinates ---- */

/* Replaces the texture coordinates with one pair per vertex, about (0.5 + x / D, 0.5 + z / D)
 * for the largest size D, unclamped; (0.5, 0.5) when D is 0. Needs model and model->vertices. */
VAK_API void vakPlanarTexCoords(Model* model);

/* The same from each normal's direction. Needs model and model->normals. Both set tindex to
 * vindex or nindex in every triangle a group lists, and the segments' tindex to their vindex or
 * (lines having no normals) to 0; both can fail (memory): then the model is as it was. */
VAK_API void vakSphereMapTexCoords(Model* model);

/* ---- Welding ---- */

/* Whether every difference u[k] - v[k], rounded to float, is below epsilon in magnitude. */
VAK_API bool vakNearlyEqual(const float* u, const float* v, float epsilon);

/* Returns the distinct vectors among 1..*numvectors (a new array; caller frees) and their count in
 * *numvectors; each vector's x becomes its new index as a float, exact to 16,777,216. Can fail
 * (memory): then NULL, vectors and *numvectors as they were. */
VAK_API float* vakUniqueVectors(float* vectors, uint32_t* numvectors, float epsilon);

/* Welds each vertex into the first earlier distinct one nearly equal to it and renumbers the
 * vindex of the triangles, segments and points exactly, at any count; an index naming no vertex
 * becomes 0. Vertex colours
 * shrink with the vertices: each kept vertex keeps its own. Needs model. Can fail (memory): then
 * the model is as it was. */
VAK_API void vakMergeVertices(Model* model, float epsilon);

/* ---- Writing ---- */

/* Writes model to filename (replaced if present) as OBJ, with what mode asks for, narrowed with a
 * warning on stdout to what the model holds. Under MODE_MATERIAL, when the model has a library
 * name, its materials go beside the file in a library named after it (out/car.obj gets
 * out/car.mtl, lib.mtl gets lib.mtl.mtl), which its mtllib line names.
 * Groups go out in the order they were made, the group "default" first and without a g line,
 * each with its faces, then its segments as l lines (a segment that starts where the one before
 * it ends joins its line) and its points as p lines; vertex colours go on the v lines; under
 * MODE_MATERIAL a usemtl follows each g line and comes wherever the material changes, so every
 * element and group reads back with its material. An o line comes wherever the object changes
 * and an s line wherever the smoothing group does, so they read back too (an element of object
 * 0 after another object's reads back in that object: no statement returns to none); objects
 * no element is in are named at the end.
 * Reading the written files and writing them again gives the same bytes. A line whose name ends
 * in a backslash, in either file, ends with a backslash, a line end and an empty line, so that it
 * reads back as itself rather than going on with the line after it.
 * Each file is written whole to a temporary file beside it and then renamed over it, the library
 * first: a failure leaves every file as it was. Everything that can be told before a rename (a
 * write, a close, a directory in a target's place, a name too long) is checked before the first;
 * should the OBJ file's rename still fail, the old library, kept under a temporary name until
 * then, is put back. Until the renames the old files and the new ones both take room. A target
 * filename that is a device or pipe (/dev/stdout) is written in place, and then no library is
 * named after it: MODE_MATERIAL is narrowed away with "vakWriteOBJ() warning: material output
 * requested to \"filename\", which is no regular file: no library is written beside it.\n". The
 * library's name is never the caller's: a FIFO, device or link found there is replaced, never
 * opened. A failure that ends the process (no handler) removes the temporary files first.
 * On Windows the rename is MoveFileExW, one step on one volume. A target that another process
 * holds open without sharing its deletion, as most programs open files, cannot be replaced while
 * it is open: the write fails with "Permission denied" and leaves every file as it was, the
 * library beside the target included. A target held open with FILE_SHARE_DELETE is replaced, and
 * that process goes on reading the old file. A replaced file takes the new one's attributes.
 * Memory beyond the model: a 256 KB block and the text of the face indices,
 * at most 8 bytes for each index up to the largest count of the arrays the faces name and 80 MB
 * in all.
 * Needs model. Can fail (a file that cannot be created or written, memory): see vakLastError. */
VAK_API void vakWriteOBJ(const Model* model, const char* filename, uint32_t mode);
/* Writes model's materials to the MTL file name in the directory of the OBJ path filename, and
 * nowhere else: a name with directories keeps only its last component. Ka, Kd, Ks and Ns, then d,
 * Ke, illum and Ni where they differ from what a reader assumes, the texture maps and the kept
 * statements. Material 0, when named "default", has no newmtl line and only the lines that differ
 * from the reader's own material 0, so it reads back as material 0. Replaced whole or not at all,
 * as vakWriteOBJ replaces. Needs model. Can fail as vakWriteOBJ does. */
VAK_API void vakWriteMTL(const Model* model, const char* filename, const char* name);

/* ---- Drawing (needs a current OpenGL context; in libvak_gl, the gl component) ---- */

/* Draws the model, one GL_TRIANGLES block per group after its material or colour. A mode it
 * cannot serve is narrowed with a warning on stdout. Needs model and model->vertices.
 * Beyond those blocks, which a model without facematerials or textures gets unchanged:
 * - With facematerials (the reader makes them whenever there are materials), under MODE_MATERIAL
 *   or MODE_COLOR each face gets its own material, sent whenever it changes; under MODE_MATERIAL
 *   faces whose material's diffuse alpha is below 1 are drawn after all others, in a block per
 *   group that has any, with blending on and depth writes off, that state restored afterwards.
 * - Under MODE_TEXTURE | MODE_MATERIAL each face whose material has a texture (vakLoadTextures)
 *   is drawn with it bound, modulating the lit colour; a change of texture ends the block and
 *   starts another, and texturing and the binding are restored afterwards.
 * - Under MODE_VERTEXCOLOR each corner sends its vertex's colour, which stands for the material's
 *   ambient and diffuse colours (GL_COLOR_MATERIAL on); a model without colors narrows it away,
 *   warning "vakDraw() warning: vertex color render mode requested with no vertex colors
 *   defined.\n" after any of the seven mode warnings.
 * - After the triangles, the segments in one GL_LINES block and then the points in one
 *   GL_POINTS block, in file order, unlit and untextured: under MODE_VERTEXCOLOR in their
 *   vertices' colours, otherwise under MODE_COLOR or MODE_MATERIAL in their material's diffuse
 *   colour, otherwise in the current colour. The enables and the current colour they change are
 *   restored afterwards. */
VAK_API void vakDraw(const Model* model, uint32_t mode);
/* Records vakDraw(model, mode) into a new display list and returns its name; the caller replays
 * it with glCallList and deletes it. Warnings print once, here. When no list name can be reserved
 * (glGenLists gives 0, e.g. between glBegin and glEnd) it returns 0 and draws and prints
 * nothing. */
VAK_API unsigned int vakCompileList(const Model* model, uint32_t mode);

/* Loads the diffuse texture (diffusemap) of every material that names one into an OpenGL texture
 * object in its texture field, releasing any loaded before: the file is found in the directory of
 * model->path (through the file opener when one is installed); an absolute name is tried as it
 * is. A name that does not open is looked for further as vakReadMTL looks for a library: with
 * backslashes as separators, by its last component in that directory (where a model that
 * travelled from another machine keeps its images), then ignoring case. The material keeps the
 * name as written. It is decoded as PNG (by libpng), JPEG (by libjpeg-turbo;
 * arithmetic-coded files are refused), BMP (uncompressed) or TGA, and made one texture per
 * distinct file, its first row the bottom of the image so that texture coordinates read as OBJ
 * files mean them. Images come from files anyone may have written, so each is held to budgets,
 * its size read from its header and checked before a pixel is decoded:
 * - no side longer than GL_MAX_TEXTURE_SIZE: the context could not hold it;
 * - at most 8192 x 8192 pixels (256 MiB decoded): a 4096 x 4096 texture loads with room to
 *   spare, while no one file can take more memory than a few large textures;
 * - no more pixels than the file's bytes can hold at its format's best compression (PNG 8256
 *   pixels a byte, JPEG 8192, a run-length TGA 128 for each packet of a byte and a pixel, plain
 *   TGA and BMP their stored size): a 35-byte file never makes 16384 x 16384 pixels;
 * - at most 2^28 pixels (1 GiB decoded) for all the textures of one model together: four of the
 *   largest images, or 64 of 2048 x 2048, so a model naming many huge images cannot exhaust
 *   memory; an image past what the model has left is refused;
 * - at most 257 MiB read from one image file (the largest image stored plainly, four bytes a
 *   pixel, and a megabyte of headers), and from any file no more than the size it reports;
 * - a JPEG decodes with at most 512 MiB of working memory (a progressive image's coefficients)
 *   and 500 scans (real images have about ten; each scan is one more pass over the image).
 * A file that cannot be read, decoded within these or held by the context prints, once,
 * "vakLoadTextures() warning: can't load texture \"path\".\n" on stdout, and its materials stay
 * untextured. Needs model. Can fail (memory): then no material has a texture. */
VAK_API void vakLoadTextures(Model* model);
/* Deletes the texture objects vakLoadTextures made and sets every texture field to 0. Call it in
 * the same context, before vakFreeModel, which releases no OpenGL objects. Needs model. */
VAK_API void vakReleaseTextures(Model* model);

#ifdef __cplusplus
}
#endif

#endif /* VAK_H */
