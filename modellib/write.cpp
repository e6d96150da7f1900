// OBJ and MTL writing. Numbers are formatted into a block of our own and written in large
// pieces: fprintf per number costs several times more than everything else the writer does, and
// formatting of our own never depends on the process locale.
#include "internal.h"

#include <charconv>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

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

// The longest "%f" of a double: sign, 309 integer digits, point, six decimals.
constexpr size_t kRealMax = 1 + 309 + 1 + 6;
// The longest decimal of a 64-bit integer.
constexpr size_t kIntegerMax = 20;

const char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930"
                           "31323334353637383940414243444546474849505152535455565758596061"
                           "62636465666768697071727374757677787980818283848586878889909192"
                           "93949596979899";

// The last two decimal digits of value, ending at end.
void putPair(char* end, uint64_t value) {
    const char* pair = kDigitPairs + 2 * (value % 100);
    end[-2] = pair[0];
    end[-1] = pair[1];
}

// The decimal digits of value, two at a time, written from the back so that nothing is copied.
char* formatUnsigned(char* out, uint64_t value) {
    size_t length = 1;
    for (uint64_t power = 10; length < kIntegerMax && value >= power; power *= 10)
        length++;
    char* end = out + length;
    char* p = end;
    for (; value >= 100; value /= 100, p -= 2)
        putPair(p, value);
    if (value >= 10)
        putPair(p, value);
    else
        p[-1] = (char)('0' + value);
    return end;
}

// The six decimals and the integer part of millionths, as "%f" writes them.
char* putMillionths(char* out, uint64_t millionths) {
    out = formatUnsigned(out, millionths / 1000000);
    *out++ = '.';
    uint64_t fraction = millionths % 1000000;
    putPair(out + 6, fraction);
    putPair(out + 4, fraction / 100);
    putPair(out + 2, fraction / 10000);
    return out + 6;
}

// value as "%f" prints it in the C locale: value times 10^6 rounded to the nearest integer, ties
// to even, from the exact binary value, then six decimals. A finite double is m * 2^e, so that
// product is m * 15625 * 2^(e + 6), exact in 128 bits; below 2^43 the rounded result fits 64
// bits. Larger values, nan and inf go to std::to_chars, which rounds the same way and spells nan,
// -nan, inf and -inf as glibc's printf does. Neither depends on the process locale.
char* formatFixed(char* out, double value) {
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    int biased = (int)(bits >> 52 & 0x7ff);
    if (biased >= 1023 + 43)
        return std::to_chars(out, out + kRealMax, value, std::chars_format::fixed, 6).ptr;
    // value * 10^6 = product / 2^shift, with the shift at least 1069 - 1065 = 4 here. The
    // product is below 2^67, so from a shift of 68 on (zero and subnormals included) the value is
    // less than half a millionth.
    int shift = 1075 - 6 - biased;
    uint64_t millionths = 0;
    if (shift < 68) {
        uint64_t mantissa = (bits & (((uint64_t)1 << 52) - 1)) | (uint64_t)1 << 52;
        unsigned __int128 product = (unsigned __int128)mantissa * 15625;
        unsigned __int128 half = (unsigned __int128)1 << (shift - 1);
        unsigned __int128 rest = product & ((half << 1) - 1);
        millionths = (uint64_t)(product >> shift);
        if (rest > half || (rest == half && (millionths & 1)))
            millionths++;
    }
    // printf keeps the sign of negative zero and of a negative value that rounds to zero.
    if (bits >> 63)
        *out++ = '-';
    return putMillionths(out, millionths);
}

// value as "%f" prints its widening to double, as formatFixed does, for the floats below 2^25
// in magnitude: there the product of the 24-bit mantissa and 15625 needs 38 bits and a shift
// left of at most 7, so the whole rounding is 64-bit integer work.
char* formatFloat(char* out, float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    int biased = (int)(bits >> 23 & 0xff);
    if (biased >= 127 + 25)
        return formatFixed(out, value);
    // value * 10^6 = mantissa * 15625 * 2^(biased - 150 + 6), the subnormals taken as zero: they
    // and every float below 2^-21 are less than half a millionth.
    uint64_t product = (uint64_t)((bits & 0x7fffff) | 0x800000) * 15625;
    int shift = 150 - 6 - biased;
    uint64_t millionths = 0;
    if (shift <= 0) {
        millionths = product << -shift;
    } else if (shift < 40) {
        uint64_t half = (uint64_t)1 << (shift - 1);
        uint64_t rest = product & ((half << 1) - 1);
        millionths = product >> shift;
        if (rest > half || (rest == half && (millionths & 1)))
            millionths++;
    }
    if (bits >> 31)
        *out++ = '-';
    return putMillionths(out, millionths);
}

