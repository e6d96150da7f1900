// OBJ reading: a counting pass that sizes every array, then a filling pass over the same stream
// that stores numbers, triangles and group lists into exactly those arrays and never past them.
#include "objread.h"
#include "common.h"
#include "faces.h"
#include "names.h"
#include "scan.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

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

namespace {

// The size of each group's list, as the counting pass finds it: the capacity the filling pass
// appends within.
using Capacities = std::unordered_map<const Group*, uint64_t>;

// The counting pass's emitter. It needs no numbers, only how many triangles a face makes.
struct Count {
    static constexpr bool kNumbers = false; // the corners' numbers are not needed
    uint64_t* triangles;
    uint64_t* groupTriangles; // the current group's count

    void operator()(const Corner (&)[3], Form) {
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

// Reads the material library the file names, releasing the name of any earlier one. A library
// named again right after itself is not read again: it would give the same materials.
void readLibrary(Model* model, Scanner& scanner, char* buf) {
    readNameArgument(scanner, buf);
    if (model->mtllib && strcmp(model->mtllib, buf) == 0)
        return;
    free(model->mtllib);
    // Cleared first: should the copy fail, the model is released with no name freed twice.
    model->mtllib = NULL;
    model->mtllib = vakStrdup(buf);
    vakReadMTL(model, buf);
}

// Stores the counts once the counting pass is done; a count past 32 bits cannot be held.
void storeCounts(Model* model, const uint64_t counts[4]) {
    for (int i = 0; i < 4; i++)
        if (counts[i] > UINT32_MAX)
            vakFatal(stderr, "vakFirstPass() failed: %llu elements do not fit a 32-bit count.\n",
                     (unsigned long long)counts[i]);
    model->numvertices = (uint32_t)counts[0];
    model->numnormals = (uint32_t)counts[1];
    model->numtexcoords = (uint32_t)counts[2];
    model->numtriangles = (uint32_t)counts[3];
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
// counting pass found; a growing one, filled in one pass, grows as its elements come.
struct Filling {
    float** data;
    int width;
    uint32_t room;
    uint32_t next;
    bool grows;
    uint32_t highest;
    bool hugePages; // for the vertices: see vakResize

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
        bool fresh = *data == NULL;
        uint32_t grown = grownRoom(room, width * sizeof(float));
        *data = (float*)vakResize(*data, (uint64_t)grown + 1, width * sizeof(float), hugePages);
        // Element 0 is never read from the file: zero, as a counted array has it.
        if (fresh)
            memset(*data, 0, width * sizeof(float));
        room = grown;
    }

    // Reads one element's numbers ("%f %f %f" or "%f %f") into the next position and returns
    // that position. Elements the counting pass did not see are read into scratch, so the
    // characters consumed stay the same and nothing is written past the array; 0 then.
    uint32_t read(Scanner& scanner) {
        float scratch[3];
        uint32_t position = hasRoom() ? next++ : 0;
        float* element = position ? *data + (size_t)position * width : scratch;
        // Numbers a line lacks stay 0, as in a counted array; grown room is not cleared.
        if (grows) {
            element[0] = element[1] = 0.0f;
            if (width == 3)
                element[2] = 0.0f;
        }
        vakReadReals(scanner, element, width);
        return position;
    }

    // An index from a face as a position in this array: a negative one counts back from the
    // last element read, and one that names no element becomes 0, counted in *unset. A growing
    // array takes any positive index, which may name an element still to come; settle() checks
    // them once the array is complete.
    uint32_t resolve(int index, uint32_t* unset) {
        // The common index names an element already read.
        if (index > 0 && (uint32_t)index < next)
            return (uint32_t)index;
        if (index > 0 && (grows || (uint32_t)index <= room)) {
            highest = (uint32_t)index > highest ? (uint32_t)index : highest;
            return (uint32_t)index;
        }
        if (index < 0 && (int64_t)next + index >= 1)
            return (uint32_t)((int64_t)next + index);
        if (*unset < UINT32_MAX)
            ++*unset;
        return 0;
    }
};

// Sets to 0, counting them in *unset, the indices at offset (vindex, nindex or tindex) of every
// triangle that lie past the array's room: positions a one-pass read took before the array was
// complete and that named no element in the end.
void settle(Model* model, size_t offset, const Filling& array, uint32_t* unset) {
    if (array.highest <= array.room)
        return;
    for (uint32_t i = 0; i < model->numtriangles; i++) {
        uint32_t* indices = (uint32_t*)((char*)&model->triangles[i] + offset);
        for (int k = 0; k < 3; k++)
            if (indices[k] > array.room) {
                indices[k] = 0;
                if (*unset < UINT32_MAX)
                    ++*unset;
            }
    }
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
    // In a one-pass read, the name each usemtl gave, in order: a material is known by its code,
    // its place here plus one (0 for none yet), until the libraries are all read and the names
    // are looked up, with their messages, as the filling pass looks them up.
    std::vector<std::string> usemtl;
    Group* group = nullptr;
    uint32_t groupRoom = 0; // room of the current group's list
    uint32_t material = 0;
    uint32_t colorRoom = 0; // the vertices the colour array covers
    uint32_t unset = 0;     // stored indices that named no element

    // Takes each group's counted size as the room of its list, restarts its count, and makes
    // "default" current; a read in one pass starts from nothing instead.
    Fill(Model* model, const Capacities& counted, bool grows)
        : model(model),
          grows(grows), vertices{&model->vertices, 3, model->numvertices, 1, grows, 0, true},
          normals{&model->normals, 3, model->numnormals, 1, grows, 0, false},
          texcoords{&model->texcoords, 2, model->numtexcoords, 1, grows, 0, false},
          triangleRoom(model->numtriangles), capacities(counted), groups(model), materials(model) {
        for (Group* each = model->groups; each; each = each->next)
            each->numtriangles = 0;
        model->numtriangles = 0;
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
        uint32_t room = grownRoom(triangleRoom, sizeof(Triangle));
        // Huge pages for the vertices and the triangles, which every model has and which are the
        // largest: each may hold up to one huge page more than it uses while it grows, so the
        // other arrays take plain ones.
        model->triangles = (Triangle*)vakResize(model->triangles, room, sizeof(Triangle), true);
        // The per-face materials keep up, in a block of their own kind.
        if (model->facematerials)
            model->facematerials = (uint32_t*)vakResize(
                model->facematerials, mappedRoom(room, sizeof(uint32_t)), sizeof(uint32_t));
        triangleRoom = room;
    }
    __attribute__((noinline)) void growGroup() {
        uint32_t room = grownRoom(groupRoom, sizeof(uint32_t));
        group->triangles = (uint32_t*)vakResize(group->triangles, room, sizeof(uint32_t));
        capacities[group] = groupRoom = room;
    }

    // Stores one triangle at the next position and appends it to the current group; a triangle
    // the counting pass did not make room for is dropped, so every stored one is in a list. The
    // indices a form does not carry are 0.
    void store(const Corner (&fan)[3], Form form) {
        if (!hasTriangleRoom())
            return;
        Triangle triangle = {};
        bool textured = form == Form::All || form == Form::VertexTexture;
        bool normal = form == Form::All || form == Form::VertexNormal;
        for (int k = 0; k < 3; k++) {
            triangle.vindex[k] = vertices.resolve(fan[k].v, &unset);
            if (textured)
                triangle.tindex[k] = texcoords.resolve(fan[k].t, &unset);
            if (normal)
                triangle.nindex[k] = normals.resolve(fan[k].n, &unset);
        }
        model->triangles[model->numtriangles] = triangle;
        if (model->facematerials)
            model->facematerials[model->numtriangles] = material;
        group->triangles[group->numtriangles++] = model->numtriangles++;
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
        for (uint32_t i = 0; model->facematerials && i < model->numtriangles; i++)
            model->facematerials[i] = index[model->facematerials[i]];
        usemtl.clear();
    }
};

// The filling pass's emitter: every triangle is stored.
struct Store {
    static constexpr bool kNumbers = true;
    Fill* fill;

    void operator()(const Corner (&fan)[3], Form form) {
        fill->store(fan, form);
    }
    // A line of up to kLineCorners corners after the first is taken whole, its corners
    // converted straight from the scanner's text, as readCorner would read them.
    static constexpr uint32_t kLineCorners = 32;
    template <Form form> bool restOfLine(Scanner& scanner, const Corner& first) {
        Corner corners[kLineCorners];
        uint32_t count = 0;
        Corner corner = first;
        bool taken = takeLine(scanner, [&](const char*& p) {
            if (count == kLineCorners)
                return false;
            if (!convertCorner<form>(p, corner))
                return false;
            corners[count++] = corner;
            return true;
        });
        if (!taken)
            return false;
        uint32_t next = 0;
        emitFan<form>(
            first,
            [&](Corner& each) {
                if (next == count)
                    return false;
                each = corners[next++];
                return true;
            },
            *this);
        return true;
    }
};

// Makes the colour array cover every vertex the vertex array has room for, the ones it did not
// cover before white: every vertex is white until its line says otherwise.
float* colorArray(Fill& fill) {
    Model* model = fill.model;
    uint32_t room = fill.vertices.room;
    if (model->colors && fill.colorRoom >= room)
        return model->colors;
    uint64_t from = model->colors ? (uint64_t)fill.colorRoom + 1 : 0;
    model->colors = (float*)vakResize(model->colors, (uint64_t)room + 1, 3 * sizeof(float));
    for (uint64_t i = 3 * from; i < 3 * ((uint64_t)room + 1); i++)
        model->colors[i] = i < 3 ? 0.0f : 1.0f;
    fill.colorRoom = room;
    return model->colors;
}

// The colour of the vertex at position: the three words after its numbers on its line, when
// each is a number that "%f" reads whole. A word there is read as a statement of its own, and a
// number is one of no kind: the word, then the rest of its line, dropped. So a first number is
// read just that way here, and the other two are looked for in that rest; any other word is left
// to be read as the statement it starts.
void readColor(Fill& fill, Scanner& scanner, char* buf, uint32_t position) {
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
Filling* vectorArray(Fill& fill, const char* token) {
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

// Fills one v, vn or vt statement; any other v token is dropped.
void fillVector(Fill& fill, Scanner& scanner, char* token) {
    Filling* array = vectorArray(fill, token);
    if (!array)
        return;
    uint32_t position = array->read(scanner);
    if (array == &fill.vertices)
        readColor(fill, scanner, token, position);
}

// Fails on a v token that is none of v, vn and vt, as the counting pass does.
void checkVectorToken(const char* token) {
    if (token[1] != '\0' && token[1] != 'n' && token[1] != 't')
        vakFatal(stdout, "vakFirstPass(): Unknown token \"%s\".\n", token);
}

// Counts the statements from the scanner's position on as the counting pass does: adds each
// element to counts (vertices, normals, texture coordinates, triangles) and each triangle to
// its group's capacity, current the first; creates groups and reads material libraries.
void countStatements(Model* model, Scanner& scanner, GroupIndex& groups, Group* current,
                     uint64_t counts[4], Capacities& capacities) {
    Count count = {&counts[3], &capacities[current]};
    char buf[kWordMax + 1 + Scanner::kPadding] = {};
    while (readKeyword(scanner, buf)) {
        switch (buf[0]) {
        case 'v':
            checkVectorToken(buf);
            counts[buf[1] == '\0' ? 0 : buf[1] == 'n' ? 1 : 2]++;
            scanner.dropLine();
            break;
        case 'm':
            // Only the whole keyword: maplib and mg are statements of their own, ignored here.
            if (strcmp(buf, "mtllib") == 0)
                readLibrary(model, scanner, buf);
            else
                scanner.dropLine();
            break;
        case 'g':
            readGroupName(scanner, buf);
            count.groupTriangles = &capacities[groups.add(buf)];
            break;
        case 'f':
            readFace(scanner, buf, count);
            break;
        default:
            scanner.dropLine();
            break;
        }
    }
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
    if (at > lineEnd || !scanner.wordAhead(&begin, &end) || scanner.position() > lineEnd)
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
bool growVector(Fill& fill, Scanner& scanner, char* token) {
    Filling* array = vectorArray(fill, token);
    if (!array)
        checkVectorToken(token);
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

// Reads the statements from the scanner's position on as the filling pass does, and in a
// one-pass read as the counting pass does too, until a vector statement on which the two would
// part: false then, with *start the position where that statement began.
bool fillStatements(Fill& fill, Scanner& scanner, uint64_t* start) {
    Store store = {&fill};
    char buf[kWordMax + 1 + Scanner::kPadding] = {};
    for (;;) {
        uint64_t at = scanner.position();
        if (!fill.group || !readKeyword(scanner, buf))
            return true;
        switch (buf[0]) {
        case 'v':
            if (!fill.grows) {
                fillVector(fill, scanner, buf);
            } else if (!growVector(fill, scanner, buf)) {
                *start = at;
                return false;
            }
            break;
        case 'm':
            if (fill.grows && strcmp(buf, "mtllib") == 0)
                readLibrary(fill.model, scanner, buf);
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
            fill.enter(fill.grows ? fill.groups.add(buf) : fill.groups.find(buf));
            break;
        case 'f':
            readFace(scanner, buf, store);
            break;
        default:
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
        array.grows = false;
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
}

// Ends a one-pass read that met, at start, a statement on which the two passes part: counts the
// rest as the counting pass would from there, sizes the arrays for the totals and fills the
// rest as the filling pass would. Up to start the two passes read alike, so this is what they
// give for the whole file.
void finishInTwoPasses(Fill& fill, Source& source, uint64_t start) {
    Model* model = fill.model;
    uint64_t counts[4] = {fill.vertices.next - 1u, fill.normals.next - 1u, fill.texcoords.next - 1u,
                          model->numtriangles};
    Capacities capacities;
    for (Group* each = model->groups; each; each = each->next)
        capacities[each] = each->numtriangles;
    {
        source.rewind();
        Scanner scanner(source);
        scanner.skipAhead(start);
        countStatements(model, scanner, fill.groups, fill.group, counts, capacities);
    }
    // The counts become the model's, but for the triangles: the filling pass counts those it
    // stores.
    uint32_t stored = model->numtriangles;
    storeCounts(model, counts);
    model->numtriangles = stored;
    sizeVectors(fill, counts);
    sizeTriangles(fill, counts[3], capacities);
    source.rewind();
    Scanner scanner(source);
    scanner.skipAhead(start);
    fillStatements(fill, scanner, &start);
}

// Ends the filling: positions that named no element become 0, with the message.
void finishFilling(Fill& fill) {
    Model* model = fill.model;
    settle(model, offsetof(Triangle, vindex), fill.vertices, &fill.unset);
    settle(model, offsetof(Triangle, nindex), fill.normals, &fill.unset);
    settle(model, offsetof(Triangle, tindex), fill.texcoords, &fill.unset);
    if (fill.unset)
        vakWarn(stdout,
                "vakReadOBJ() warning: %u face indices name no element and were set to 0.\n",
                fill.unset);
}

// The counting pass: see vakFirstPass.
void firstPass(Model* model, const Source& source, Capacities& capacities) {
    GroupIndex groups(model);
    uint64_t counts[4] = {0, 0, 0, 0};
    Group* current = groups.add("default");
    Scanner scanner(source);
    countStatements(model, scanner, groups, current, counts, capacities);
    storeCounts(model, counts);
    // Each list is sized once, at the capacity the filling pass takes.
    for (Group* each = model->groups; each; each = each->next)
        each->triangles = (uint32_t*)vakAlloc(capacities[each], sizeof(uint32_t));
}

// The filling pass: see vakSecondPass.
void secondPass(Model* model, const Source& source, const Capacities& capacities) {
    Fill fill(model, capacities, false);
    Scanner scanner(source);
    uint64_t start;
    fillStatements(fill, scanner, &start);
    finishFilling(fill);
}

// Releases a model that is still being read when reading fails.
struct ModelDeleter {
    void operator()(Model* model) const {
        vakFreeModel(model);
    }
};

// Text of at most this many bytes holds fewer than 2^32 elements of any kind (each takes two
// characters at least), so no count can overflow in a one-pass read, where the counting pass
// would have failed on it before any array was made.
constexpr uint64_t kOnePassBytes = 2 * (uint64_t)UINT32_MAX - 4;

// Reads a new model from source, the text of the file named path: in one pass that does what
// both passes do, growing each array as it fills it, as long as the two passes read the text
// alike; from a statement where they would not, and for text too long for one pass, in the two
// passes themselves.
Model* readModel(Source source, const char* path) {
    std::unique_ptr<Model, ModelDeleter> model((Model*)vakAlloc(1, sizeof(Model)));
    model->path = vakStrdup(path);
    Fill fill(model.get(), Capacities(), true);
    uint64_t start = 0;
    bool complete = false;
    if (source.holdsAtMost(kOnePassBytes)) {
        Scanner scanner(source);
        complete = fillStatements(fill, scanner, &start);
    }
    if (complete)
        finishOnePass(fill);
    else
        finishInTwoPasses(fill, source, start);
    finishFilling(fill);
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
}

Model* vakReadOBJ(const char* filename) {
    Model* model = NULL;
    vakRunOperation([&] {
        vak::InputFile file(filename);
        if (!file.isOpen())
            vakFatal(stderr, "vakReadOBJ() failed: can't open data file \"%s\".\n", filename);
        model = readModel(file.source(), filename);
    });
    return model;
}

Model* vakReadOBJFromMemory(const void* data, size_t size, const char* path) {
    VAK_CHECK(data || size == 0);
    VAK_CHECK(path);
    Model* model = NULL;
    vakRunOperation([&] { model = readModel(Source(data, size), path); });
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
