// OBJ and MTL writing. Numbers are formatted into a block of our own and written in large
// pieces: fprintf per number costs several times more than everything else the writer does, and
// formatting of our own never depends on the process locale.
#include "internal.h"

#include <charconv>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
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
    out = formatUnsigned(out, millionths / 1000000);
    *out++ = '.';
    uint64_t fraction = millionths % 1000000;
    putPair(out + 6, fraction);
    putPair(out + 4, fraction / 100);
    putPair(out + 2, fraction / 10000);
    return out + 6;
}

// An index as "%d" prints it. One above INT_MAX would print negative, and the reader counts a
// negative index back from the last element, so it would come back naming some real element. It
// names no element of any model that can be written, so it goes out as 0, the index that names
// nothing and that the reader keeps as 0.
char* formatIndex(char* out, uint32_t index) {
    return formatUnsigned(out, index <= INT_MAX ? index : 0);
}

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

    // Hands everything gathered so far to the stream.
    void flush() {
        put(block_, (size_t)(cur_ - block_));
        cur_ = block_;
    }

    // Everything gathered handed to the stream and the stream's own buffer to the file: the errno
    // of the first write that failed, or 0.
    int finish() {
        flush();
        if (fflush(file_) != 0 && error_ == 0)
            error_ = errno ? errno : EIO;
        return error_;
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
            // Longer than a whole block (a very long name): straight to the stream.
            if (length > kBlockSize) {
                put(s, length);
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

    size_t room() const {
        return (size_t)(block_ + kBlockSize - cur_);
    }

    // Writes length bytes at text, keeping the errno of the first write that fails; after one
    // has failed nothing more is written.
    void put(const char* text, size_t length) {
        if (error_ == 0 && fwrite(text, 1, length, file_) != length)
            error_ = errno ? errno : EIO;
    }

    FILE* file_;
    char* block_; // owned
    char* cur_;
    int error_ = 0;
};

// One file being written: into a temporary file beside its target, renamed over the target only
// once everything is written and closed, so an existing file is either replaced whole or left as
// it was. A target that exists but is neither a regular file nor a directory (a device such as
// /dev/null, a pipe) cannot be replaced by a rename and is written in place.
class Output {
  public:
    Output() = default;
    ~Output() {
        discard();
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Creates the file to write; false when it cannot be.
    bool open(const char* target) {
        target_ = target;
        struct stat status;
        bool exists = stat(target, &status) == 0;
        if (exists && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
            file_ = fopen(target, "w");
            return file_ != nullptr;
        }
        temp_ = vakJoinPath(target, ".vak-XXXXXX");
        if (!temp_)
            return false;
        int fd = mkstemp(temp_);
        if (fd < 0) {
            free(temp_);
            temp_ = nullptr;
            return false;
        }
        // The permissions fopen would have given: those of the file replaced, or the umask's.
        fchmod(fd, exists && S_ISREG(status.st_mode) ? status.st_mode & 07777 : 0666 & ~umaskNow());
        file_ = fdopen(fd, "w");
        if (!file_)
            close(fd);
        return file_ != nullptr;
    }

    FILE* file() const {
        return file_;
    }

    // Closes the file and puts it in place, unless error, the errno of a write that already
    // failed, is set. Returns the errno of the first failure, or 0; after a failure the target
    // is as it was and the temporary file is gone.
    int finish(int error) {
        if (fclose(file_) != 0 && error == 0)
            error = errno ? errno : EIO;
        file_ = nullptr;
        if (error == 0 && temp_ && rename(temp_, target_) != 0)
            error = errno;
        if (error == 0) {
            free(temp_);
            temp_ = nullptr;
        }
        discard();
        return error;
    }

    // Closes and removes what was written, leaving the target as it was.
    void discard() {
        if (file_)
            fclose(file_);
        file_ = nullptr;
        if (temp_)
            unlink(temp_);
        free(temp_);
        temp_ = nullptr;
    }

  private:
    static mode_t umaskNow() {
        mode_t mask = umask(0);
        umask(mask);
        return mask;
    }

    const char* target_ = nullptr;
    char* temp_ = nullptr; // owned; null when writing in place or once renamed
    FILE* file_ = nullptr;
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
        p = formatFixed(p, vector[k]);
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
void writeFace(Writer& out, const Triangle& triangle, FaceForm form) {
    const size_t kFaceMax = 1 + 3 * (1 + 3 * kIntegerMax + 3) + 1;
    char* p = out.reserve(kFaceMax);
    *p++ = 'f';
    for (int k = 0; k < 3; k++) {
        *p++ = ' ';
        p = formatIndex(p, triangle.vindex[k]);
        if (form.texture) {
            *p++ = '/';
            p = formatIndex(p, triangle.tindex[k]);
        }
        if (form.normal) {
            *p++ = '/';
            if (!form.texture)
                *p++ = '/';
            p = formatIndex(p, form.facet ? triangle.findex : triangle.nindex[k]);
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

void writeGroups(Writer& out, const Model* model, uint32_t mode) {
    FaceForm form = faceForm(mode);
    for (const Group* group = model->groups; group; group = group->next) {
        writeGroupName(out, group->name);
        if (mode & MODE_MATERIAL) {
            out.text("usemtl ");
            out.text(model->materials[group->material].name);
            out.text("\n");
        }
        for (uint32_t i = 0; i < group->numtriangles; i++)
            writeFace(out, model->triangles[group->triangles[i]], form);
        out.text("\n");
    }
}

// How writing one MTL file ended: 0 when it is in place, kNotCreated when it could not be
// created, otherwise the errno of the write, close or rename that failed.
constexpr int kNotCreated = -1;

// Writes model's materials to the MTL file at path.
int writeLibrary(const Model* model, const char* path) {
    Output file;
    if (!file.open(path))
        return kNotCreated;
    Writer out(file.file());
    if (!out)
        return kNotCreated;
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
    return file.finish(out.finish());
}

// Ends the process after writeLibrary failed with result on path.
void libraryFailed(const char* path, int result) {
    if (result == kNotCreated)
        vakFatal(stderr, "vakWriteMTL() failed: can't open file \"%s\".\n", path);
    else
        vakFatal(stderr, "vakWriteMTL() failed: can't write file \"%s\": %s.\n", path,
                 strerror(result));
}

// The last component of path: what follows its last '/'.
const char* lastComponent(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The longest library name whose mtllib line the reader takes back whole.
constexpr size_t kLibraryNameMax = 120;

// The name of the library written beside the OBJ file filename: its last component with the
// extension replaced by ".mtl" (out/car.obj gets car.mtl), or with ".mtl" added when that would
// be the OBJ file itself. Never the name the model was read with: that one came from a file and
// could name any file at all, or the original library beside the model being converted. The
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
    if (!name)
        return NULL;
    for (size_t i = 0; i < stem; i++) {
        char c = base[i];
        name[i] = c == ' ' || (c >= '\t' && c <= '\r') ? '_' : c;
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

// Writes the OBJ file and, when library is not null, the library beside it, the OBJ put in place
// last: a library that fails leaves the earlier OBJ file as it was.
void writeFiles(const Model* model, const char* filename, uint32_t mode, const char* library) {
    Output file;
    if (!file.open(filename)) {
        vakFatal(stderr, "vakWriteOBJ() failed: can't open file \"%s\" to write.\n", filename);
        return;
    }
    Writer out(file.file());
    if (!out)
        return;
    writeModel(out, model, mode, library);
    int error = out.finish();
    if (error == 0 && library) {
        char* path = vakJoinPath(filename, library);
        int result = path ? writeLibrary(model, path) : kNotCreated;
        if (result != 0) {
            // The process may end here: nothing of the OBJ file may stay behind.
            file.discard();
            if (path)
                libraryFailed(path, result);
            free(path);
            return;
        }
        free(path);
    }
    error = file.finish(error);
    if (error != 0)
        vakFatal(stderr, "vakWriteOBJ() failed: can't write file \"%s\": %s.\n", filename,
                 strerror(error));
}

} // namespace

void vakWriteOBJ(const Model* model, const char* filename, uint32_t mode) {
    VAK_CHECK(model);
    mode = vakNarrowMode(model, mode, kNarrowMessages);
    char* library = NULL;
    if ((mode & MODE_MATERIAL) && model->mtllib) {
        library = libraryName(filename);
        if (!library)
            return;
    }
    writeFiles(model, filename, mode, library);
    free(library);
}

void vakWriteMTL(const Model* model, const char* filename, const char* name) {
    VAK_CHECK(model);
    // Beside the OBJ file being written, wherever the model was read from, and never elsewhere: a
    // name with directories in it keeps only its last component.
    char* path = vakJoinPath(filename, lastComponent(name));
    if (!path)
        return;
    int result = writeLibrary(model, path);
    if (result != 0)
        libraryFailed(path, result);
    free(path);
}
