// OBJ reading: a counting pass that sizes every array, then a filling pass over the same stream
// that stores numbers, triangles and group lists into exactly those arrays and never past them.
#include "objread.h"
#include "common.h"
#include "elements.h"
#include "faces.h"
#include "libraries.h"
#include "names.h"
#include "parts.h"
#include "scan.h"
#include "triangulate.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

using vak::kWordMax;
using vak::Scanner;
using vak::Source;
namespace text = vak::text;
using namespace vak::face;
using vak::GroupIndex;
using vak::MaterialIndex;
using vak::ObjectIndex;

namespace {

// The size of each group's list, as the counting pass finds it: the capacity the filling pass
// appends within.
using Capacities = std::unordered_map<const Group*, uint64_t>;

// The counting pass's emitter. It needs no numbers, only how many triangles a face makes.
struct Count {
    static constexpr bool kNumbers = false; // the corners' numbers are not needed
    uint64_t* triangles;
    uint64_t* groupTriangles; // the current group's count

    void operator()(const Corner&, const Corner&, const Corner&, Form) {
        ++*triangles;
        ++*groupTriangles;
    }

    // A line counted whole: after the first corner, c more make max(1, c - 1) triangles.
    template <Form form> bool restOfLine(Scanner& scanner, const Corner&) {
        uint32_t corners = 0;
        auto take = [&](const char*& p) {
            if (!skipCornerToken<form>(p))
                return false;
            ++corners;
            return true;
        };
        if (!takeLine(scanner, take))
            return false;
        uint32_t made = corners > 2 ? corners - 1 : 1;
        *triangles += made;
        *groupTriangles += made;
        return true;
    }
};

// Reads a statement's first word into buf (kWordMax + 1 + Scanner::kPadding bytes) as
// Scanner::keyword does. A short one, the common keyword, is copied eight bytes at once, which the
// buffer's padding has room for. It runs once a line, so it is kept inside each pass's loop.
inline __attribute__((always_inline)) bool readKeyword(Scanner& scanner, char* buf) {
    // The common statements, v, vn, vt and f, their keyword right at the cursor and a blank
    // after it, are known from their first characters.
    const char* p = scanner.ahead();
    if ((p[0] == 'v' || p[0] == 'f') && text::isBlank(p[1])) {
        buf[0] = p[0];
        buf[1] = '\0';
        scanner.skipTo(p + 1);
        return true;
    }
    if (p[0] == 'v' && (p[1] == 'n' || p[1] == 't') && text::isBlank(p[2])) {
        buf[0] = 'v';
        buf[1] = p[1];
        buf[2] = '\0';
        scanner.skipTo(p + 2);
        return true;
    }
    const char *begin, *end;
    if (scanner.wordAhead(&begin, &end) && end - begin < 8) {
        memcpy(buf, begin, 8);
        buf[end - begin] = '\0';
        scanner.skipTo(end);
        return true;
    }
    return scanner.keyword(buf);
}

// Reads the rest of the line, as much as one line piece holds, and drops whatever lies beyond it;
// at the end of the input it is empty.
void readLine(Scanner& scanner, char* buf) {
    if (!scanner.restOfLine(buf))
        buf[0] = '\0';
}

// The group name: the rest of the line less its last character (normally the line feed), so it
// keeps the blank that separated it from the keyword.
void readGroupName(Scanner& scanner, char* buf) {
    readLine(scanner, buf);
    size_t length = strlen(buf);
    if (length > 0)
        buf[length - 1] = '\0';
}

// The name argument of mtllib and usemtl: the line's second word, its only word, or, when it
// holds none, the rest of the line as read.
void readNameArgument(Scanner& scanner, char* buf) {
    readLine(scanner, buf);
    char name[kWordMax + 1];
    if (vakNameArgument(buf, name))
        memcpy(buf, name, strlen(name) + 1);
}

// Reads the material library name, releasing the name of any earlier one. A library named again
// right after itself is not read again: it would give the same materials. One named again after
// another is served from libraries, what this read has read.
void useLibrary(Model* model, vak::Libraries& libraries, const char* name) {
    if (model->mtllib && strcmp(model->mtllib, name) == 0)
        return;
    free(model->mtllib);
    // Cleared first: should the copy fail, the model is released with no name freed twice.
    model->mtllib = NULL;
    model->mtllib = vakStrdup(name);
    libraries.read(model, name);
}
// Reads the library a mtllib statement names, its keyword read (buf as readNameArgument takes it).
void readLibrary(Model* model, vak::Libraries& libraries, Scanner& scanner, char* buf) {
    readNameArgument(scanner, buf);
    useLibrary(model, libraries, buf);
}

// What the counting pass counts, in its counts array: the elements of each kind, then the s
// statements, which the per-face smoothing groups are made for.
constexpr int kCounts = 7;
constexpr int kSegments = 4, kPoints = 5, kSmoothing = 6;

// Stores the counts once the counting pass is done; a count past 32 bits cannot be held.
void storeCounts(Model* model, const uint64_t counts[kCounts]) {
    for (int i = 0; i < kSmoothing; i++)
        if (counts[i] > UINT32_MAX)
            vakFatal(stderr, "vakFirstPass() failed: %llu elements do not fit a 32-bit count.\n",
                     (unsigned long long)counts[i]);
    model->numvertices = (uint32_t)counts[0];
    model->numnormals = (uint32_t)counts[1];
    model->numtexcoords = (uint32_t)counts[2];
    model->numtriangles = (uint32_t)counts[3];
    model->numsegments = (uint32_t)counts[kSegments];
    model->numpoints = (uint32_t)counts[kPoints];
}

// Room for at least room elements of size, made larger past 128 KB: at least 64 MB (on 64-bit
// targets), more than glibc's malloc keeps on its heap, so that the block is mapped on its own
// and later growth moves its pages instead of copying them. Pages never written cost no memory,
// and the read trims every array to its size at the end.
uint32_t mappedRoom(uint64_t room, size_t elementSize) {
    const uint64_t kCopied = 128u << 10, kMapped = sizeof(void*) >= 8 ? 64u << 20 : 0;
    if (room * elementSize > kCopied && room * elementSize < kMapped)
        room = kMapped / elementSize;
    return room < UINT32_MAX - 1 ? (uint32_t)room : UINT32_MAX - 1;
}

// The room an array that grows in a one-pass read takes when it is full: twice what it had.
uint32_t grownRoom(uint32_t room, size_t elementSize) {
    return mappedRoom(room < 64 ? 64 : (uint64_t)room * 2, elementSize);
}

// A 1-based array being filled: the model's pointer to it, its width, its room, the next
// position and the highest position a face has named. A counted array has room for what the
// counting pass found; a growing one, filled in one pass, grows as its elements come. An open
// one, growing or filled a part at a time, takes any positive index for settle() to check once
// the array is complete, and its room is not cleared.
struct Filling {
    float** data;
    int width;
    uint32_t room;
    uint32_t next;
    bool grows;
    uint32_t highest;
    bool open;

    // Whether the next position has room, made in a growing array.
    bool hasRoom() {
        if (next <= room)
            return true;
        if (!grows)
            return false;
        grow();
        return true;
    }
    // Doubles a growing array's room; out of line, as it seldom runs.
    __attribute__((noinline)) void grow() {
        reserve(grownRoom(room, width * sizeof(float)));
    }
    // Gives the array room for room elements, made where it has none yet.
    void reserve(uint32_t room) {
        bool fresh = *data == NULL;
        // Huge pages for the vertices and normals (see growTriangles), not the smaller texture
        // coordinates.
        *data = (float*)vakResize(*data, (uint64_t)room + 1, width * sizeof(float), width == 3);
        // Element 0 is never read from the file: zero, as a counted array has it.
        if (fresh)
            memset(*data, 0, width * sizeof(float));
        this->room = room;
    }

    // Reads one element's numbers ("%f %f %f" or "%f %f") into the next position and returns
    // that position. Elements the counting pass did not see are read into scratch, so the
    // characters consumed stay the same and nothing is written past the array; 0 then.
    uint32_t read(Scanner& scanner) {
        float scratch[3];
        uint32_t position = hasRoom() ? next++ : 0;
        float* element = position ? *data + (size_t)position * width : scratch;
        // Numbers a line lacks stay 0, as in a counted array; open room is not cleared.
        if (open) {
            element[0] = element[1] = 0.0f;
            if (width == 3)
                element[2] = 0.0f;
        }
        vakReadReals(scanner, element, width);
        return position;
    }

