// The OBJ layout, in the order of the file it writes: the header and mtllib line, the vector
// sections, then each group's faces with the usemtl statements that give them their materials.
#include "files.h"
#include "kernels.h"
#include "private.h"
#include "write.h"

#include <algorithm>
#include <string.h>

#include <vector>

using namespace vak;

namespace {

const char* const kNarrowMessages[7] = {
    "vakWriteOBJ() warning: flat normal output requested with no facet normals defined.\n",
    "vakWriteOBJ() warning: smooth normal output requested with no normals defined.\n",
    "vakWriteOBJ() warning: texture coordinate output requested with no texture coordinates "
    "defined.\n",
    // Parenthesized: one message split over two lines, not two messages missing a comma.
    ("vakWriteOBJ() warning: flat normal output requested and smooth normal output requested "
     "(using smooth).\n"),
    "vakWriteOBJ() warning: color output requested with no colors (materials) defined.\n",
    "vakWriteOBJ() warning: material output requested with no materials defined.\n",
    "vakWriteOBJ() warning: color and material output requested outputting only materials.\n",
};

// The lines of a vector section or of faces are gathered this many at a time under one test for
// room in the block: the loop that writes them then holds no call to flush, around which every
// value it keeps in a register would have to be saved and reloaded (a third of its time).
constexpr uint64_t kLinesPerReserve = 32;

// The lines of count vectors of kWidth floats from vectors[1] on: keyword (one or two
// characters), each float after a blank, and a line end. Each line's floats are loaded before
// any of its characters is stored, which could alias them.
template <int kWidth>
void writeVectorLines(Writer& out, const char* keyword, const float* vectors, uint32_t count) {
    const size_t kLineMax = 2 + kWidth * (1 + kRealMax) + 1;
    const char start[2] = {keyword[0], keyword[0] ? keyword[1] : '\0'};
    size_t length = strlen(keyword);
    for (uint64_t i = 1; i <= count;) {
        uint64_t end = std::min(i + kLinesPerReserve, (uint64_t)count + 1);
        char* p = out.reserve(kLinesPerReserve * kLineMax);
        for (; i < end; i++) {
            float values[kWidth];
            memcpy(values, vectors + i * kWidth, sizeof values);
            memcpy(p, start, 2);
            p += length;
            for (int k = 0; k < kWidth; k++) {
                *p++ = ' ';
                p = formatFloat(p, values[k]);
            }
            *p++ = '\n';
        }
        out.advance(p);
    }
}

// "\n", "# <count><what>", then the lines of one 1-based vector array of width 2 or 3.
void writeSection(Writer& out, uint32_t count, const char* what, const char* keyword,
                  const float* vectors, int width) {
    out.text("\n# ");
    out.count(count);
    out.text(what);
    if (width == 2)
        writeVectorLines<2>(out, keyword, vectors, count);
    else
        writeVectorLines<3>(out, keyword, vectors, count);
}

// The vertex section with each vertex's colour after its position on its v line.
void writeColoredVertices(Writer& out, const Model* model) {
    const size_t kLineMax = 1 + 6 * (1 + kRealMax) + 1;
    out.text("\n# ");
    out.count(model->numvertices);
    out.text(" vertices\n");
    for (uint32_t i = 1; i <= model->numvertices; i++) {
        char* p = out.reserve(kLineMax);
        *p++ = 'v';
        for (const float* vector : {&model->vertices[3 * (size_t)i], &model->colors[3 * (size_t)i]})
            for (int k = 0; k < 3; k++) {
                *p++ = ' ';
                p = formatFloat(p, vector[k]);
            }
        *p++ = '\n';
        out.advance(p);
    }
}

// Which numbers follow each vertex index in a face corner.
struct FaceForm {
    bool texture; // "/t"
    bool normal;  // "/n", or "//n" without a texture index
    bool facet;   // the normal is the triangle's findex rather than the corner's nindex
};

FaceForm faceForm(uint32_t mode) {
    FaceForm form;
    form.texture = (mode & MODE_TEXTURE) != 0;
    form.normal = (mode & (MODE_SMOOTH | MODE_FLAT)) != 0;
    // The narrowing never leaves both normal flags set; smooth wins if a caller's mode has both.
    form.facet = !(mode & MODE_SMOOTH) && (mode & MODE_FLAT);
    return form;
}

// One corner of a face line: a blank, then the vertex index and the others the form asks for.
template <bool kTexture, bool kNormal>
inline __attribute__((always_inline)) char* putCorner(char* p, const IndexDigits::Lookup& digits,
                                                      uint32_t vertex, uint32_t texture,
                                                      uint32_t normal) {
    *p++ = ' ';
    p = digits.put(p, vertex);
    if (kTexture) {
        *p++ = '/';
        p = digits.put(p, texture);
    }
    if (kNormal) {
        memcpy(p, "//", 2);
        p += kTexture ? 1 : 2;
        p = digits.put(p, normal);
    }
    return p;
}

// One "f" line for each of count triangles, taken through order, in the corner form that the
// template arguments fix, so that a line is straight-line code. With flat normals and texture
// coordinates the corners are vertex/texture/facet normal, so the file reads back with both.
template <bool kTexture, bool kNormal, bool kFacet>
void writeFaceLines(Writer& out, const Triangle* triangles, const uint32_t* order, uint32_t count,
                    const IndexDigits& table) {
    const size_t kFaceMax = 1 + 3 * (1 + 3 * kIntegerMax + 3) + 1;
    const IndexDigits::Lookup digits = table.lookup();
    for (uint64_t i = 0; i < count;) {
        uint64_t end = std::min(i + kLinesPerReserve, (uint64_t)count);
        char* p = out.reserve(kLinesPerReserve * kFaceMax);
        for (; i < end; i++) {
            // The corners' numbers, loaded before the line's characters are stored.
            const Triangle& triangle = triangles[order[i]];
            uint32_t v0 = triangle.vindex[0], v1 = triangle.vindex[1], v2 = triangle.vindex[2];
            uint32_t t0 = 0, t1 = 0, t2 = 0, n0 = 0, n1 = 0, n2 = 0;
            if (kTexture) {
                t0 = triangle.tindex[0], t1 = triangle.tindex[1], t2 = triangle.tindex[2];
            }
            if (kNormal && kFacet) {
                n0 = n1 = n2 = triangle.findex;
            } else if (kNormal) {
                n0 = triangle.nindex[0], n1 = triangle.nindex[1], n2 = triangle.nindex[2];
            }
            *p++ = 'f';
            p = putCorner<kTexture, kNormal>(p, digits, v0, t0, n0);
            p = putCorner<kTexture, kNormal>(p, digits, v1, t1, n1);
            p = putCorner<kTexture, kNormal>(p, digits, v2, t2, n2);
            *p++ = '\n';
        }
        out.advance(p);
    }
}

void writeFaces(Writer& out, const Model* model, const uint32_t* order, uint32_t count,
                FaceForm form, const IndexDigits& digits) {
    auto lines = writeFaceLines<false, false, false>;
    if (form.texture && form.normal)
        lines = form.facet ? writeFaceLines<true, true, true> : writeFaceLines<true, true, false>;
    else if (form.texture)
        lines = writeFaceLines<true, false, false>;
    else if (form.normal)
        lines = form.facet ? writeFaceLines<false, true, true> : writeFaceLines<false, true, false>;
    lines(out, model->triangles, order, count, digits);
}

// A group name read from a file keeps the white space that separated it from "g": written right
// after the "g" it gives back the line it was read from, where "g %s" would add one more blank
// on every save and load.
void writeGroupName(Writer& out, const char* name) {
    bool spaced = name[0] == ' ' || name[0] == '\t' || name[0] == '\v' || name[0] == '\f';
    out.text(spaced ? "g" : "g ");
    out.text(name);
    endLine(out, name);
}

// Face lines name vertices, and texture coordinates and normals as the form asks, each index
// up to the count of its array when the model is consistent. Their digits are made once when
// the faces name at least that many indices.
uint64_t indicesWorthTabling(const Model* model, FaceForm form) {
    uint32_t largest = model->numvertices;
    if (form.texture && model->numtexcoords > largest)
        largest = model->numtexcoords;
    uint32_t normals = form.facet ? model->numfacetnorms : model->numnormals;
    if (form.normal && normals > largest)
        largest = normals;
    return (uint64_t)largest + 1 <= 3 * (uint64_t)model->numtriangles ? (uint64_t)largest + 1 : 0;
}

// The groups in the order they were made, which is the order of the file they were read from:
// the list runs the other way, and a file written in list order would read back reversed.
std::vector<const Group*> groupsInOrder(const Model* model) {
    std::vector<const Group*> groups;
    for (const Group* group = model->groups; group; group = group->next)
        groups.push_back(group);
    return std::vector<const Group*>(groups.rbegin(), groups.rend());
}

// Writes the usemtl statements that tell a reader which material comes next, following what
// the reader's current material is at each point of the file.
struct MaterialUse {
    MaterialUse(Writer& out, const Model* model)
        : out(out), model(model), current(readerStart(model)) {}