// An index as "%d" prints it. One above INT_MAX would print negative, and the reader counts a
// negative index back from the last element, so it would come back naming some real element. It
// names no element of any model that can be written, so it goes out as 0, the index that names
// nothing and that the reader keeps as 0.
char* formatIndex(char* out, uint32_t index) {
    return formatUnsigned(out, index <= INT_MAX ? index : 0);
}

// The "%d" text of the indices 0 to count - 1, eight bytes each: the digits, at most seven, and
// their number in the last byte. A face line copies an index's eight bytes and moves on by its
// length, where formatting it would take a division for every two digits. Made by counting up
// in decimal, a few steps an index; indices beyond it are formatted as they come.
class IndexDigits {
  public:
    explicit IndexDigits(uint64_t count)
        : count_(count < kMaxCount ? count : kMaxCount),
          entries_((char*)vakAlloc(count_ ? count_ : 1, kEntry)) {
        if (!entries_)
            count_ = 0;
        char digits[kEntry] = {'0'};
        int length = 1;
        for (uint64_t i = 0; i < count_; i++) {
            digits[kEntry - 1] = (char)length;
            memcpy(&entries_[kEntry * i], digits, kEntry);
            int k = length - 1;
            for (; k >= 0 && digits[k] == '9'; k--)
                digits[k] = '0';
            if (k < 0) {
                memmove(digits + 1, digits, (size_t)length++);
                digits[0] = '1';
            } else {
                digits[k]++;
            }
        }
    }
    ~IndexDigits() {
        free(entries_);
    }
    IndexDigits(const IndexDigits&) = delete;
    IndexDigits& operator=(const IndexDigits&) = delete;

    // index as formatIndex writes it. Up to eight bytes at out are written, whatever its length.
    char* put(char* out, uint32_t index) const {
        if (index >= count_)
            return formatIndex(out, index);
        const char* entry = &entries_[kEntry * (uint64_t)index];
        memcpy(out, entry, kEntry);
        return out + entry[kEntry - 1];
    }

  private:
    static constexpr size_t kEntry = 8;
    static constexpr uint64_t kMaxCount = 10000000;

    uint64_t count_;
    char* entries_; // owned
};