    // Reads the line at the scanner, right after its keyword, and the lines after it with the
    // keyword v, vn or vt whose second character is second ('\0' for v), straight from the
    // scanner's text while each is a common one (text::realsLineAt) with a position of its own:
    // a line both passes read alike, its numbers into the array and then the line dropped.
    // Returns whether the first line was such a line; the scanner stands at the first line not
    // read.
    bool readLines(Scanner& scanner, char second) {
        return width == 3 ? readLinesOf<3>(scanner, second) : readLinesOf<2>(scanner, second);
    }
    template <int width> bool readLinesOf(Scanner& scanner, char second) {
        size_t keyword = second ? 2 : 1;
        const char* start = scanner.ahead();
        const char* p = start;
        bool read = false;
        // Straight into place: numbers converted aside and copied in would be read back whole
        // right after they were stored one by one, which waits for those stores.
        while (hasRoom()) {
            float* element = *data + (size_t)next * width;
            if (!text::realsLineAt<width>(p, element)) {
                // As the element was: a counted array's room is zero until it is read.
                memset(element, 0, width * sizeof(float));
                break;
            }
            next++;
            read = true;
            start = p;
            if (p[0] != 'v' || p[keyword - 1] != (second ? second : 'v') ||
                !text::isBlank(p[keyword]))
                break;
            p += keyword;
        }
        scanner.skipTo(start);
        return read;
    }

    // An index from a face as a position in this array: a negative one counts back from the
    // last element read, and one that names no element becomes 0, counted in *unset. An open
    // array takes any positive index, which may name an element still to come; settle() checks
    // them once the array is complete.
    uint32_t resolve(int index, uint32_t* unset) {
        // The common index names an element already read.
        if (index > 0 && (uint32_t)index < next)
            return (uint32_t)index;
        if (index > 0 && (open || (uint32_t)index <= room)) {
            highest = (uint32_t)index > highest ? (uint32_t)index : highest;
            return (uint32_t)index;
        }
        if (index < 0 && (int64_t)next + index >= 1)
            return (uint32_t)((int64_t)next + index);
        if (*unset < UINT32_MAX)
            ++*unset;
        return 0;
    }
    // resolve for lines and points, out of line: resolve is inlined where faces are stored only
    // as long as it has few other callers.
    __attribute__((noinline)) uint32_t resolveApart(int index, uint32_t* unset) {
        return resolve(index, unset);
    }
};

// Sets to 0, counting them in *unset, the width indices at offset (vindex, nindex or tindex) of
// each of the count records of size at records (triangles, segments or points) that lie past the
// array's room: positions a one-pass read took before the array was complete and that named no
// element in the end.
void settle(void* records, uint32_t count, size_t size, size_t offset, int width,
            const Filling& array, uint32_t* unset) {
    if (array.highest <= array.room)
        return;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t* indices = (uint32_t*)((char*)records + (size_t)i * size + offset);
        for (int k = 0; k < width; k++)
            if (indices[k] > array.room) {
                indices[k] = 0;
                if (*unset < UINT32_MAX)
                    ++*unset;
            }
    }
}

// Stores at triangle the triangle of the corners a, b and c, its indices resolved in the arrays;
// the indices a form does not carry are 0, and only the numbers it carries are read. Every field
// is stored on its own straight into place, from a value of its own: a Triangle built aside and
// copied in, or indices kept side by side and stored in pairs, would be read back wider right
// after they were stored one by one, which waits for those stores to finish.
inline void storeTriangle(Triangle& triangle, const Corner& a, const Corner& b, const Corner& c,
                          Form form, Filling& vertices, Filling& normals, Filling& texcoords,
                          uint32_t* unset) {
    bool textured = form == Form::All || form == Form::VertexTexture;
    bool normal = form == Form::All || form == Form::VertexNormal;
    uint32_t v0 = vertices.resolve(a.v, unset), v1 = vertices.resolve(b.v, unset),
             v2 = vertices.resolve(c.v, unset);
    uint32_t t0 = 0, t1 = 0, t2 = 0, n0 = 0, n1 = 0, n2 = 0;
    if (textured) {
        t0 = texcoords.resolve(a.t, unset);
        t1 = texcoords.resolve(b.t, unset);
        t2 = texcoords.resolve(c.t, unset);
    }
    if (normal) {
        n0 = normals.resolve(a.n, unset);
        n1 = normals.resolve(b.n, unset);
        n2 = normals.resolve(c.n, unset);
    }
    triangle.vindex[0] = v0;
    triangle.vindex[1] = v1;
    triangle.vindex[2] = v2;
    triangle.nindex[0] = n0;
    triangle.nindex[1] = n1;
    triangle.nindex[2] = n2;
    triangle.tindex[0] = t0;
    triangle.tindex[1] = t1;
    triangle.tindex[2] = t2;
    triangle.findex = 0;
}

// The segment from corner a to corner b of an l statement, its indices resolved in the arrays;
// textured says whether each end carries a texture coordinate.
inline Segment makeSegment(const Corner& a, const Corner& b, const bool textured[2],
                           Filling& vertices, Filling& texcoords, uint32_t* unset,
                           uint32_t material, uint32_t object) {
    Segment segment = {};
    const Corner* ends[2] = {&a, &b};
    for (int k = 0; k < 2; k++) {
        segment.vindex[k] = vertices.resolveApart(ends[k]->v, unset);
        if (textured[k])
            segment.tindex[k] = texcoords.resolveApart(ends[k]->t, unset);
    }
    segment.material = material;
    segment.object = object;
    return segment;
}

// State of the filling pass, and of a read in one pass (grows), which also does the counting
// pass's part as it goes: creates groups, reads material libraries and grows every array.
struct Fill {
    Model* model;
    bool grows;
    Filling vertices, normals, texcoords;
    uint32_t triangleRoom;
    Capacities capacities; // the room of each group's list
    GroupIndex groups;
    MaterialIndex materials;
    vak::Libraries libraries;
    // In a one-pass read, the name each usemtl gave, in order: a material is known by its code,
    // its place here plus one (0 for none yet), until the libraries are all read and the names
    // are looked up, with their messages, as the filling pass looks them up.
    std::vector<std::string> usemtl;
    Group* group = nullptr;
    uint32_t groupRoom = 0; // room of the current group's list
    uint32_t material = 0;
    uint32_t colorRoom = 0; // the vertices the colour array covers
    uint32_t unset = 0;     // stored indices that named no element
    vak::FaceShaper shaper; // faces of four or more corners, shaped as they come
    ObjectIndex objects;
    // Where each o and s came among the triangles, as (first triangle, object or group) pairs,
    // and whether an s came (there may be one without triangles).
    std::vector<std::pair<uint32_t, uint32_t>> objectRuns, smoothingRuns;
    bool smoothed;
    uint32_t object = 0; // the o in effect
    uint32_t segmentRoom, pointRoom;
    // The group of each stored segment and point, whose lists are made once all are read.
    std::vector<Group*> segmentGroups, pointGroups;
    // The faces the parts of a read on threads took, each part's to be shaped by its crew.
    std::vector<vak::FaceShaper> partShapers;
    vak::Crew* crew = nullptr;

    // Takes each group's counted size as the room of its list, restarts its count, and makes
    // "default" current; a read in one pass starts from nothing instead.
    Fill(Model* model, const Capacities& counted, bool grows)
        : model(model),
          grows(grows), vertices{&model->vertices, 3, model->numvertices, 1, grows, 0, grows},
          normals{&model->normals, 3, model->numnormals, 1, grows, 0, grows},
          texcoords{&model->texcoords, 2, model->numtexcoords, 1, grows, 0, grows},
          triangleRoom(model->numtriangles), capacities(counted), groups(model), materials(model),
          objects(model), smoothed(model->facesmoothing != NULL), segmentRoom(model->numsegments),
          pointRoom(model->numpoints) {
        for (Group* each = model->groups; each; each = each->next)
            each->numtriangles = 0;
        model->numtriangles = model->numsegments = model->numpoints = 0;
        enter(grows ? groups.add("default") : groups.find("default"));
    }

    // Makes a group current and gives it the current material. A group the counting pass did
    // not create leaves the current one in place.
    void enter(Group* found) {
        if (!found)
            return;
        group = found;
        Capacities::const_iterator capacity = capacities.find(group);
        groupRoom = capacity == capacities.end() ? 0 : (uint32_t)capacity->second;
        group->material = material;
    }

    // Makes the named material current: looked up now, or given a code in a one-pass read.
    void use(const char* name) {
        if (grows) {
            usemtl.push_back(name);
            material = (uint32_t)usemtl.size();
            // From here triangles differ in material: the per-face list starts, all 0 before.
            if (!model->facematerials)
                model->facematerials = (uint32_t*)vakAlloc(
                    mappedRoom(triangleRoom, sizeof(uint32_t)), sizeof(uint32_t));
        } else {
            material = materials.find(name);
        }
        group->material = material;
    }

