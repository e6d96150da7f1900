// OBJ reading: a counting pass that sizes every array, then a filling pass over the same stream
// that stores numbers, triangles and group lists into exactly those arrays and never past them.
#include "faces.h"
#include "internal.h"
#include "scan.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <sys/random.h>
#include <unordered_map>
#include <vector>

using vak::kWordMax;
using vak::Scanner;
using vak::Source;
namespace text = vak::text;
using namespace vak::face;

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

// Names to values for one read, in a flat table built for the read and freed with it, so a
// group or material statement finds its name without walking a list. Names are hashed under a
// key drawn for each table: the polynomial of their characters at a random point modulo the
// prime 2^61 - 1, under which two distinct names collide with a chance of their length over 2^61
// whatever they are, so no file can choose names that pile into one run of slots. The table
// holds the names' own pointers, which must outlive it.
template <typename Value> class NameIndex {
  public:
    NameIndex() {
        uint64_t key = (uint64_t)(uintptr_t)this * 0x9e3779b97f4a7c15u;
        if (getrandom(&key, sizeof key, GRND_NONBLOCK) != (ssize_t)sizeof key)
            key ^= (uint64_t)(uintptr_t)&key;
        key_ = key % (kPrime - 1) + 1;
        slots_.resize(16);
    }

    // The value of name, or null.
    const Value* find(const char* name) const {
        const Slot& slot = slots_[position(name, hash(name))];
        return slot.name ? &slot.value : nullptr;
    }

    // Adds name with value unless it is present: the first value given for a name is kept.
    void insert(const char* name, Value value) {
        uint64_t hashed = hash(name);
        Slot& slot = slots_[position(name, hashed)];
        if (slot.name)
            return;
        slot = {hashed, name, value};
        if (++count_ * 2 > slots_.size())
            grow();
    }

  private:
    static constexpr uint64_t kPrime = ((uint64_t)1 << 61) - 1;

    struct Slot {
        uint64_t hash;
        const char* name; // null in an empty slot
        Value value;
    };

    // a * b modulo kPrime, for a and b below 2^62; the result may be kPrime itself, which stands
    // for 0 as well.
    static uint64_t multiply(uint64_t a, uint64_t b) {
        unsigned __int128 product = (unsigned __int128)a * b;
        uint64_t sum = ((uint64_t)product & kPrime) + (uint64_t)(product >> 61);
        return sum >= kPrime ? sum - kPrime : sum;
    }
    uint64_t hash(const char* name) const {
        uint64_t hashed = 0;
        for (const unsigned char* c = (const unsigned char*)name; *c; ++c)
            hashed = multiply(hashed, key_) + *c + 1;
        return hashed;
    }
    // The slot that holds name, or the empty one where it would go: linear probing from the
    // slot the top bits of the spread hash choose.
    size_t position(const char* name, uint64_t hashed) const {
        size_t mask = slots_.size() - 1;
        size_t at = (size_t)((hashed * 0x9e3779b97f4a7c15u) >> 32) & mask;
        while (slots_[at].name && (slots_[at].hash != hashed || strcmp(slots_[at].name, name) != 0))
            at = (at + 1) & mask;
        return at;
    }
    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& slot : old)
            if (slot.name)
                slots_[position(slot.name, slot.hash)] = slot;
    }

    uint64_t key_;
    size_t count_ = 0;
    std::vector<Slot> slots_; // a power of two in size, at most half full
};

// The groups of one read by name.
class GroupIndex {
  public:
    explicit GroupIndex(Model* model) : model_(model) {
        // From the head, as vakFindGroup searches: the first match is the one kept.
        for (Group* group = model->groups; group; group = group->next)
            groups_.insert(group->name, group);
    }
    // As vakFindGroup.
    Group* find(const char* name) const {
        Group* const* found = groups_.find(name);
        return found ? *found : NULL;
    }
    // As vakAddGroup.
    Group* add(const char* name) {
        if (Group* group = find(name))
            return group;
        Group* group = vakPrependGroup(model_, name);
        if (group && group->name)
            groups_.insert(group->name, group);
        return group;
    }