// Text for one open file, gathered in a block and handed to the stream when the block fills.
class Writer {
  public:
    explicit Writer(FILE* file)
        : file_(file), block_((char*)vakAlloc(kBlockSize, 1)), cur_(block_) {}
    ~Writer() {
        free(block_);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // False when there was no memory for the block (only a fuzz build gets this far).
    explicit operator bool() const {
        return block_ != nullptr;
    }

    // Hands everything gathered so far to the file.
    void flush() {
        send(block_, (size_t)(cur_ - block_));
        cur_ = block_;
    }

    // Room for length more characters at the cursor: the caller writes them and hands the new
    // end to advance(), so a whole line costs one test for room.
    char* reserve(size_t length) {
        if (length > room())
            flush();
        return cur_;
    }
    void advance(char* end) {
        cur_ = end;
    }

    void text(const char* s) {
        size_t length = strlen(s);
        if (length > room()) {
            flush();
            // Longer than a whole block (a very long name): straight to the file.
            if (length > kBlockSize) {
                send(s, length);
                return;
            }
        }
        memcpy(cur_, s, length);
        cur_ += length;
    }

    // As "%d" prints a count. No model whose arrays fit in memory counts more than INT_MAX; a
    // count field above it goes out as its unsigned value, not as the negative number "%d" would
    // make of it (count lines are comments, which the reader skips).
    void count(uint32_t value) {
        advance(formatUnsigned(reserve(kIntegerMax), value));
    }

    // As "%f" prints value.
    void real(double value) {
        advance(formatFixed(reserve(kRealMax), value));
    }

  private:
    static constexpr size_t kBlockSize = 1 << 18;

    // The one place text leaves the writer: straight to the file's descriptor, which the kernel
    // copies from, past the stream's own buffer, which would copy it once more. Nothing goes
    // through the stream, so it holds nothing to flush first.
    void send(const char* data, size_t length) {
        int descriptor = fileno(file_);
        while (length > 0) {
            ssize_t written = write(descriptor, data, length);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return;
            data += written;
            length -= (size_t)written;
        }
    }

    size_t room() const {
        return (size_t)(block_ + kBlockSize - cur_);
    }

    FILE* file_;
    char* block_; // owned
    char* cur_;
};

// The eight comment lines that open both files; kind is "OBJ" or "MTL".
void writeHeader(Writer& out, const char* kind) {
    out.text("#  \n#  Wavefront ");
    out.text(kind);
    out.text(" generated by VAK library\n"
             "#  \n"
             "#  VAK library\n"
             "#  vak model library\n"
             "#  vak@example.org\n"
             "#  https://example.org/vak\n"
             "#  \n");
}

// keyword (one or two characters) followed by width floats of vector, each after a blank, and a
// line end.
void writeVector(Writer& out, const char* keyword, const float* vector, int width) {
    const size_t kLineMax = 2 + 3 * (1 + kRealMax) + 1;
    char* p = out.reserve(kLineMax);
    *p++ = keyword[0];
    if (keyword[1])
        *p++ = keyword[1];
    for (int k = 0; k < width; k++) {
        *p++ = ' ';
        p = formatFloat(p, vector[k]);
    }
    *p++ = '\n';
    out.advance(p);
}

// "\n", "# <count><what>", then the lines of one 1-based vector array.
void writeSection(Writer& out, uint32_t count, const char* what, const char* keyword,
                  const float* vectors, int width) {
    out.text("\n# ");
    out.count(count);
    out.text(what);
    for (uint32_t i = 1; i <= count; i++)
        writeVector(out, keyword, vectors + (size_t)i * width, width);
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

// One "f" line. With flat normals and texture coordinates the corners are vertex/texture/facet
// normal, so the file reads back with both.
void writeFace(Writer& out, const Triangle& triangle, FaceForm form, const IndexDigits& digits) {
    const size_t kFaceMax = 1 + 3 * (1 + 3 * kIntegerMax + 3) + 1;
    char* p = out.reserve(kFaceMax);
    *p++ = 'f';
    for (int k = 0; k < 3; k++) {
        *p++ = ' ';
        p = digits.put(p, triangle.vindex[k]);
        if (form.texture) {
            *p++ = '/';
            p = digits.put(p, triangle.tindex[k]);
        }
        if (form.normal) {
            *p++ = '/';
            if (!form.texture)
                *p++ = '/';
            p = digits.put(p, form.facet ? triangle.findex : triangle.nindex[k]);
        }
    }
    *p++ = '\n';
    out.advance(p);
}

// A group name read from a file keeps the white space that separated it from "g": written right
// after the "g" it gives back the line it was read from, where "g %s" would add one more blank
// on every save and load.
void writeGroupName(Writer& out, const char* name) {
    bool spaced = name[0] == ' ' || name[0] == '\t' || name[0] == '\v' || name[0] == '\f';
    out.text(spaced ? "g" : "g ");
    out.text(name);
    out.text("\n");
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

void writeGroups(Writer& out, const Model* model, uint32_t mode) {
    FaceForm form = faceForm(mode);
    IndexDigits digits(indicesWorthTabling(model, form));
    for (const Group* group = model->groups; group; group = group->next) {
        writeGroupName(out, group->name);
        if (mode & MODE_MATERIAL) {
            out.text("usemtl ");
            out.text(model->materials[group->material].name);
            out.text("\n");
        }
        for (uint32_t i = 0; i < group->numtriangles; i++)
            writeFace(out, model->triangles[group->triangles[i]], form, digits);
        out.text("\n");
    }
}

} // namespace

void vakWriteOBJ(const Model* model, const char* filename, uint32_t mode) {
    VAK_CHECK(model);
    mode = vakNarrowMode(model, mode, kNarrowMessages);
    FILE* file = fopen(filename, "w");
    if (!file) {
        vakFatal(stderr, "vakWriteOBJ() failed: can't open file \"%s\" to write.\n", filename);
        return;
    }
    Writer out(file);
    if (!out) {
        fclose(file);
        return;
    }
    writeHeader(out, "OBJ");
    if ((mode & MODE_MATERIAL) && model->mtllib) {
        out.text("\nmtllib ");
        out.text(model->mtllib);
        out.text("\n\n");
        // The MTL writer may end the process, and exit() flushes only what the stream holds: the
        // header and the mtllib line must be in it by then.
        out.flush();
        vakWriteMTL(model, filename, model->mtllib);
        if (vakFatalPending()) {
            fclose(file);
            return;
        }
    }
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
    out.flush();
    fclose(file);
}

void vakWriteMTL(const Model* model, const char* filename, const char* name) {
    VAK_CHECK(model);
    // Beside the OBJ file being written, wherever the model was read from.
    char* path = vakJoinPath(filename, name);
    if (!path)
        return;
    FILE* file = fopen(path, "w");
    if (!file) {
        vakFatal(stderr, "vakWriteMTL() failed: can't open file \"%s\".\n", path);
        free(path);
        return;
    }
    free(path);
    Writer out(file);
    if (!out) {
        fclose(file);
        return;
    }
    writeHeader(out, "MTL");
    out.text("\n");
    for (uint32_t i = 0; i < model->nummaterials; i++) {
        const Material& material = model->materials[i];
        out.text("newmtl ");
        out.text(material.name);
        out.text("\n");
        writeVector(out, "Ka", material.ambient, 3);
        writeVector(out, "Kd", material.diffuse, 3);
        writeVector(out, "Ks", material.specular, 3);
        // Back from OpenGL's 0 to 128 scale to the file's 0 to 1000, the reader's inverse.
        out.text("Ns ");
        out.real(material.shininess / 128.0 * 1000.0);
        out.text("\n\n");
    }
    out.flush();
    fclose(file);
}