    // Makes the named object current: found, or made in a one-pass read. An object the counting
    // pass did not make leaves the current one in place.
    // The triangles take their objects and smoothing groups once all are read, from the runs
    // these start, which keeps the storing of triangles as it is for files without them.
    void enterObject(const char* name) {
        uint32_t found = grows ? objects.add(name) : objects.find(name);
        if (!found)
            return;
        object = found;
        objectRuns.push_back({model->numtriangles, found});
    }
    void smooth(uint32_t group) {
        smoothed = true;
        smoothingRuns.push_back({model->numtriangles, group});
    }

    // Whether the triangle array and the current group's list have room for one more, made in a
    // one-pass read.
    bool hasTriangleRoom() {
        if (model->numtriangles >= triangleRoom) {
            if (!grows)
                return false;
            growTriangles();
        }
        if (group->numtriangles >= groupRoom) {
            if (!grows)
                return false;
            growGroup();
        }
        return true;
    }
    // Doubles the room of the triangle array, with the per-face materials, or of the current
    // group's list; out of line, as they seldom run.
    __attribute__((noinline)) void growTriangles() {
        reserveTriangles(grownRoom(triangleRoom, sizeof(Triangle)));
    }
    __attribute__((noinline)) void growGroup() {
        groupRoom = grownRoom(groupRoom, sizeof(uint32_t));
        reserveGroup(group, groupRoom);
    }
    // Gives the triangle array, with the per-face materials, room for room triangles.
    void reserveTriangles(uint32_t room) {
        // Huge pages for the triangles, vertices and normals, which hold nearly all of a model
        // and whose page faults cost more than their filling: each may hold up to one huge page
        // more than it uses while it grows, so the smaller arrays take plain ones.
        model->triangles = (Triangle*)vakResize(model->triangles, room, sizeof(Triangle), true);
        // The per-face materials keep up, in a block of their own kind.
        if (model->facematerials)
            model->facematerials = (uint32_t*)vakResize(
                model->facematerials, mappedRoom(room, sizeof(uint32_t)), sizeof(uint32_t));
        triangleRoom = room;
    }
    // Gives the list of group room for room entries.
    void reserveGroup(Group* group, uint32_t room) {
        group->triangles = (uint32_t*)vakResize(group->triangles, room, sizeof(uint32_t));
        capacities[group] = room;
    }

    // Stores one triangle at the next position and appends it to the current group; a triangle
    // the counting pass did not make room for is dropped, so every stored one is in a list.
    void store(const Corner& a, const Corner& b, const Corner& c, Form form) {
        if (!hasTriangleRoom())
            return;
        storeTriangle(model->triangles[model->numtriangles], a, b, c, form, vertices, normals,
                      texcoords, &unset);
        if (model->facematerials)
            model->facematerials[model->numtriangles] = material;
        group->triangles[group->numtriangles++] = model->numtriangles++;
    }

    // Whether an array of lines or points, with *count elements of room, has room for one more,
    // made in a one-pass read.
    template <typename T> bool hasElementRoom(T** array, uint32_t count, uint32_t* room) {
        if (count < *room)
            return true;
        if (!grows)
            return false;
        *room = grownRoom(*room, sizeof(T));
        *array = (T*)vakResize(*array, *room, sizeof(T));
        return true;
    }
    // Stores the segment from corner a to corner b of an l statement; textured says whether each
    // carries a texture coordinate. As with triangles, one the counting pass made no room for is
    // dropped. This and storePoint are out of line: the compiler's budget for inlining in this
    // file is better spent where faces are stored.
    __attribute__((noinline)) void storeSegment(const Corner& a, const Corner& b,
                                                const bool textured[2]) {
        if (!hasElementRoom(&model->segments, model->numsegments, &segmentRoom))
            return;
        model->segments[model->numsegments++] =
            makeSegment(a, b, textured, vertices, texcoords, &unset, material, object);
        segmentGroups.push_back(group);
    }
    __attribute__((noinline)) void storePoint(const Corner& corner) {
        if (!hasElementRoom(&model->points, model->numpoints, &pointRoom))
            return;
        model->points[model->numpoints++] = {vertices.resolveApart(corner.v, &unset), material,
                                             object};
        pointGroups.push_back(group);
    }

    // Runs work(begin, end) over the model's triangles: in slices on the crew of a read on
    // threads, else at once on the calling thread. work must not throw.
    template <typename Work> void sliceTriangles(const Work& work) {
        constexpr uint32_t kSlice = 1 << 16;
        uint32_t count = model->numtriangles;
        if (!crew || count <= kSlice) {
            work(0, count);
            return;
        }
        crew->run((count - 1) / kSlice + 1,
                  [&](size_t i) {
                      uint32_t begin = (uint32_t)i * kSlice;
                      work(begin, count - begin < kSlice ? count : begin + kSlice);
                  },
                  [] {});
    }

    // Looks up the names a one-pass read gave codes, with the message for each that is missing,
    // in the file's order, and puts the materials in place of the codes.
    void resolveMaterials() {
        materials = MaterialIndex(model);
        std::vector<uint32_t> index(usemtl.size() + 1, 0);
        for (size_t i = 0; i < usemtl.size(); i++)
            index[i + 1] = materials.find(usemtl[i].c_str());
        material = index[material];
        for (Group* each = model->groups; each; each = each->next)
            each->material = index[each->material];
        if (uint32_t* perFace = model->facematerials)
            sliceTriangles([&](uint32_t begin, uint32_t end) {
                for (uint32_t i = begin; i < end; i++)
                    perFace[i] = index[perFace[i]];
            });
        for (uint32_t i = 0; i < model->numsegments; i++)
            model->segments[i].material = index[model->segments[i].material];
        for (uint32_t i = 0; i < model->numpoints; i++)
            model->points[i].material = index[model->points[i].material];
        usemtl.clear();
    }
};

// The filling pass's emitter: every triangle is stored, by the whole read's state or a part's.
template <typename F> struct Store {
    static constexpr bool kNumbers = true;
    F* fill;

    void operator()(const Corner& a, const Corner& b, const Corner& c, Form form) {
        fill->store(a, b, c, form);
    }
    // A line of up to kLineCorners corners after the first is taken whole, its corners
    // converted straight from the scanner's text into their places, as readCorner would read
    // them: a corner taken is complete, so it holds every number its form carries.
    static constexpr uint32_t kLineCorners = 32;
    template <Form form> bool restOfLine(Scanner& scanner, const Corner& first) {
        Corner corners[kLineCorners];
        uint32_t count = 0;
        bool taken = form == Form::Vertex && takeIndexLine(scanner, corners, &count, 0);
        taken = taken || takeLine(scanner, [&](const char*& p) {
                    return count < kLineCorners && convertCorner<form>(p, corners[count++]);
                });
        if (!taken)
            return false;
        uint32_t next = 0;
        emitFan<form>(
            first, [&]() { return next < count ? &corners[next++] : nullptr; }, *this);
        return true;
    }
};

// Makes the colours of the elements from to end (not included) white, but element 0's, which no
// vertex has, zero.
void whiten(float* colors, uint64_t from, uint64_t end) {
    for (uint64_t i = 3 * from; i < 3 * end; i++)
        colors[i] = i < 3 ? 0.0f : 1.0f;
}

// Makes the colour array cover every vertex the vertex array has room for, the ones it did not
// cover before white: every vertex is white until its line says otherwise.
float* colorArray(Fill& fill) {
    Model* model = fill.model;
    uint32_t room = fill.vertices.room;
    if (model->colors && fill.colorRoom >= room)
        return model->colors;
    uint64_t from = model->colors ? (uint64_t)fill.colorRoom + 1 : 0;
    model->colors = (float*)vakResize(model->colors, (uint64_t)room + 1, 3 * sizeof(float));
    whiten(model->colors, from, (uint64_t)room + 1);
    fill.colorRoom = room;
    return model->colors;
}

// The colour of the vertex at position: the three words after its numbers on its line, when
// each is a number that "%f" reads whole. A word there is read as a statement of its own, and a
// number is one of no kind: the word, then the rest of its line, dropped. So a first number is
// read just that way here, and the other two are looked for in that rest; any other word is left
// to be read as the statement it starts.
template <typename F> void readColor(F& fill, Scanner& scanner, char* buf, uint32_t position) {
    const char *begin, *end;
    float rgb[3];
    if (scanner.lineEnds() || !scanner.wordAhead(&begin, &end) ||
        !vakWholeReal(begin, end, &rgb[0]))
        return;
    scanner.skipTo(end);
    readLine(scanner, buf);
    Scanner rest(buf, strlen(buf));
    char word[kWordMax + 1];
    for (int k = 1; k < 3; k++)
        if (!rest.word(word) || !vakWholeReal(word, word + strlen(word), &rgb[k]))
            return;
    if (position)
        memcpy(&colorArray(fill)[3 * (size_t)position], rgb, sizeof rgb);
}