  private:
    Model* model_;
    NameIndex<Group*> groups_;
};

// The materials of one read by name, first match kept, as vakFindMaterial finds them.
class MaterialIndex {
  public:
    explicit MaterialIndex(const Model* model) {
        for (uint32_t i = 0; i < model->nummaterials; i++)
            materials_.insert(model->materials[i].name, i);
    }
    // As vakFindMaterial, message included.
    uint32_t find(const char* name) const {
        const uint32_t* found = materials_.find(name);
        return found ? *found : vakMaterialMissing(name);
    }

  private:
    NameIndex<uint32_t> materials_;
};

// A 1-based array being filled: its storage, width, counted size and the next position.
struct Filling {
    float* data;
    int width;
    uint32_t count;
    uint32_t next;

    // Reads one element's numbers ("%f %f %f" or "%f %f") into the next position and returns
    // that position. Elements the counting pass did not see are read into scratch, so the
    // characters consumed stay the same and nothing is written past the array; 0 then.
    uint32_t read(Scanner& scanner) {
        float scratch[3];
        uint32_t position = next <= count ? next++ : 0;
        vakReadReals(scanner, position ? data + (size_t)position * width : scratch, width);
        return position;
    }

    // An index from a face as a position in this array: a negative one counts back from the
    // last element read, and one that names no element becomes 0, counted in *unset.
    uint32_t resolve(int index, uint32_t* unset) const {
        int64_t position = index < 0 ? (int64_t)next + index : index;
        if (position >= 1 && position <= (int64_t)count)
            return (uint32_t)position;
        if (*unset < UINT32_MAX)
            ++*unset;
        return 0;
    }
};

// State of the filling pass.
struct Fill {
    Model* model;
    Filling vertices, normals, texcoords;
    uint32_t maxTriangles; // the counted size of triangles
    const Capacities& capacities;
    GroupIndex groups;
    MaterialIndex materials;
    Group* group = nullptr;
    uint32_t groupCapacity = 0; // capacity of the current group's list
    uint32_t material = 0;
    uint32_t unset = 0; // stored indices that named no element

    // Takes each group's counted size as the capacity of its list, restarts its count, and
    // makes "default" current.
    Fill(Model* model, const Capacities& capacities)
        : model(model), vertices{model->vertices, 3, model->numvertices, 1},
          normals{model->normals, 3, model->numnormals, 1}, texcoords{model->texcoords, 2,
                                                                      model->numtexcoords, 1},
          maxTriangles(model->numtriangles), capacities(capacities), groups(model),
          materials(model) {
        for (Group* each = model->groups; each; each = each->next)
            each->numtriangles = 0;
        model->numtriangles = 0;
        enter(groups.find("default"));
    }

    // Makes a group current and gives it the current material. A group the counting pass did
    // not create leaves the current one in place.
    void enter(Group* found) {
        if (!found)
            return;
        group = found;
        Capacities::const_iterator capacity = capacities.find(group);
        groupCapacity = capacity == capacities.end() ? 0 : (uint32_t)capacity->second;
        group->material = material;
    }

