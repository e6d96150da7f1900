// OBJ and MTL writing. Numbers are formatted into a block of our own and written in large
// pieces: fprintf per number costs several times more than everything else the writer does, and
// formatting of our own never depends on the process locale.
#include "internal.h"
#include "kernels.h"

#include <algorithm>
#include <charconv>
#include <errno.h>
#include <fcntl.h>
#include <fenv.h>
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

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

// The four digits of each number below 10000, leading zeros included.
struct DigitQuads {
    char text[10000][4];
    constexpr DigitQuads() : text() {
        for (int i = 0; i < 10000; i++) {
            text[i][0] = (char)('0' + i / 1000);
            text[i][1] = (char)('0' + i / 100 % 10);
            text[i][2] = (char)('0' + i / 10 % 10);
            text[i][3] = (char)('0' + i % 10);
        }
    }
};
constexpr DigitQuads kDigitQuads;

// The decimal digits of value, two at a time, written from the back so that nothing is copied.
char* formatManyDigits(char* out, uint64_t value) {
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

// The decimal digits of value. Below 10000, the commonest, they are the last digits of the
// value's table entry, copied four bytes at once: what follows them there lands past the end
// returned, in room every caller has, since it reserves enough for any 64-bit value. Inlined
// wherever it is called, as it runs for every number written.
inline __attribute__((always_inline)) char* formatUnsigned(char* out, uint64_t value) {
    if (value >= 10000)
        return formatManyDigits(out, value);
    int length = 1 + (value >= 10) + (value >= 100) + (value >= 1000);
    memcpy(out, kDigitQuads.text[value] + 4 - length, 4);
    return out + length;
}

// The integer part and the six decimals of millionths, as "%f" writes them. The decimals are one
// pair and one quad of digits, split in 32-bit arithmetic.
char* putMillionths(char* out, uint64_t millionths) {
    uint64_t whole = millionths / 1000000;
    uint32_t fraction = (uint32_t)(millionths - whole * 1000000);
    out = formatUnsigned(out, whole);
    *out++ = '.';
    uint32_t high = fraction / 10000;
    memcpy(out, kDigitPairs + 2 * high, 2);
    memcpy(out + 2, kDigitQuads.text[fraction - high * 10000], 4);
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

// The texts "d.dd" of the numbers below 1000 with two decimals: the start of a "%f" text whose
// integer part has one digit.
struct DecimalHeads {
    char text[1000][4];
    constexpr DecimalHeads() : text() {
        for (int i = 0; i < 1000; i++) {
            text[i][0] = (char)('0' + i / 100);
            text[i][1] = '.';
            text[i][2] = (char)('0' + i / 10 % 10);
            text[i][3] = (char)('0' + i % 10);
        }
    }
};
constexpr DecimalHeads kDecimalHeads;

// value as "%f" prints its widening to double, as formatFixed does, for the floats below 2^25
// in magnitude. There value times 10^6 is exact in a double (24 bits of mantissa times the 14 of
// 15625, scaled by 2^6) and below 2^52, so adding 2^52 rounds it to an integer the way printf
// rounds in the default rounding mode (which NearestRounding ensures), ties to even, and leaves
// that integer in the low bits of the sum: no shifts by the exponent, no branch on the rounding.
// Below 10 in magnitude, the commonest by far, the text is two table entries split off by one
// division; below 2^32 millionths the digits are split in 32-bit arithmetic. Inlined wherever it is
// called, as it runs for every number of the vector sections.
inline __attribute__((always_inline)) char* formatFloat(char* out, float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    if ((bits >> 23 & 0xff) >= 127 + 25)
        return formatFixed(out, value);
    const double kRound = 4503599627370496.0; // 2^52
    double sum = fabs((double)value) * 1e6 + kRound;
    uint64_t millionths;
    memcpy(&millionths, &sum, sizeof millionths);
    millionths &= ((uint64_t)1 << 52) - 1;
    // printf keeps the sign of negative zero and of a negative value that rounds to zero.
    *out = '-';
    out += bits >> 31;
    if (millionths < 10000000) {
        uint32_t small = (uint32_t)millionths;
        uint32_t head = small / 10000;
        memcpy(out, kDecimalHeads.text[head], 4);
        memcpy(out + 4, kDigitQuads.text[small - head * 10000], 4);
        return out + 8;
    }
    if (millionths >> 32)
        return putMillionths(out, millionths);
    uint32_t small = (uint32_t)millionths;
    uint32_t whole = small / 1000000;
    uint32_t fraction = small - whole * 1000000;
    out = formatUnsigned(out, whole);
    *out++ = '.';
    uint32_t high = fraction / 10000;
    memcpy(out, kDigitPairs + 2 * high, 2);
    memcpy(out + 2, kDigitQuads.text[fraction - high * 10000], 4);
    return out + 6;
}

// An index as "%d" prints it. One above INT_MAX would print negative, and the reader counts a
// negative index back from the last element, so it would come back naming some real element. It
// names no element of any model that can be written, so it goes out as 0, the index that names
// nothing and that the reader keeps as 0. Kept out of line: the face lines call it only for the
// indices their table does not hold.
__attribute__((noinline)) char* formatIndex(char* out, uint32_t index) {
    return formatUnsigned(out, index <= INT_MAX ? index : 0);
}

// The "%d" text of the indices 0 to count - 1, eight bytes each: the digits, at most seven, and
// their number in the last byte. A face line copies an index's eight bytes and moves on by its
// length, where formatting it would take a division for every two digits. Made ten at a time:
// the digits of a tenth of the index, then its last digit; indices beyond the table are
// formatted as they come.
class IndexDigits {
  public:
    explicit IndexDigits(uint64_t count)
        : count_(count < kMaxCount ? count : kMaxCount),
          entries_((char*)vakAlloc(count_ ? count_ : 1, kEntry)) {
        for (uint64_t tens = 0; 10 * tens < count_; tens++) {
            char prefix[kEntry + kIntegerMax] = {0};
            size_t length = tens ? (size_t)(formatUnsigned(prefix, tens) - prefix) : 0;
            for (uint64_t last = 0; last < 10 && 10 * tens + last < count_; last++) {
                char* entry = &entries_[kEntry * (10 * tens + last)];
                memcpy(entry, prefix, kEntry);
                entry[length] = (char)('0' + last);
                entry[kEntry - 1] = (char)(length + 1);
            }
        }
    }
    ~IndexDigits() {
        free(entries_);
    }
    IndexDigits(const IndexDigits&) = delete;
    IndexDigits& operator=(const IndexDigits&) = delete;

    // The entries as plain values, which a loop keeps in registers: every character it stores
    // could alias the table object, which would make it reload the table for every index.
    struct Lookup {
        const char* entries;
        uint64_t count;

        // index as formatIndex writes it. Up to eight bytes at out are written, whatever its
        // length.
        char* put(char* out, uint32_t index) const {
            if (index >= count)
                return formatIndex(out, index);
            uint64_t entry;
            memcpy(&entry, &entries[kEntry * (uint64_t)index], kEntry);
            memcpy(out, &entry, kEntry);
            return out + lengthOf(entry);
        }
    };
    Lookup lookup() const {
        return {entries_, count_};
    }

  private:
    static constexpr size_t kEntry = 8;
    static constexpr uint64_t kMaxCount = 10000000;

    // The last byte of an entry, taken from the entry as loaded rather than loaded once more.
    static size_t lengthOf(uint64_t entry) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        return entry & 0xff;
#else
        return entry >> 56;
#endif
    }

    uint64_t count_;
    char* entries_; // owned
};

// The lines of a vector section or of faces are gathered this many at a time under one test for
// room in the block: the loop that writes them then holds no call to flush, around which every
// value it keeps in a register would have to be saved and reloaded (a third of its time).
constexpr uint64_t kLinesPerReserve = 32;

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

    // Hands everything gathered so far to the file.
    void flush() {
        send(block_, (size_t)(cur_ - block_));
        cur_ = block_;
    }

    // Everything gathered handed to the file: the errno of the first write that failed, or 0.
    int finish() {
        flush();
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
    // through the stream, so it holds nothing to flush first. Keeps the errno of the first write
    // that fails (a full disk); after one has failed nothing more is written.
    void send(const char* data, size_t length) {
        int descriptor = fileno(file_);
        while (length > 0 && error_ == 0) {
            ssize_t written = write(descriptor, data, length);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                error_ = written < 0 ? errno : EIO;
                return;
            }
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
        int fd = createTemporary(target);
        if (fd < 0)
            return false;
        // A replaced file keeps its permissions; a new one has what the umask leaves, as with
        // fopen.
        if (exists && S_ISREG(status.st_mode))
            fchmod(fd, status.st_mode & 07777);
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
    // Creates a file of a fresh name beside target, for writing, and keeps its name in temp_. It
    // is created with mode 0666 so that the kernel applies the umask itself (mkstemp's 0600 would
    // need the umask read, and changing it to read it races with other threads).
    int createTemporary(const char* target) {
        static const char kLetters[] =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        temp_ = vakJoinPath(target, ".vak-XXXXXXXX");
        char* suffix = temp_ + strlen(temp_) - 8;
        for (int attempt = 0; attempt < 100; attempt++) {
            unsigned char random[8];
            if (getrandom(random, sizeof random, 0) != (ssize_t)sizeof random)
                break;
            for (int k = 0; k < 8; k++)
                suffix[k] = kLetters[random[k] % (sizeof kLetters - 1)];
            int fd = ::open(temp_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0)
                return fd;
            if (errno != EEXIST)
                break;
        }
        return failTemporary();
    }
    int failTemporary() {
        free(temp_);
        temp_ = nullptr;
        return -1;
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
    Writer& out;
    const Model* model;
    uint32_t current = 0; // the reader starts every file with material 0

    void use(uint32_t material) {
        out.text("usemtl ");
        out.text(model->materials[material < model->nummaterials ? material : 0].name);
        out.text("\n");
        current = material;
    }
    void change(uint32_t material) {
        if (material != current)
            use(material);
    }
};

// One group: its g line, unless it is the reader's own "default", which goes first without
// one, so that it reads back as itself rather than as a group " default"; then its faces. With
// materials, a usemtl follows the g line, another comes wherever the face material changes,
// and a last one where the group's own material is not the one its faces ended with, so that
// both read back as they were.
void writeGroup(Writer& out, const Model* model, const Group* group, FaceForm form,
                const IndexDigits& digits, MaterialUse* materials) {
    bool named = strcmp(group->name, "default") != 0;
    auto faceMaterial = [&](uint32_t i) {
        return model->facematerials ? model->facematerials[group->triangles[i]] : group->material;
    };
    if (named)
        writeGroupName(out, group->name);
    if (materials && named)
        materials->use(group->numtriangles ? faceMaterial(0) : group->material);
    // The faces in runs of one material, the whole group when no usemtl can come between them.
    for (uint32_t i = 0, end; i < group->numtriangles; i = end) {
        end = group->numtriangles;
        if (materials) {
            uint32_t material = faceMaterial(i);
            materials->change(material);
            if (model->facematerials)
                for (end = i + 1; end < group->numtriangles && faceMaterial(end) == material;)
                    end++;
        }
        writeFaces(out, model, group->triangles + i, end - i, form, digits);
    }
    if (materials)
        materials->change(group->material);
    bool empty = !named && !group->numtriangles && (!materials || group->material == 0);
    if (!empty)
        out.text("\n");
}

void writeGroups(Writer& out, const Model* model, uint32_t mode) {
    FaceForm form = faceForm(mode);
    IndexDigits digits(indicesWorthTabling(model, form));
    MaterialUse use = {out, model};
    std::vector<const Group*> groups = groupsInOrder(model);
    std::stable_partition(groups.begin(), groups.end(),
                          [](const Group* group) { return strcmp(group->name, "default") == 0; });
    for (const Group* group : groups)
        writeGroup(out, model, group, form, digits, (mode & MODE_MATERIAL) ? &use : nullptr);
}

// One statement line of a material, "keyword", then each number after a blank, then "\n".
std::string statementLine(const char* keyword, const float* values, int count) {
    char numbers[3 * (1 + kRealMax) + 1], *p = numbers;
    for (int k = 0; k < count; k++) {
        *p++ = ' ';
        p = formatFloat(p, values[k]);
    }
    *p++ = '\n';
    return keyword + std::string(numbers, p);
}

// The Ns line of shininess: "%f" of it on the file's scale, unless that text reads back as
// another shininess (the reader rounds to float twice, so a few in a hundred do); then the
// nearest six-decimal text that reads back as this one, where there is one, so that a written
// library reads and writes back to the same text.
std::string shininessLine(float shininess) {
    auto text = [](double value) {
        char digits[kRealMax + 1];
        return std::string(digits, formatFixed(digits, value));
    };
    auto readsBack = [&](const std::string& ns) {
        float value;
        return vakWholeReal(ns.data(), ns.data() + ns.size(), &value) &&
               vakShininessFromFile(value) == shininess;
    };
    double exact = shininess / 128.0 * 1000.0;
    std::string plain = text(exact);
    // Six-decimal texts lie 1e-6 apart; the reader's floats on this scale at most 1.2e-4 apart
    // below 1000, and 1e-3 below 10000.
    const int kSearch = 1024;
    if (!readsBack(plain) && fabs(exact) < 1e9) {
        double millionths = nearbyint(exact * 1e6);
        for (int k = 1; k <= kSearch; k++)
            for (double near : {millionths - k, millionths + k})
                if (readsBack(text(near / 1e6)))
                    return "Ns " + text(near / 1e6) + "\n";
    }
    return "Ns " + plain + "\n";
}

std::string illumLine(int32_t illum) {
    char digits[kIntegerMax + 2], *p = digits;
    if (illum < 0)
        *p++ = '-';
    p = formatUnsigned(p, illum < 0 ? 0u - (uint32_t)illum : (uint32_t)illum);
    return "illum " + std::string(digits, p) + "\n";
}

// The statements of one material after its newmtl line: Ka, Kd, Ks and Ns, then d, Ke, illum
// and Ni where they say more than a reader assumes without them, the texture maps, and the
// statements kept as they were read. Material 0 has no newmtl line: the reader makes it by
// itself, and applies the statements before the first newmtl to it, so only the lines that
// differ from what the reader gives it go out (and a written pair reads back with as many
// materials as it was written with). Returns whether it wrote anything.
bool writeMaterialStatements(Writer& out, const Material& material, bool first) {
    Material base;
    vakDefaultMaterial(&base);
    bool wrote = material.nummaps > 0 || material.statements;
    auto put = [&](const std::string& line, const std::string& baseLine, bool optional) {
        if (!((first || optional) && line == baseLine)) {
            out.text(line.c_str());
            wrote = true;
        }
    };
    put(statementLine("Ka", material.ambient, 3), statementLine("Ka", base.ambient, 3), false);
    put(statementLine("Kd", material.diffuse, 3), statementLine("Kd", base.diffuse, 3), false);
    put(statementLine("Ks", material.specular, 3), statementLine("Ks", base.specular, 3), false);
    put(shininessLine(material.shininess), shininessLine(base.shininess), false);
    put(statementLine("d", &material.diffuse[3], 1), statementLine("d", &base.diffuse[3], 1), true);
    put(statementLine("Ke", material.emissive, 3), statementLine("Ke", base.emissive, 3), true);
    put(illumLine(material.illum), illumLine(base.illum), true);
    put(statementLine("Ni", &material.ior, 1), statementLine("Ni", &base.ior, 1), true);
    for (uint32_t i = 0; i < material.nummaps; i++) {
        const TextureMap& map = material.maps[i];
        out.text(map.keyword);
        for (const char* part : {map.options, map.file})
            if (part[0]) {
                out.text(" ");
                out.text(part);
            }
        out.text("\n");
    }
    if (material.statements)
        out.text(material.statements);
    return wrote;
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
    writeHeader(out, "MTL");
    out.text("\n");
    for (uint32_t i = 0; i < model->nummaterials; i++) {
        const Material& material = model->materials[i];
        // Material 0 is the reader's own "default" when it has that name; one of another name
        // came from elsewhere and is written as any other.
        bool first = i == 0 && strcmp(material.name, "default") == 0;
        if (!first) {
            out.text("newmtl ");
            out.text(material.name);
            out.text("\n");
        }
        if (writeMaterialStatements(out, material, first) || !first)
            out.text("\n");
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

// Writes the OBJ file and, when library is not null, the library beside it, the OBJ put in place
// last: a library that fails leaves the earlier OBJ file as it was.
void writeFiles(const Model* model, const char* filename, uint32_t mode, const char* library) {
    Output file;
    if (!file.open(filename))
        vakFatal(stderr, "vakWriteOBJ() failed: can't open file \"%s\" to write.\n", filename);
    Writer out(file.file());
    writeModel(out, model, mode, library);
    int error = out.finish();
    if (error == 0 && library) {
        vak::Owned<char> path(vakJoinPath(filename, library));
        int result = writeLibrary(model, path.get());
        if (result != 0) {
            // The process may end here: nothing of the OBJ file may stay behind.
            file.discard();
            libraryFailed(path.get(), result);
        }
    }
    error = file.finish(error);
    if (error != 0)
        vakFatal(stderr, "vakWriteOBJ() failed: can't write file \"%s\": %s.\n", filename,
                 strerror(error));
}

// Sets the default rounding mode for its lifetime where the caller has set another: formatFloat
// rounds through the floating-point unit, and the text written must not depend on the mode.
class NearestRounding {
  public:
    NearestRounding() : saved_(fegetround()) {
        if (saved_ != FE_TONEAREST)
            fesetround(FE_TONEAREST);
    }
    ~NearestRounding() {
        if (saved_ != FE_TONEAREST)
            fesetround(saved_);
    }
    NearestRounding(const NearestRounding&) = delete;
    NearestRounding& operator=(const NearestRounding&) = delete;

  private:
    int saved_;
};

} // namespace

void vakWriteOBJ(const Model* model, const char* filename, uint32_t mode) {
    VAK_CHECK(model);
    NearestRounding rounding;
    vakRunOperation([&] {
        mode = vakNarrowMode(model, mode, kNarrowMessages);
        vak::Owned<char> library;
        if ((mode & MODE_MATERIAL) && model->mtllib)
            library.reset(libraryName(filename));
        writeFiles(model, filename, mode, library.get());
    });
}

void vakWriteMTL(const Model* model, const char* filename, const char* name) {
    VAK_CHECK(model);
    NearestRounding rounding;
    vakRunOperation([&] {
        // Beside the OBJ file being written, wherever the model was read from, and never
        // elsewhere: a name with directories in it keeps only its last component.
        vak::Owned<char> path(vakJoinPath(filename, lastComponent(name)));
        int result = writeLibrary(model, path.get());
        if (result != 0)
            libraryFailed(path.get(), result);
    });
}