// The array a v, vn or vt statement fills, or null for any other v token.
template <typename F> Filling* vectorArray(F& fill, const char* token) {
    switch (token[1]) {
    case '\0':
        return &fill.vertices;
    case 'n':
        return &fill.normals;
    case 't':
        return &fill.texcoords;
    }
    return nullptr;
}

// Whether token is vp, a parameter-space vertex of free-form geometry: a statement the reader
// does not read, whose line both passes drop, where any other unknown v token is fatal.
bool isParameterVertex(const char* token) {
    return token[1] == 'p' && token[2] == '\0';
}

// Fills one v, vn or vt statement; vp is dropped with its line, any other v token is dropped.
void fillVector(Fill& fill, Scanner& scanner, char* token) {
    Filling* array = vectorArray(fill, token);
    if (!array) {
        if (isParameterVertex(token))
            scanner.dropLine();
        return;
    }
    uint32_t position = array->read(scanner);
    if (array == &fill.vertices)
        readColor(fill, scanner, token, position);
}

// Whether the v token is one of v, vn and vt, as the counting pass knows them by their second
// character.
bool isVectorToken(const char* token) {
    return token[1] == '\0' || token[1] == 'n' || token[1] == 't';
}

// Fails on a v token that is none of v, vn and vt, as the counting pass does.
void checkVectorToken(const char* token) {
    if (!isVectorToken(token))
        vakFatal(stdout, "vakFirstPass(): Unknown token \"%s\".\n", token);
}

// Reads an o, s, l or p statement through take; out of line, so that these statements, which
// are rare, keep out of the passes' loops.
template <typename Take>
__attribute__((noinline)) void readElementStatement(Scanner& scanner, char* buf, Take& take) {
    vak::readElement(scanner, buf, take);
}

// The counting pass's part of the o, s, l and p statements: makes the object an o names, and
// counts s statements, segments and points.
struct CountElements {
    ObjectIndex& objects;
    uint64_t* counts;

    void object(const char* name) {
        objects.add(name);
    }
    void smoothing(uint32_t) {
        counts[kSmoothing]++;
    }
    void segment(const Corner&, const Corner&, const bool[2]) {
        counts[kSegments]++;
    }
    void point(const Corner&) {
        counts[kPoints]++;
    }
};

// Which vector statement the line at p begins right at its start, its keyword followed by a
// blank, as readKeyword knows it at once: 0 for v, 1 for vn, 2 for vt; -1 for any other line.
int vectorLineAt(const char* p) {
    if (p[0] != 'v')
        return -1;
    if (text::isBlank(p[1]))
        return 0;
    if ((p[1] == 'n' || p[1] == 't') && text::isBlank(p[2]))
        return p[1] == 'n' ? 1 : 2;
    return -1;
}

// Counts the vector statement whose keyword was just read (kind: 0 for v, 1 for vn, 2 for vt)
// and drops its line, with the lines right after it that vectorLineAt knows, as readKeyword and
// dropLine take them one by one: the counting pass's vertex lines at the speed of their line
// feeds.
void countVectorLines(Scanner& scanner, uint64_t counts[kCounts], int kind) {
    counts[kind]++;
    const char *begin, *end;
    while (scanner.lineAhead(kLineAhead, &begin, &end)) {
        int next = vectorLineAt(end);
        if (next < 0) {
            scanner.skipTo(end);
            return;
        }
        counts[next]++;
        scanner.skipTo(end + (next == 0 ? 1 : 2));
    }
    scanner.dropLine();
}

// What the counting pass does with the statements it does more with than count: it makes the
// groups and objects, reads the material libraries and fails on an unknown v token; the usemtl
// lines it drops.
struct CountInModel {
    static constexpr bool kMaterials = false;
    Model* model;
    vak::Libraries& libraries;
    GroupIndex& groups;
    Capacities& capacities;
    CountElements elements;

    bool vectorToken(const char* token) {
        checkVectorToken(token);
        return true;
    }
    void library(Scanner& scanner, char* buf) {
        readLibrary(model, libraries, scanner, buf);
    }
    void material(const char*) {}
    uint64_t* group(const char* name) {
        return &capacities[groups.add(name)];
    }
    bool full() const {
        return false;
    }
};

// Counts the statements from the scanner's position on as the counting pass does: adds each
// element to counts (vertices, normals, texture coordinates, triangles, segments, points, then
// s statements) and each triangle to *groupTriangles, the current group's count, and hands sink
// what it does more with (see CountInModel). Returns false, where it stops, at a v token sink
// refuses or once sink is full.
template <typename Sink>
bool countStatements(Scanner& scanner, Sink& sink, uint64_t* groupTriangles,
                     uint64_t counts[kCounts]) {
    Count count = {&counts[3], groupTriangles};
    char buf[kWordMax + 1 + Scanner::kPadding] = {};
    while (!sink.full() && readKeyword(scanner, buf)) {
        switch (buf[0]) {
        case 'v':
            if (isParameterVertex(buf)) {
                scanner.dropLine();
                break;
            }
            if (!sink.vectorToken(buf))
                return false;
            countVectorLines(scanner, counts, buf[1] == '\0' ? 0 : buf[1] == 'n' ? 1 : 2);
            break;
        case 'm':
            // Only the whole keyword: maplib and mg are statements of their own, ignored here.
            if (strcmp(buf, "mtllib") == 0)
                sink.library(scanner, buf);
            else
                scanner.dropLine();
            break;
        case 'u':
            // Read as the filling pass reads it, or dropped with its line, which consumes the same.
            if (Sink::kMaterials && strcmp(buf, "usemtl") == 0) {
                readNameArgument(scanner, buf);
                sink.material(buf);
            } else {
                scanner.dropLine();
            }
            break;
        case 'g':
            readGroupName(scanner, buf);
            count.groupTriangles = sink.group(buf);
            break;
        case 'f':
            readFace(scanner, buf, count);
            break;
        default:
            // o, s, l and p among the statements that are otherwise skipped, so that the
            // common ones are told apart as quickly as before.
            if (vak::isElementKeyword(buf, buf + strlen(buf)))
                readElementStatement(scanner, buf, sink.elements);
            else
                scanner.dropLine();
            break;
        }
    }
    return !sink.full();
}

// Whether the counting pass, which drops a vector statement's line once it has its keyword,
// reads on from where the filling pass does after reading the statement that began at start,
// a line that ended at lineEnd (the position of its \n): the numbers and colour stayed on the
// line and either read it to its end or left one word that both passes take as a statement they
// drop. That word is then dropped with its line here. Otherwise a one-pass read cannot be
// both passes at once from here on.
bool vectorLineAgrees(Scanner& scanner, uint64_t lineEnd) {
    uint64_t at = scanner.position();
    if (at == lineEnd || at == lineEnd + 1)
        return true;
    const char *begin, *end;
    if (at > lineEnd || !scanner.wordAhead(&begin, &end) || scanner.position() > lineEnd ||
        vak::isElementKeyword(begin, end))
        return false;
    switch (begin[0]) {
    case 'f':
    case 'g':
    case 'm':
    case 'u':
    case 'v':
        return false;
    }
    scanner.dropLine();
    return true;
}

// Reads one vector statement in a one-pass read, as fillVector does; false, with nothing
// counted, where the two passes would part on it.
template <typename F> bool growVector(F& fill, Scanner& scanner, char* token) {
    Filling* array = vectorArray(fill, token);
    if (!array && isParameterVertex(token)) {
        scanner.dropLine();
        return true;
    }
    if (!array)
        checkVectorToken(token);
    if (array && array->readLines(scanner, token[1]))
        return true;
    const char *begin, *end;
    if (!scanner.lineAhead(kLineAhead, &begin, &end))
        return false;
    uint64_t lineEnd = scanner.position() + (uint64_t)(end - begin) - 1;
    uint32_t next = array->next;
    uint32_t position = array->read(scanner);
    // The common line ends with its numbers: no colour follows, and both passes go on alike.
    if (scanner.position() == lineEnd)
        return true;
    if (array == &fill.vertices)
        readColor(fill, scanner, token, position);
    if (vectorLineAgrees(scanner, lineEnd))
        return true;
    // Both passes read the statement again.
    array->next = next;
    return false;
}

// The filling pass's part of the o, s, l and p statements.
template <typename F> struct StoreElements {
    F* fill;

    void object(const char* name) {
        fill->enterObject(name);
    }
    void smoothing(uint32_t group) {
        fill->smooth(group);
    }
    void segment(const Corner& a, const Corner& b, const bool textured[2]) {
        fill->storeSegment(a, b, textured);
    }
    void point(const Corner& corner) {
        fill->storePoint(corner);
    }
};