    // Stores one triangle at the next position and appends it to the current group; a triangle
    // the counting pass did not make room for is dropped, so every stored one is in a list.
    void store(const Corner (&fan)[3], Form form) {
        if (model->numtriangles >= maxTriangles || group->numtriangles >= groupCapacity)
            return;
        Triangle& triangle = model->triangles[model->numtriangles];
        bool textured = form == Form::All || form == Form::VertexTexture;
        bool normal = form == Form::All || form == Form::VertexNormal;
        for (int k = 0; k < 3; k++) {
            triangle.vindex[k] = vertices.resolve(fan[k].v, &unset);
            if (textured)
                triangle.tindex[k] = texcoords.resolve(fan[k].t, &unset);
            if (normal)
                triangle.nindex[k] = normals.resolve(fan[k].n, &unset);
        }
        if (model->facematerials)
            model->facematerials[model->numtriangles] = material;
        group->triangles[group->numtriangles++] = model->numtriangles++;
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

// The colour array, made at the first vertex that has a colour: every vertex is white until its
// line says otherwise.
float* colorArray(Model* model) {
    if (!model->colors) {
        model->colors = vakAllocVectors(model->numvertices, 3);
        for (uint64_t i = 3; model->colors && i < 3 * ((uint64_t)model->numvertices + 1); i++)
            model->colors[i] = 1.0f;
    }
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
    float* colors = position ? colorArray(fill.model) : NULL;
    if (colors)
        memcpy(&colors[3 * (size_t)position], rgb, sizeof rgb);
}

// Fills one v, vn or vt statement; any other v token is dropped.
void fillVector(Fill& fill, Scanner& scanner, char* token) {
    switch (token[1]) {
    case '\0':
        readColor(fill, scanner, token, fill.vertices.read(scanner));
        break;
    case 'n':
        fill.normals.read(scanner);
        break;
    case 't':
        fill.texcoords.read(scanner);
        break;
    }
}

void firstPass(Model* model, const Source& source, Capacities& capacities);
void secondPass(Model* model, const Source& source, const Capacities& capacities);

// Releases a model that is still being read when reading fails.
struct ModelDeleter {
    void operator()(Model* model) const {
        vakFreeModel(model);
    }
};

// Reads a new model from source, the text of the file named path: counts, sizes the arrays,
// starts the source over and fills.
Model* readModel(Source source, const char* path) {
    std::unique_ptr<Model, ModelDeleter> model((Model*)vakAlloc(1, sizeof(Model)));
    model->path = vakStrdup(path);
    Capacities capacities;
    firstPass(model.get(), source, capacities);
    vakAllocateArrays(model.get());
    source.rewind();
    secondPass(model.get(), source, capacities);
    return model.release();
}

// The counting pass: see vakFirstPass.
void firstPass(Model* model, const Source& source, Capacities& capacities) {
    GroupIndex groups(model);
    uint64_t counts[4] = {0, 0, 0, 0}; // vertices, normals, texture coordinates, triangles
    Count count = {&counts[3], &capacities[groups.add("default")]};
    Scanner scanner(source);
    char buf[kWordMax + 1 + Scanner::kPadding] = {};
    while (readKeyword(scanner, buf)) {
        switch (buf[0]) {
        case 'v':
            if (buf[1] != '\0' && buf[1] != 'n' && buf[1] != 't')
                vakFatal(stdout, "vakFirstPass(): Unknown token \"%s\".\n", buf);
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
    storeCounts(model, counts);
    // Each list is sized once, at the capacity the filling pass takes.
    for (Group* each = model->groups; each; each = each->next)
        each->triangles = (uint32_t*)vakAlloc(capacities[each], sizeof(uint32_t));
}

// The filling pass: see vakSecondPass.
void secondPass(Model* model, const Source& source, const Capacities& capacities) {
    Fill fill(model, capacities);
    Store store = {&fill};
    Scanner scanner(source);
    char buf[kWordMax + 1 + Scanner::kPadding] = {};
    while (fill.group && readKeyword(scanner, buf)) {
        switch (buf[0]) {
        case 'v':
            fillVector(fill, scanner, buf);
            break;
        case 'u':
            // Only the whole keyword: usemap names a texture map, not a material.
            if (strcmp(buf, "usemtl") != 0) {
                scanner.dropLine();
                break;
            }
            readNameArgument(scanner, buf);
            fill.material = fill.materials.find(buf);
            fill.group->material = fill.material;
            break;
        case 'g':
            readGroupName(scanner, buf);
            fill.enter(fill.groups.find(buf));
            break;
        case 'f':
            readFace(scanner, buf, store);
            break;
        default:
            scanner.dropLine();
            break;
        }
    }
    if (fill.unset)
        vakWarn(stdout,
                "vakReadOBJ() warning: %u face indices name no element and were set to 0.\n",
                fill.unset);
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