    // The reader starts every file with its own material 0, "default". A model whose material 0
    // has another name came from elsewhere: no material is current for it until a usemtl names
    // one.
    static uint32_t readerStart(const Model* model) {
        bool own = model->materials && model->nummaterials &&
                   strcmp(model->materials[0].name, "default") == 0;
        return own ? 0 : UINT32_MAX;
    }

    void use(uint32_t material) {
        const char* name = model->materials[material < model->nummaterials ? material : 0].name;
        out.text("usemtl ");
        out.text(name);
        endLine(out, name);
        current = material;
    }
    // Whether it wrote a usemtl.
    bool change(uint32_t material) {
        if (material == current)
            return false;
        use(material);
        return true;
    }

    Writer& out;
    const Model* model;
    uint32_t current;
};

// Writes the o and s statements that tell a reader which object and smoothing group come next.
// A reader starts with neither, and no statement takes it back to object 0: an element of object
// 0 after one of another object reads back in that one.
struct ObjectUse {
    Writer& out;
    const Model* model;
    std::vector<bool> named; // the objects an o line has named
    uint32_t object = 0;
    uint32_t smoothing = 0;

    // The object a reader gives an element of object after what was written so far.
    uint32_t effective(uint32_t next) const {
        return next == 0 || next > model->numobjects ? object : next;
    }
    void enter(uint32_t next) {
        if (effective(next) == object)
            return;
        object = next;
        named[object] = true;
        out.text("o ");
        out.text(model->objects[object]);
        endLine(out, model->objects[object]);
    }
    void smooth(uint32_t group) {
        if (group == smoothing)
            return;
        smoothing = group;
        if (group) {
            out.text("s ");
            out.count(group);
            out.text("\n");
        } else {
            out.text("s off\n");
        }
    }
    // The objects no element is in, named at the end so that their names read back.
    void nameTheRest() {
        for (uint32_t i = 1; i <= model->numobjects; i++)
            if (!named[i]) {
                object = i;
                out.text("o ");
                out.text(model->objects[i]);
                endLine(out, model->objects[i]);
            }
    }
};

// What a group's writing keeps from group to group: the form of corners and their digits, the
// reader's current material (null without materials), object and smoothing group.
struct GroupWriting {
    FaceForm form;
    const IndexDigits& digits;
    MaterialUse* materials;
    ObjectUse& objects;
};

// The faces of a group in runs that one usemtl, o and s before them give their material, object
// and smoothing group; the whole group when none of those can change within it.
void writeGroupFaces(Writer& out, const Model* model, const Group* group, GroupWriting& writing) {
    const uint32_t* order = group->triangles;
    const bool materials = writing.materials && model->facematerials;
    auto sameRun = [&](uint32_t a, uint32_t b) {
        return (!materials || model->facematerials[a] == model->facematerials[b]) &&
               (!model->faceobjects || model->faceobjects[a] == model->faceobjects[b]) &&
               (!model->facesmoothing || model->facesmoothing[a] == model->facesmoothing[b]);
    };
    for (uint32_t i = 0, end; i < group->numtriangles; i = end) {
        uint32_t t = order[i];
        if (model->faceobjects)
            writing.objects.enter(model->faceobjects[t]);
        if (writing.materials)
            writing.materials->change(materials ? model->facematerials[t] : group->material);
        if (model->facesmoothing)
            writing.objects.smooth(model->facesmoothing[t]);
        for (end = i + 1; end < group->numtriangles && sameRun(t, order[end]);)
            end++;
        writeFaces(out, model, order + i, end - i, writing.form, writing.digits);
    }
}

// Before a line or point of material and object: the usemtl and o statements it needs.
void enterElement(GroupWriting& writing, uint32_t material, uint32_t object) {
    writing.objects.enter(object);
    if (writing.materials)
        writing.materials->change(material);
}

// Whether a line or point of material and object reads back in the state the one before it left.
bool continuesElement(const GroupWriting& writing, uint32_t material, uint32_t object) {
    return (!writing.materials || writing.materials->current == material) &&
           writing.objects.effective(object) == writing.objects.object;
}

// One corner of an l line: a blank, the vertex index, and the texture index when the file has
// texture coordinates and the corner one.
void writeLineCorner(Writer& out, const GroupWriting& writing, uint32_t vindex, uint32_t tindex) {
    out.text(" ");
    out.count(vindex);
    if (writing.form.texture && tindex) {
        out.text("/");
        out.count(tindex);
    }
}

// The group's segments as l lines, each segment that starts where the one before it ends, in the
// same material and object, joining its line.
void writeGroupLines(Writer& out, const Model* model, const Group* group, GroupWriting& writing) {
    for (uint32_t i = 0; i < group->numsegments;) {
        const Segment* segment = &model->segments[group->segments[i++]];
        enterElement(writing, segment->material, segment->object);
        out.text("l");
        writeLineCorner(out, writing, segment->vindex[0], segment->tindex[0]);
        writeLineCorner(out, writing, segment->vindex[1], segment->tindex[1]);
        while (i < group->numsegments) {
            const Segment* next = &model->segments[group->segments[i]];
            bool joins = next->vindex[0] == segment->vindex[1] &&
                         (!writing.form.texture || next->tindex[0] == segment->tindex[1]) &&
                         continuesElement(writing, next->material, next->object);
            if (!joins)
                break;
            writeLineCorner(out, writing, next->vindex[1], next->tindex[1]);
            segment = next;
            i++;
        }
        out.text("\n");
    }
}

// The points of a p line at most.
constexpr uint32_t kPointsPerLine = 16;

// The group's points as p lines, each of points in the same material and object.
void writeGroupPoints(Writer& out, const Model* model, const Group* group, GroupWriting& writing) {
    for (uint32_t i = 0; i < group->numpoints;) {
        const PointElement* point = &model->points[group->points[i]];
        enterElement(writing, point->material, point->object);
        out.text("p");
        for (uint32_t k = 0; k < kPointsPerLine && i < group->numpoints; k++, i++) {
            point = &model->points[group->points[i]];
            if (k && !continuesElement(writing, point->material, point->object))
                break;
            out.text(" ");
            out.count(point->vindex);
        }
        out.text("\n");
    }
}

// One group: its g line, unless it is the reader's own "default", which goes first without
// one, so that it reads back as itself rather than as a group " default"; then its faces, lines
// and points. With materials, a usemtl follows the g line, another comes wherever the material
// changes, and a last one where the group's own material is not the one its elements ended
// with, so that both read back as they were.
void writeGroup(Writer& out, const Model* model, const Group* group, GroupWriting& writing) {
    bool named = strcmp(group->name, "default") != 0;
    if (named)
        writeGroupName(out, group->name);
    if (writing.materials && named) {
        // The material of the group's first element, which then needs no usemtl of its own.
        uint32_t first = group->material;
        if (group->numtriangles && model->facematerials)
            first = model->facematerials[group->triangles[0]];
        else if (!group->numtriangles && group->numsegments)
            first = model->segments[group->segments[0]].material;
        else if (!group->numtriangles && group->numpoints)
            first = model->points[group->points[0]].material;
        writing.materials->use(first);
    }
    writeGroupFaces(out, model, group, writing);
    writeGroupLines(out, model, group, writing);
    writeGroupPoints(out, model, group, writing);
    bool changed = writing.materials && writing.materials->change(group->material);
    bool empty =
        !named && !group->numtriangles && !group->numsegments && !group->numpoints && !changed;
    if (!empty)
        out.text("\n");
}

void writeGroups(Writer& out, const Model* model, uint32_t mode) {
    IndexDigits digits(indicesWorthTabling(model, faceForm(mode)));
    MaterialUse use(out, model);
    ObjectUse objects = {out, model, std::vector<bool>((size_t)model->numobjects + 1)};
    GroupWriting writing = {faceForm(mode), digits, (mode & MODE_MATERIAL) ? &use : nullptr,
                            objects};
    std::vector<const Group*> groups = groupsInOrder(model);
    std::stable_partition(groups.begin(), groups.end(),
                          [](const Group* group) { return strcmp(group->name, "default") == 0; });
    for (const Group* group : groups)
        writeGroup(out, model, group, writing);
    if (model->objects)
        objects.nameTheRest();
}

// The longest library name whose mtllib line the reader takes back whole.
constexpr size_t kLibraryNameMax = 120;

// The name of the library written beside the OBJ file filename: its last component with the
// extension replaced by ".mtl" (out/car.obj gets car.mtl), or with ".mtl" added when that would
// be the OBJ file itself. Never the name the model was read with: that one came from a file and
// could name any file at all, or the library that the model being converted came with. The
// mtllib line must read back as this name, so white space in it becomes '_' and a long stem is
// cut.
char* libraryName(const char* filename) {
    const char* base = lastComponent(filename);
    const char* dot = strrchr(base, '.');
    size_t stem = dot && dot != base ? (size_t)(dot - base) : strlen(base);
    if (strcmp(base + stem, ".mtl") == 0)
        stem = strlen(base);
    if (stem > kLibraryNameMax - 4)
        stem = kLibraryNameMax - 4;
    char* name = (char*)vakAlloc(stem + 5, 1);
    for (size_t i = 0; i < stem; i++) {
        char c = base[i];
        name[i] = vak::text::isSpace((unsigned char)c) ? '_' : c;
    }
    memcpy(name + stem, ".mtl", 5);
    // Cutting a long name that ends in .mtl can give the name back; one character less cannot.
    if (strcmp(name, base) == 0)
        memcpy(name + stem - 1, ".mtl", 5);
    return name;
}

// Writes the OBJ text of model to out: header, mtllib line (when library is not null), arrays and
// groups.
void writeModel(Writer& out, const Model* model, uint32_t mode, const char* library) {
    writeHeader(out, "OBJ");
    if (library) {
        out.text("\nmtllib ");
        out.text(library);
        out.text("\n\n");
    }
    if (model->colors)
        writeColoredVertices(out, model);
    else
        writeSection(out, model->numvertices, " vertices\n", "v", model->vertices, 3);
    if (mode & MODE_SMOOTH)
        writeSection(out, model->numnormals, " normals\n", "vn", model->normals, 3);
    else if (mode & MODE_FLAT)
        writeSection(out, model->numfacetnorms, " normals\n", "vn", model->facetnorms, 3);
    if (mode & MODE_TEXTURE)
        writeSection(out, model->numtexcoords, " texcoords\n", "vt", model->texcoords, 2);
    out.text("\n# ");
    out.count(model->numgroups);
    out.text(" groups\n# ");
    out.count(model->numtriangles);
    out.text(" faces (triangles)\n\n");
    writeGroups(out, model, mode);
}

// The decimal digits of value.
uint64_t digits(uint64_t value) {
    uint64_t count = 1;
    for (; value >= 10; value /= 10)
        count++;
    return count;
}

// The bytes the OBJ text of model is foreseen to take in mode, for the progress: numbers of eight
// or nine characters, as those of a fitted model are, and indices as long as the largest count.
uint64_t forecast(const Model* model, uint32_t mode) {
    const uint64_t kVectorLine = 30, kPairLine = 21, kColors = 27, kGroup = 40;
    uint64_t bytes = 256 + model->numvertices * (kVectorLine + (model->colors ? kColors : 0));
    uint64_t normals = mode & MODE_SMOOTH ? model->numnormals
                       : mode & MODE_FLAT ? model->numfacetnorms
                                          : 0;
    bytes += normals * kVectorLine;
    uint64_t index = digits(std::max(model->numvertices, model->numtexcoords));
    uint64_t corner = index + 1;
    if (mode & MODE_TEXTURE) {
        bytes += model->numtexcoords * kPairLine;
        corner += index + 1;
    }
    if (normals)
        corner += digits(normals) + (mode & MODE_TEXTURE ? 1 : 2);
    return bytes + model->numtriangles * (2 + 3 * corner) + model->numgroups * kGroup;
}

// Ends the process after the OBJ file failed with error.
[[noreturn]] void objFailed(const char* filename, int error) {
    vakFatal(stderr, "vakWriteOBJ() failed: can't write file \"%s\": %s.\n", filename,
             strerror(error));
}

// Writes the OBJ file and, when library is not null, the library beside it. Both are written
// and checked before either is put in place, the library first: should the OBJ file's rename
// still fail, the library is put back as it was, so a failure changes no file.
void writeFiles(const Model* model, const char* filename, uint32_t mode, const char* library) {
    Progress progress("vakWriteOBJ",
                      forecast(model, mode) + (library ? libraryForecast(model) : 0));
    Output file;
    if (!file.open(filename, true))
        vakFatal(stderr, "vakWriteOBJ() failed: can't open file \"%s\" to write.\n", filename);
    Writer out(file.file(), &progress);
    writeModel(out, model, mode, library);
    int error = file.close(out.finish());
    if (error != 0)
        objFailed(filename, error);
    if (!library) {
        error = file.rename();
        if (error != 0)
            objFailed(filename, error);
        progress.finish();
        return;
    }
    vak::Owned<char> path(vakJoinPath(filename, library));
    Output libraryFile;
    int result = writeLibrary(model, path.get(), false, &libraryFile, &progress);
    bool failedLibrary = true;
    if (result == 0)
        result = Output::renameBoth(libraryFile, file, &failedLibrary);
    if (result != 0 && failedLibrary) {
        // The process may end here: nothing of the OBJ file may stay behind.
        file.discard();
        vak::libraryFailed(path.get(), result);
    }
    if (result != 0)
        objFailed(filename, result);
    progress.finish();
}

} // namespace

void vakWriteOBJ(const Model* model, const char* filename, uint32_t mode) {
    VAK_CHECK(model);
    NearestRounding rounding;
    vakRunOperation([&] {
        mode = vakPrivateNarrowMode(model, mode, kNarrowMessages, NULL);
        // A library is named after a file beside it: a device or pipe has no such place.
        if ((mode & MODE_MATERIAL) && model->mtllib && Output::isInPlace(filename)) {
            vakWarn(stdout,
                    "vakWriteOBJ() warning: material output requested to \"%s\", which is no "
                    "regular file: no library is written beside it.\n",
                    filename);
            mode &= ~MODE_MATERIAL;
        }
        vak::Owned<char> library;
        if ((mode & MODE_MATERIAL) && model->mtllib)
            library.reset(libraryName(filename));
        writeFiles(model, filename, mode, library.get());
    });
}