// How the whole read's state takes the statements that a part's takes otherwise (see PartFill):
// a vector statement, false where a one-pass read parts from the two passes; a mtllib; a g; and
// whether the read goes on, which stops only where the filling pass meets no group it knows.
bool readVector(Fill& fill, Scanner& scanner, char* token) {
    if (fill.grows)
        return growVector(fill, scanner, token);
    fillVector(fill, scanner, token);
    return true;
}
void readLibraryStatement(Fill& fill, Scanner& scanner, char* buf) {
    if (fill.grows)
        readLibrary(fill.model, fill.libraries, scanner, buf);
    else
        scanner.dropLine();
}
void enterGroup(Fill& fill, const char* name) {
    fill.enter(fill.grows ? fill.groups.add(name) : fill.groups.find(name));
}
bool goesOn(const Fill& fill) {
    return fill.group != nullptr;
}
uint32_t nextTriangle(const Fill& fill) {
    return fill.model->numtriangles;
}

// Reads the statements from the scanner's position on as the filling pass does, and in a
// one-pass read as the counting pass does too, until a vector statement on which the two would
// part: false then, with *start the position where that statement began. fill is the whole
// read's state or a part's.
template <typename F> bool fillStatements(F& fill, Scanner& scanner, uint64_t* start) {
    Store<F> store = {&fill};
    StoreElements<F> elements = {&fill};
    char buf[kWordMax + 1 + Scanner::kPadding] = {};
    for (;;) {
        uint64_t at = scanner.position();
        if (!goesOn(fill) || !readKeyword(scanner, buf))
            return true;
        switch (buf[0]) {
        case 'v':
            if (!readVector(fill, scanner, buf)) {
                *start = at;
                return false;
            }
            break;
        case 'm':
            if (strcmp(buf, "mtllib") == 0)
                readLibraryStatement(fill, scanner, buf);
            else
                scanner.dropLine();
            break;
        case 'u':
            // Only the whole keyword: usemap names a texture map, not a material.
            if (strcmp(buf, "usemtl") != 0) {
                scanner.dropLine();
                break;
            }
            readNameArgument(scanner, buf);
            fill.use(buf);
            break;
        case 'g':
            readGroupName(scanner, buf);
            enterGroup(fill, buf);
            break;
        case 'f': {
            uint32_t first = nextTriangle(fill);
            readFace(scanner, buf, store);
            fill.shaper.add(first, nextTriangle(fill));
            break;
        }
        default:
            // o, s, l and p among the statements that are otherwise skipped, so that the
            // common ones are told apart as quickly as before.
            if (vak::isElementKeyword(buf, buf + strlen(buf)))
                readElementStatement(scanner, buf, elements);
            else
                scanner.dropLine();
            break;
        }
    }
}

// Sizes an array of a finished one-pass read to count elements.
template <typename T> void resize(T** array, uint64_t count) {
    *array = (T*)vakResize(*array, count, sizeof(T));
}

// Gives a one-pass read's vector arrays room for the counts, as the counting pass sizes them:
// vertices always, normals and texture coordinates where there are any; then they grow no more.
void sizeVectors(Fill& fill, const uint64_t counts[3]) {
    Filling* arrays[3] = {&fill.vertices, &fill.normals, &fill.texcoords};
    for (int i = 0; i < 3; i++) {
        Filling& array = *arrays[i];
        array.grows = array.open = false;
        if (!*array.data && (i == 0 || counts[i] > 0)) {
            *array.data = vakAllocVectors(counts[i], array.width);
        } else if (*array.data) {
            // Room the filling pass may not fill is zero, as in counted arrays.
            resize(array.data, (counts[i] + 1) * array.width);
            if (counts[i] + 1 > array.next)
                memset(*array.data + (size_t)array.next * array.width, 0,
                       (counts[i] + 1 - array.next) * array.width * sizeof(float));
        }
        array.room = (uint32_t)counts[i];
    }
    if (fill.model->colors) {
        // Colours past the room are dropped; vertices past what they covered become white.
        if (fill.colorRoom > fill.vertices.room) {
            fill.colorRoom = fill.vertices.room;
            resize(&fill.model->colors, 3 * ((uint64_t)fill.colorRoom + 1));
        }
        colorArray(fill);
    }
}

// Gives the triangle array, the per-face materials and every group's list of a one-pass read
// room for the counts; the per-face materials exist, as after the counting pass, exactly when
// the model has materials. The material codes are looked up first.
void sizeTriangles(Fill& fill, uint64_t triangles, const Capacities& capacities) {
    Model* model = fill.model;
    fill.resolveMaterials();
    resize(&model->triangles, triangles);
    // Room the filling pass may leave is zero, as in counted arrays.
    memset(model->triangles + model->numtriangles, 0,
           (triangles - model->numtriangles) * sizeof(Triangle));
    if (!model->materials) {
        free(model->facematerials);
        model->facematerials = NULL;
    } else if (!model->facematerials) {
        model->facematerials = (uint32_t*)vakAlloc(triangles, sizeof(uint32_t));
    } else {
        resize(&model->facematerials, triangles);
    }
    fill.triangleRoom = (uint32_t)triangles;
    fill.capacities = capacities;
    for (Group* each = model->groups; each; each = each->next)
        resize(&each->triangles, fill.capacities[each]);
    fill.groupRoom = (uint32_t)fill.capacities[fill.group];
    fill.grows = false;
}

// Sizes an array of lines or points of a one-pass read to count elements, none when count is 0,
// as the counting pass sizes it.
template <typename T> void sizeElements(T** array, uint64_t count, uint32_t* room) {
    if (count == 0) {
        free(*array);
        *array = NULL;
    } else {
        resize(array, count);
    }
    *room = (uint32_t)count;
}

// Ends a one-pass read that got to the end: every array at the size read.
void finishOnePass(Fill& fill) {
    Model* model = fill.model;
    uint64_t counts[3] = {fill.vertices.next - 1u, fill.normals.next - 1u,
                          fill.texcoords.next - 1u};
    sizeVectors(fill, counts);
    model->numvertices = (uint32_t)counts[0];
    model->numnormals = (uint32_t)counts[1];
    model->numtexcoords = (uint32_t)counts[2];
    Capacities sizes;
    for (Group* each = model->groups; each; each = each->next)
        sizes[each] = each->numtriangles;
    sizeTriangles(fill, model->numtriangles, sizes);
    sizeElements(&model->segments, model->numsegments, &fill.segmentRoom);
    sizeElements(&model->points, model->numpoints, &fill.pointRoom);
}

// Ends a one-pass read that met, at start, a statement on which the two passes part: counts the
// rest as the counting pass would from there, sizes the arrays for the totals and fills the
// rest as the filling pass would. Up to start the two passes read alike, so this is what they
// give for the whole file.
void finishInTwoPasses(Fill& fill, Source& source, uint64_t start) {
    Model* model = fill.model;
    uint64_t counts[kCounts] = {fill.vertices.next - 1u,
                                fill.normals.next - 1u,
                                fill.texcoords.next - 1u,
                                model->numtriangles,
                                model->numsegments,
                                model->numpoints,
                                fill.smoothed};
    Capacities capacities;
    for (Group* each = model->groups; each; each = each->next)
        capacities[each] = each->numtriangles;
    {
        source.rewind();
        Scanner scanner(source);
        scanner.skipAhead(start);
        CountInModel sink = {
            model, fill.libraries, fill.groups, capacities, {fill.objects, counts}};
        countStatements(scanner, sink, &capacities[fill.group], counts);
    }
    // The counts become the model's, but for the triangles, segments and points: the filling
    // pass counts those it stores.
    uint32_t stored[3] = {model->numtriangles, model->numsegments, model->numpoints};
    storeCounts(model, counts);
    model->numtriangles = stored[0];
    model->numsegments = stored[1];
    model->numpoints = stored[2];
    sizeVectors(fill, counts);
    sizeTriangles(fill, counts[3], capacities);
    fill.smoothed = counts[kSmoothing] > 0;
    sizeElements(&model->segments, counts[kSegments], &fill.segmentRoom);
    sizeElements(&model->points, counts[kPoints], &fill.pointRoom);
    source.rewind();
    Scanner scanner(source);
    scanner.skipAhead(start);
    fillStatements(fill, scanner, &start);
}

// Makes each group's list of the elements (segments or points) whose groups owners gives in
// order: the list's entries at list, their count at count.
void listElements(Model* model, const std::vector<Group*>& owners, uint32_t Group::*count,
                  uint32_t* Group::*list) {
    for (Group* each = model->groups; each; each = each->next)
        each->*count = 0;
    for (Group* owner : owners)
        owner->*count += 1;
    for (Group* each = model->groups; each; each = each->next) {
        free(each->*list);
        each->*list = NULL;
        if (each->*count)
            each->*list = (uint32_t*)vakAlloc(each->*count, sizeof(uint32_t));
        each->*count = 0;
    }
    for (size_t i = 0; i < owners.size(); i++)
        (owners[i]->*list)[(owners[i]->*count)++] = (uint32_t)i;
}

// Fills the per-face array at perFace of fill's model, when wanted, from runs (in the order of
// their first triangles): each triangle takes the value of the last run that starts at it or
// before it, 0 before the first. Made here when the counting pass did not make it.
void markFaces(Fill& fill, uint32_t** perFace, bool wanted,
               const std::vector<std::pair<uint32_t, uint32_t>>& runs) {
    if (!wanted)
        return;
    if (!*perFace)
        *perFace = (uint32_t*)vakAlloc(fill.model->numtriangles, sizeof(uint32_t));
    uint32_t* values = *perFace;
    fill.sliceTriangles([&](uint32_t begin, uint32_t end) {
        size_t next = std::upper_bound(runs.begin(), runs.end(), begin,
                                       [](uint32_t t, const std::pair<uint32_t, uint32_t>& run) {
                                           return t < run.first;
                                       }) -
                      runs.begin();
        uint32_t value = next > 0 ? runs[next - 1].second : 0;
        for (uint32_t t = begin; t < end; t++) {
            while (next < runs.size() && runs[next].first <= t)
                value = runs[next++].second;
            values[t] = value;
        }
    });
}

// Shapes the faces the read took once every vertex index is below known: those of each part of a
// read on threads on a thread of its own, then the calling thread's.
void shapeFaces(Fill& fill, uint32_t known) {
    std::vector<vak::FaceShaper>& shapers = fill.partShapers;
    if (!shapers.empty()) {
        for (vak::FaceShaper& each : shapers)
            each.prepare();
        fill.crew->run(
            shapers.size(), [&](size_t i) { shapers[i].finish(fill.model, known); }, [] {});
    }
    fill.shaper.finish(fill.model, known);
}

// Ends the filling: positions that named no element become 0, with the message, the triangles
// get their objects and smoothing groups, and the groups their lines and points.
void finishFilling(Fill& fill) {
    Model* model = fill.model;
    const size_t kTriangle = sizeof(Triangle), kSegment = sizeof(Segment);
    Triangle* triangles = model->triangles;
    uint32_t count = model->numtriangles;
    settle(triangles, count, kTriangle, offsetof(Triangle, vindex), 3, fill.vertices, &fill.unset);
    settle(triangles, count, kTriangle, offsetof(Triangle, nindex), 3, fill.normals, &fill.unset);
    settle(triangles, count, kTriangle, offsetof(Triangle, tindex), 3, fill.texcoords, &fill.unset);
    shapeFaces(fill, fill.vertices.room + 1);
    count = model->numsegments;
    settle(model->segments, count, kSegment, offsetof(Segment, vindex), 2, fill.vertices,
           &fill.unset);
    settle(model->segments, count, kSegment, offsetof(Segment, tindex), 2, fill.texcoords,
           &fill.unset);
    settle(model->points, model->numpoints, sizeof(PointElement), offsetof(PointElement, vindex), 1,
           fill.vertices, &fill.unset);
    markFaces(fill, &model->faceobjects, model->numobjects > 0, fill.objectRuns);
    markFaces(fill, &model->facesmoothing, fill.smoothed, fill.smoothingRuns);
    listElements(model, fill.segmentGroups, &Group::numsegments, &Group::segments);
    listElements(model, fill.pointGroups, &Group::numpoints, &Group::points);
    if (fill.unset)
        vakWarn(stdout,
                "vakReadOBJ() warning: %u face indices name no element and were set to 0.\n",
                fill.unset);
}

// The counting pass: see vakFirstPass.
void firstPass(Model* model, const Source& source, Capacities& capacities) {
    GroupIndex groups(model);
    ObjectIndex objects(model);
    uint64_t counts[kCounts] = {};
    Group* current = groups.add("default");
    Scanner scanner(source);
    vak::Libraries libraries;
    CountInModel sink = {model, libraries, groups, capacities, {objects, counts}};
    countStatements(scanner, sink, &capacities[current], counts);
    storeCounts(model, counts);
    // Each list is sized once, at the capacity the filling pass takes.
    for (Group* each = model->groups; each; each = each->next)
        each->triangles = (uint32_t*)vakAlloc(capacities[each], sizeof(uint32_t));
    // The one array the counts alone do not call for.
    if (counts[kSmoothing])
        model->facesmoothing = (uint32_t*)vakAlloc(model->numtriangles, sizeof(uint32_t));
}

// The filling pass: see vakSecondPass.
void secondPass(Model* model, const Source& source, const Capacities& capacities) {
    Fill fill(model, capacities, false);
    Scanner scanner(source);
    uint64_t start;
    fillStatements(fill, scanner, &start);
    finishFilling(fill);
}

// Text of at most this many bytes holds fewer than 2^32 elements of any kind (each takes two
// characters at least), so no count can overflow in a one-pass read, where the counting pass
// would have failed on it before any array was made.
constexpr uint64_t kOnePassBytes = 2 * (uint64_t)UINT32_MAX - 4;

// Reads the text of source into fill, a one-pass read's state, in one pass that does what both
// passes do, growing each array as it fills it, as long as the two passes read the text alike;
// from a statement where they would not, and for text too long for one pass, in the two passes
// themselves, which read it from the start twice. Ends the read.
void readInOrder(Fill& fill, Source& source, vak::Progress& progress) {
    uint64_t start = 0;
    bool complete = false;
    if (source.holdsAtMost(kOnePassBytes)) {
        Scanner scanner(source);
        complete = fillStatements(fill, scanner, &start);
    }
    if (complete) {
        finishOnePass(fill);
    } else {
        progress.expectMore(2 * source.size());
        finishInTwoPasses(fill, source, start);
    }
    finishFilling(fill);
}

// ---- Reading on several threads ----
//
// The text is cut into parts (vak::cutText), read in two rounds, each part on whichever thread is
// free. The first counts each part as the counting pass would and keeps, in order, the statements
// that change what the elements after them belong to (marks). The calling thread takes the marks
// in file order as the one-thread read takes those statements, which gives every part the places
// its elements go and what is in effect at its start, and gives the arrays that room. The second
// round fills each part at its places. The model is then what the one-thread read has at the end
// of the parts: the calling thread reads the material libraries they named, in order, and reads
// the rest of the text as the one-thread read goes on from there.
//
// A part whose counting meets what only the calling thread may read (an unknown v token, on
// which the read fails) or too many marks ends the parts: the text from its start is the rest. A
// part whose filling finds the text other than its counting did (a vector line on which the two
// passes part) starts the read over, with the parts before it and that one as the rest; until
// then nothing was said.

// A statement a part's counting keeps, with the part's triangles before it: g, usemtl, o or s,
// which change what later elements belong to, or mtllib, whose library is read after the filling.
struct Mark {
    char kind; // 'g', 'u', 'o', 's' or 'm'
    uint32_t triangles;
    uint32_t smoothing;
    std::string name;
};

// What is in effect at a place of the text for the elements after it: the group and its list's
// next entry, the material (a one-pass read's code) and the object.
struct Effect {
    Group* group;
    uint32_t groupNext;
    uint32_t material;
    uint32_t object;
};

// The marks a part may keep, which bounds what its counting holds.
constexpr size_t kPartMarks = 1 << 16;

// One part of the text, the bytes from begin to end, and what reading it found.
struct Part {
    uint64_t begin, end;
    // The counting: whether it read the part whole, the elements of each kind as countStatements
    // counts them, and the marks.
    bool counted = false;
    uint64_t counts[kCounts] = {};
    std::vector<Mark> marks;
    // From the parts before: the first position of its vertices, normals, texture coordinates,
    // triangles, segments and points, and what is in effect at its start and after each mark.
    uint32_t first[6] = {};
    Effect start = {};
    std::vector<Effect> effects;
    // The filling: whether it read the part as the counting did, and what it leaves for the end.
    bool filled = false;
    uint32_t unset = 0;
    uint32_t highest[3] = {};
    vak::FaceShaper shaper;
};

// The counting of a part: countStatements with the marks kept and nothing made.
struct CountPart {
    static constexpr bool kMaterials = true;
    struct Elements {
        CountPart* owner;
        void object(const char* name) {
            owner->mark('o', name, 0);
        }
        void smoothing(uint32_t group) {
            owner->part->counts[kSmoothing]++;
            owner->mark('s', "", group);
        }
        void segment(const Corner&, const Corner&, const bool[2]) {
            owner->part->counts[kSegments]++;
        }
        void point(const Corner&) {
            owner->part->counts[kPoints]++;
        }
    };
    Part* part;
    Elements elements;
    uint64_t groupTriangles; // not needed: each mark has the triangles before it

    void mark(char kind, const char* name, uint32_t smoothing) {
        part->marks.push_back({kind, (uint32_t)part->counts[3], smoothing, name});
    }
    // An unknown v token is left to the calling thread.
    bool vectorToken(const char* token) {
        return isVectorToken(token);
    }
    void library(Scanner& scanner, char* buf) {
        readNameArgument(scanner, buf);
        mark('m', buf, 0);
    }
    void material(const char* name) {
        mark('u', name, 0);
    }
    uint64_t* group(const char* name) {
        mark('g', name, 0);
        return &groupTriangles;
    }
    bool full() const {
        return part->marks.size() > kPartMarks;
    }
};

// The bytes each refill of a part's scanner asks for: the calling thread's choice, no more than
// the part needs.
size_t partReadSize(const Part& part, size_t readSize) {
    return part.end - part.begin < readSize ? (size_t)(part.end - part.begin) + 1 : readSize;
}

// Counts part, on any thread; a failure there (memory) leaves it uncounted.
void countPart(const Source& text, Part& part, size_t readSize) {
    vak::Unheard quiet;
    try {
        Scanner scanner(text.part(part.begin, part.end), partReadSize(part, readSize));
        CountPart sink = {&part, {nullptr}, 0};
        sink.elements.owner = &sink;
        part.counted = countStatements(scanner, sink, &sink.groupTriangles, part.counts);
    } catch (...) {
        part.counted = false;
    }
}

// The colour array of a read on threads, made by the first part that meets a colour, for every
// vertex the parts hold; the read's until it is handed to the model.
struct SharedColors {
    std::mutex lock;
    std::atomic<float*> colors{nullptr};
    uint32_t room = 0; // the vertices it covers

    ~SharedColors() {
        free(colors.load());
    }
    float* get() {
        float* made = colors.load(std::memory_order_acquire);
        if (made)
            return made;
        std::lock_guard<std::mutex> hold(lock);
        made = colors.load(std::memory_order_relaxed);
        if (!made) {
            made = (float*)vakAllocUncleared(3 * ((uint64_t)room + 1), sizeof(float));
            whiten(made, 0, (uint64_t)room + 1);
            colors.store(made, std::memory_order_release);
        }
        return made;
    }
};

// A part's filling, on any thread: into the model's arrays at the part's places only, taking at
// each mark what the calling thread found in effect there. Where the text reads otherwise than
// the counting read it, agrees turns false.
struct PartFill {
    Model* model;
    Part* part;
    SharedColors* colors;
    std::vector<Group*>& segmentGroups;
    std::vector<Group*>& pointGroups;
    Filling vertices, normals, texcoords;
    uint32_t triangle, triangleEnd, segment, segmentEnd, point, pointEnd;
    Effect now;
    size_t marks; // the marks taken
    bool agrees;
    uint32_t unset;
    vak::FaceShaper& shaper;

    void take(char kind) {
        if (marks == part->marks.size() || part->marks[marks].kind != kind) {
            agrees = false;
            return;
        }
        now = part->effects[marks++];
    }
    void use(const char*) {
        take('u');
    }
    void enterObject(const char*) {
        take('o');
    }
    void smooth(uint32_t) {
        take('s');
    }
    void store(const Corner& a, const Corner& b, const Corner& c, Form form) {
        if (triangle == triangleEnd) {
            agrees = false;
            return;
        }
        storeTriangle(model->triangles[triangle], a, b, c, form, vertices, normals, texcoords,
                      &unset);
        if (model->facematerials)
            model->facematerials[triangle] = now.material;
        now.group->triangles[now.groupNext++] = triangle++;
    }
    void storeSegment(const Corner& a, const Corner& b, const bool textured[2]) {
        if (segment == segmentEnd) {
            agrees = false;
            return;
        }
        model->segments[segment] =
            makeSegment(a, b, textured, vertices, texcoords, &unset, now.material, now.object);
        segmentGroups[segment++] = now.group;
    }
    void storePoint(const Corner& corner) {
        if (point == pointEnd) {
            agrees = false;
            return;
        }
        model->points[point] = {vertices.resolveApart(corner.v, &unset), now.material, now.object};
        pointGroups[point++] = now.group;
    }
    // Whether the filling ended where the counting did.
    bool ended() const {
        const uint32_t* first = part->first;
        const uint64_t* counts = part->counts;
        return agrees && marks == part->marks.size() && vertices.next == first[0] + counts[0] &&
               normals.next == first[1] + counts[1] && texcoords.next == first[2] + counts[2] &&
               triangle == triangleEnd && segment == segmentEnd && point == pointEnd;
    }
};

// How a part's filling takes the statements fillStatements leaves to its state: a vector line
// as a one-pass read does, and mtllib and g as the marks they are.
float* colorArray(PartFill& fill) {
    return fill.colors->get();
}
bool readVector(PartFill& fill, Scanner& scanner, char* token) {
    return growVector(fill, scanner, token);
}
void readLibraryStatement(PartFill& fill, Scanner& scanner, char* buf) {
    readNameArgument(scanner, buf);
    fill.take('m');
}
void enterGroup(PartFill& fill, const char*) {
    fill.take('g');
}
bool goesOn(const PartFill& fill) {
    return fill.agrees;
}
uint32_t nextTriangle(const PartFill& fill) {
    return fill.triangle;
}

// Fills part, on any thread, for a read whose state is fill; a failure there (memory) leaves it
// unfilled.
void fillPart(const Source& text, Fill& whole, Part& part, SharedColors& colors, size_t readSize) {
    vak::Unheard quiet;
    try {
        Model* model = whole.model;
        const uint32_t* first = part.first;
        auto array = [&](float** data, int width, int k) {
            uint32_t last = first[k] + (uint32_t)part.counts[k] - 1;
            return Filling{data, width, last, first[k], false, 0, true};
        };
        auto end = [&](int k) { return first[k] + (uint32_t)part.counts[k]; };
        PartFill fill = {model,
                         &part,
                         &colors,
                         whole.segmentGroups,
                         whole.pointGroups,
                         array(&model->vertices, 3, 0),
                         array(&model->normals, 3, 1),
                         array(&model->texcoords, 2, 2),
                         first[3],
                         end(3),
                         first[4],
                         end(4),
                         first[5],
                         end(5),
                         part.start,
                         0,
                         true,
                         0,
                         part.shaper};
        Scanner scanner(text.part(part.begin, part.end), partReadSize(part, readSize));
        uint64_t start;
        part.filled = fillStatements(fill, scanner, &start) && fill.ended();
        part.unset = fill.unset;
        part.highest[0] = fill.vertices.highest;
        part.highest[1] = fill.normals.highest;
        part.highest[2] = fill.texcoords.highest;
    } catch (...) {
        part.filled = false;
    }
}

// Takes the marks of the first count parts in file order, as the one-thread read takes their
// statements (mtllib but noted): makes the groups, the material codes, the objects and the
// smoothing runs, and gives each part its first positions and its effects. Adds the parts'
// counts to totals.
void planParts(Fill& fill, std::vector<Part>& parts, size_t count, uint64_t totals[kCounts]) {
    Model* model = fill.model;
    auto effect = [&] {
        return Effect{fill.group, fill.group->numtriangles, fill.material, fill.object};
    };
    for (size_t i = 0; i < count; i++) {
        Part& part = parts[i];
        for (int k = 0; k < 6; k++)
            part.first[k] = (uint32_t)totals[k] + (k < 3 ? 1 : 0);
        part.start = effect();
        uint32_t given = 0; // the part's triangles given to groups
        auto give = [&](uint32_t upTo) {
            fill.group->numtriangles += upTo - given;
            given = upTo;
        };
        part.effects.reserve(part.marks.size());
        for (const Mark& mark : part.marks) {
            give(mark.triangles);
            // Where an o or s run starts.
            model->numtriangles = part.first[3] + mark.triangles;
            const char* name = mark.name.c_str();
            switch (mark.kind) {
            case 'g':
                fill.enter(fill.groups.add(name));
                break;
            case 'u':
                fill.use(name);
                break;
            case 'o':
                fill.enterObject(name);
                break;
            case 's':
                fill.smooth(mark.smoothing);
                break;
            }
            part.effects.push_back(effect());
        }
        give((uint32_t)part.counts[3]);
        for (int k = 0; k < kCounts; k++)
            totals[k] += part.counts[k];
    }
    model->numtriangles = (uint32_t)totals[3];
}

// Gives the arrays of fill, a one-pass read that has read nothing, room for the totals of the
// parts, which their fillings store into.
void makeRoom(Fill& fill, const uint64_t totals[kCounts], SharedColors& colors) {
    Model* model = fill.model;
    Filling* arrays[3] = {&fill.vertices, &fill.normals, &fill.texcoords};
    for (int i = 0; i < 3; i++)
        if (totals[i] > 0)
            arrays[i]->reserve((uint32_t)totals[i]);
    colors.room = fill.vertices.room;
    if (totals[3] > 0)
        fill.reserveTriangles((uint32_t)totals[3]);
    for (Group* each = model->groups; each; each = each->next)
        if (each->numtriangles > 0)
            fill.reserveGroup(each, each->numtriangles);
    fill.groupRoom = (uint32_t)fill.capacities[fill.group];
    if (totals[kSegments] > 0) {
        fill.segmentRoom = (uint32_t)totals[kSegments];
        resize(&model->segments, totals[kSegments]);
        fill.segmentGroups.resize(totals[kSegments]);
    }
    if (totals[kPoints] > 0) {
        fill.pointRoom = (uint32_t)totals[kPoints];
        resize(&model->points, totals[kPoints]);
        fill.pointGroups.resize(totals[kPoints]);
    }
}

// Makes fill, once the first count parts are filled, the state of a one-pass read at the end of
// them, and reads the libraries they named, in order.
void takeParts(Fill& fill, std::vector<Part>& parts, size_t count, const uint64_t totals[kCounts],
               SharedColors& colors) {
    Model* model = fill.model;
    Filling* arrays[3] = {&fill.vertices, &fill.normals, &fill.texcoords};
    for (int i = 0; i < 3; i++)
        arrays[i]->next = (uint32_t)totals[i] + 1;
    model->numsegments = (uint32_t)totals[kSegments];
    model->numpoints = (uint32_t)totals[kPoints];
    if (float* made = colors.colors.exchange(nullptr)) {
        model->colors = made;
        fill.colorRoom = colors.room;
    }
    for (size_t i = 0; i < count; i++) {
        Part& part = parts[i];
        uint64_t unset = (uint64_t)fill.unset + part.unset;
        fill.unset = unset < UINT32_MAX ? (uint32_t)unset : UINT32_MAX;
        for (int k = 0; k < 3; k++)
            if (part.highest[k] > arrays[k]->highest)
                arrays[k]->highest = part.highest[k];
        fill.partShapers.push_back(std::move(part.shaper));
    }
    for (size_t i = 0; i < count; i++)
        for (const Mark& mark : parts[i].marks)
            if (mark.kind == 'm')
                useLibrary(model, fill.libraries, mark.name.c_str());
}

// Runs job(part) for each of the first count parts on crew, telling progress of the bytes of
// each part done as the calling thread comes back between its jobs.
template <typename Job>
void runParts(vak::Crew& crew, std::vector<Part>& parts, size_t count, vak::Progress& progress,
              const Job& job) {
    std::atomic<uint64_t> done{0};
    uint64_t told = 0;
    auto tell = [&] {
        uint64_t now = done.load();
        progress.add(now - told);
        told = now;
    };
    crew.run(
        count,
        [&](size_t i) {
            job(parts[i]);
            done += parts[i].end - parts[i].begin;
        },
        tell);
    tell();
}

// What readOnThreads returns for a read that got to the end.
constexpr size_t kRead = SIZE_MAX;

// Reads the size bytes of source into model on threads threads, the calling thread among them,
// from no more than the first partsAtMost parts. Returns kRead; or, having said nothing, the first
// part whose filling found the text other than its counting did: the model is then fit only for
// vakFreeModel, and the read starts over, those before it read on threads and the rest on the
// calling thread.
size_t readOnThreads(Model* model, const Source& source, uint64_t size, unsigned threads,
                     vak::Progress& progress, size_t partsAtMost) {
    std::vector<uint64_t> cuts = vak::cutText(source, size, threads);
    std::vector<Part> parts(cuts.size() - 1 < partsAtMost ? cuts.size() - 1 : partsAtMost);
    for (size_t i = 0; i < parts.size(); i++) {
        parts[i].begin = cuts[i];
        parts[i].end = cuts[i + 1];
    }
    size_t readSize = Scanner::threadReadSize();
    // Each part counted, then the parts filled and the rest, the whole text once more.
    progress.expectMore(cuts[parts.size()] + size);
    vak::Crew crew(threads < parts.size() ? threads : (unsigned)parts.size());
    runParts(crew, parts, parts.size(), progress,
             [&](Part& part) { countPart(source, part, readSize); });
    size_t counted = 0;
    while (counted < parts.size() && parts[counted].counted)
        counted++;
    Fill fill(model, Capacities(), true);
    fill.crew = &crew;
    uint64_t totals[kCounts] = {};
    planParts(fill, parts, counted, totals);
    SharedColors colors;
    makeRoom(fill, totals, colors);
    runParts(crew, parts, counted, progress,
             [&](Part& part) { fillPart(source, fill, part, colors, readSize); });
    for (size_t i = 0; i < counted; i++)
        if (!parts[i].filled)
            return i;
    takeParts(fill, parts, counted, totals, colors);
    uint64_t restBegin = counted < parts.size() ? parts[counted].begin : cuts[parts.size()];
    parts.clear();
    Source rest = source.part(restBegin, size);
    rest.track(&progress);
    readInOrder(fill, rest, progress);
    return kRead;
}

// Releases a model that is still being read when reading fails.
struct ModelDeleter {
    void operator()(Model* model) const {
        vakFreeModel(model);
    }
};
using ModelOwner = std::unique_ptr<Model, ModelDeleter>;

// A model with nothing read yet into it, named path.
ModelOwner newModel(const char* path) {
    ModelOwner model((Model*)vakAlloc(1, sizeof(Model)));
    model->path = vakStrdup(path);
    return model;
}

// Reads a new model from source, the text of the file named path: on the threads the calling
// thread asks for where the text is worth cutting into parts, else on the calling thread alone
// (readInOrder). The progress of function, the public reader, counts every byte read.
Model* readModel(Source source, const char* path, const char* function) {
    vak::Progress progress(function, source.size());
    source.track(&progress);
    ModelOwner model = newModel(path);
    unsigned threads = vak::readThreads();
    uint64_t size;
    if (threads > 1 && source.divisible(&size) && size <= kOnePassBytes &&
        vak::worthCutting(size)) {
        // A second try reads again what the first filled; its parts fill as they did.
        for (size_t parts = kRead;;) {
            parts = readOnThreads(model.get(), source, size, threads, progress, parts);
            if (parts == kRead)
                break;
            model = newModel(path);
        }
        progress.finish();
        return model.release();
    }
    Fill fill(model.get(), Capacities(), true);
    readInOrder(fill, source, progress);
    progress.finish();
    return model.release();
}

} // namespace

void vakAllocateArrays(Model* model) {
    model->vertices = vakAllocVectors(model->numvertices, 3);
    model->triangles = (Triangle*)vakAlloc(model->numtriangles, sizeof(Triangle));
    if (model->numnormals)
        model->normals = vakAllocVectors(model->numnormals, 3);
    if (model->numtexcoords)
        model->texcoords = vakAllocVectors(model->numtexcoords, 2);
    if (model->materials)
        model->facematerials = (uint32_t*)vakAlloc(model->numtriangles, sizeof(uint32_t));
    if (model->numobjects)
        model->faceobjects = (uint32_t*)vakAlloc(model->numtriangles, sizeof(uint32_t));
    if (model->numsegments)
        model->segments = (Segment*)vakAlloc(model->numsegments, sizeof(Segment));
    if (model->numpoints)
        model->points = (PointElement*)vakAlloc(model->numpoints, sizeof(PointElement));
}

Model* vakReadOBJ(const char* filename) {
    Model* model = NULL;
    vakRunOperation([&] {
        vak::InputFile file(filename);
        if (!file.isOpen())
            vakFatal(stderr, "vakReadOBJ() failed: can't open data file \"%s\".\n", filename);
        model = readModel(file.source(), filename, "vakReadOBJ");
    });
    return model;
}

Model* vakReadOBJFromMemory(const void* data, size_t size, const char* path) {
    VAK_CHECK(data || size == 0);
    VAK_CHECK(path);
    Model* model = NULL;
    vakRunOperation([&] { model = readModel(Source(data, size), path, "vakReadOBJFromMemory"); });
    return model;
}

void vakFirstPass(Model* model, FILE* file) {
    VAK_CHECK(model);
    VAK_CHECK(file);
    vakRunOperation([&] {
        Capacities capacities;
        firstPass(model, Source(file), capacities);
        // Callers of the pass on its own find each list's capacity in its count.
        for (Group* each = model->groups; each; each = each->next)
            each->numtriangles = (uint32_t)capacities[each];
    });
}

void vakSecondPass(Model* model, FILE* file) {
    VAK_CHECK(model);
    VAK_CHECK(file);
    vakRunOperation([&] {
        Capacities capacities;
        for (Group* each = model->groups; each; each = each->next)
            capacities[each] = each->numtriangles;
        secondPass(model, Source(file), capacities);
    });
}
