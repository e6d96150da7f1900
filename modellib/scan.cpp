// The scanner's refills and slow paths: reads that meet the end of a block, long tokens, and
// every number form beyond the short plain decimal that scan.h converts inline; and the reads
// both readers build from the scanner's: numbers in a row, a whole-word number, a name argument.
#include "scan.h"

#include "common.h"
#include "files.h"

#include <charconv>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <system_error>

#include <sys/stat.h>

namespace vak {

namespace {

// Removes the \r of every "\r\n" in [begin, end) and returns the new end.
char* dropLineEndCRs(char* begin, char* end) {
    char* out = (char*)memchr(begin, '\r', (size_t)(end - begin));
    if (!out)
        return end;
    for (const char* in = out; in != end;) {
        char c = *in++;
        if (c == '\r' && in != end && *in == '\n')
            continue;
        *out++ = c;
    }
    return out;
}

bool isHexDigit(int c) {
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

int lower(int c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// The characters glibc's scanf collects for "%f", reduced to what strtof's value depends on:
// the significant mantissa digits (at most kKept, then one sticky nonzero digit standing for
// all dropped ones, which keeps the rounding exact), the scale those digits carry, and the
// exponent. A number of any length is thus converted from a bounded text.
class FloatText {
  public:
    explicit FloatText(bool hex) : hex_(hex) {}

    void point() {
        afterPoint_ = true;
    }
    void mantissaDigit(int c) {
        int step = hex_ ? 4 : 1;
        seenDigit_ = true;
        if (count_ == 0 && c == '0') {
            if (afterPoint_)
                scale_ -= step;
        } else if (count_ < kKept) {
            digits_[count_++] = (char)c;
            if (afterPoint_)
                scale_ -= step;
        } else {
            sticky_ |= c != '0';
            if (!afterPoint_)
                scale_ += step;
        }
    }
    void exponentSign(int c) {
        exponentNegative_ = c == '-';
    }
    void exponentDigit(int c) {
        exponentDigits_ = true;
        if (exponent_ < kExponentCap)
            exponent_ = exponent_ * 10 + (c - '0');
    }

    // strtof's value of the collected text, as a magnitude. False when strtof converts
    // nothing: a decimal needs a mantissa digit, while a hex number always yields its "0".
    bool magnitude(float* value) const {
        if (!seenDigit_ && !hex_)
            return false;
        if (count_ == 0) {
            *value = 0.0f;
            return true;
        }
        int step = hex_ ? 4 : 1;
        int64_t scale = scale_;
        if (exponentDigits_)
            scale += exponentNegative_ ? -exponent_ : exponent_;
        char text[kKept + 32];
        memcpy(text, digits_, (size_t)count_);
        int length = count_;
        if (sticky_) {
            text[length++] = '1';
            scale -= step;
        }
        // Beyond these bounds every value of at most kKept + 1 digits is zero or infinite.
        const int64_t kScaleCap = 100000;
        scale = scale > kScaleCap ? kScaleCap : scale < -kScaleCap ? -kScaleCap : scale;
        length += snprintf(text + length, sizeof text - (size_t)length, "%c%lld", hex_ ? 'p' : 'e',
                           (long long)scale);
        std::chars_format format = hex_ ? std::chars_format::hex : std::chars_format::general;
        std::from_chars_result result = std::from_chars(text, text + length, *value, format);
        if (result.ec == std::errc::result_out_of_range) {
            // Past FLT_MAX or below half the least subnormal: strtof gives infinity or zero,
            // by the position of the leading digit.
            bool huge = scale + (int64_t)count_ * step > 0;
            *value = huge ? HUGE_VALF : 0.0f;
        }
        return true;
    }

  private:
    static constexpr int kKept = 200;
    static constexpr int64_t kExponentCap = 1000000000000LL;

    bool hex_;
    bool afterPoint_ = false;
    bool seenDigit_ = false;
    bool sticky_ = false;
    bool exponentNegative_ = false;
    bool exponentDigits_ = false;
    int count_ = 0;
    int64_t scale_ = 0;
    int64_t exponent_ = 0;
    char digits_[kKept];
};

// strtof's NaN: the default quiet NaN, with the sign written.
float quietNaN(bool negative) {
    uint32_t bits = negative ? 0xffc00000u : 0x7fc00000u;
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

using namespace text;

size_t Source::read(char* out, size_t size) {
    if (file_)
        return fread(out, 1, size, file_);
    size_t left = size_ - offset_;
    size_t n = size < left ? size : left;
    if (n != 0)
        memcpy(out, data_ + offset_, n);
    offset_ += n;
    return n;
}

void Source::rewind() {
    if (file_)
        ::rewind(file_);
    offset_ = 0;
}

bool Source::holdsAtMost(uint64_t limit) const {
    if (!file_)
        return size_ <= limit;
    struct stat status;
    return ftello(file_) == 0 && fstat(fileno(file_), &status) == 0 && S_ISREG(status.st_mode) &&
           (uint64_t)status.st_size <= limit;
}

InputFile::InputFile(const char* path) {
    VakFileOpener opener = vakFileOpener();
    if (!opener.open) {
        file_ = vakOpenRegular(path);
        return;
    }
    opened_ = opener.open(path, &data_, &size_, opener.context);
    if (opened_) {
        close_ = opener.close;
        context_ = opener.context;
    }
}

InputFile::~InputFile() {
    if (file_)
        fclose(file_);
    if (opened_ && close_)
        close_(data_, size_, context_);
}

namespace {
thread_local size_t defaultReadSize = Scanner::kReadSize;
} // namespace

Scanner::Scanner(const Source& source, size_t readSize)
    : source_(source), readSize_(readSize ? readSize : defaultReadSize), block_(nullptr),
      start_(small_), passed_(0), cur_(small_), end_(small_), eof_(false), heldCR_(false) {
    memset(small_, 0, 1 + kPadding);
    // Room for what a refill keeps (under kMargin), a held \r, the read, the sentinel and the
    // padding; zero-filled, so the padding is never uninitialised.
    block_ = (char*)vakAlloc(kMargin + 1 + readSize_ + 1 + kPadding, 1);
    start_ = cur_ = end_ = block_;
    *end_ = '\0';
    while ((size_t)(end_ - cur_) < 3 && refill()) {
    }
    if (end_ - cur_ >= 3 && memcmp(cur_, "\xEF\xBB\xBF", 3) == 0)
        cur_ += 3;
}

Scanner::Scanner(const char* text, size_t length)
    : source_(nullptr, 0), readSize_(0), block_(nullptr), start_(small_), passed_(0), cur_(small_),
      end_(small_), eof_(true), heldCR_(false) {
    char* copy = small_;
    if (length > kWordMax + 1) {
        block_ = (char*)vakAlloc(length + 1 + kPadding, 1);
        copy = block_;
    }
    memcpy(copy, text, length);
    start_ = cur_ = copy;
    end_ = copy + length;
    memset(end_, 0, 1 + kPadding);
}

Scanner::~Scanner() {
    free(block_);
}

bool Scanner::refill() {
    size_t kept = (size_t)(end_ - cur_);
    while (!eof_) {
        passed_ += (uint64_t)(cur_ - start_);
        start_ = block_;
        memmove(block_, cur_, kept);
        char* fresh = block_ + kept;
        char* read = fresh;
        if (heldCR_) {
            *read++ = '\r';
            heldCR_ = false;
        }
        size_t got = source_.read(read, readSize_);
        // A short read is the end of the file or an error; both end the input.
        if (got < readSize_)
            eof_ = true;
        char* last = dropLineEndCRs(fresh, read + got);
        if (!eof_ && last != fresh && last[-1] == '\r') {
            --last;
            heldCR_ = true;
        }
        cur_ = block_;
        end_ = last;
        *end_ = '\0';
        if ((size_t)(end_ - cur_) > kept)
            return true;
    }
    return false;
}

void Scanner::skipAhead(uint64_t position) {
    while (passed_ + (uint64_t)(end_ - start_) < position) {
        cur_ = end_;
        if (!refill())
            return;
    }
    cur_ = start_ + (position - passed_);
}

void Scanner::topUp() {
    while ((size_t)(end_ - cur_) < kMargin && refill()) {
    }
}

bool Scanner::wordSlow(char* buf) {
    size_t n = 0;
    int c;
    while (n < kWordMax && (c = get()) != EOF) {
        if (isSpace((unsigned char)c)) {
            unget(c);
            break;
        }
        buf[n++] = (char)c;
    }
    buf[n] = '\0';
    return true;
}

bool Scanner::lineSlow(char* buf) {
    size_t n = 0;
    int c;
    while (n < kWordMax && (c = get()) != EOF) {
        buf[n++] = (char)c;
        if (c == '\n')
            break;
    }
    buf[n] = '\0';
    return n != 0;
}

void Scanner::dropLineSlow() {
    for (;;) {
        if (const char* nl = (const char*)memchr(cur_, '\n', (size_t)(end_ - cur_))) {
            cur_ = (char*)nl + 1;
            return;
        }
        cur_ = end_;
        if (!refill())
            return;
    }
}

void Scanner::dropWordRest() {
    for (;;) {
        while (cur_ != end_ && !isSpace((unsigned char)*cur_))
            ++cur_;
        if (cur_ != end_ || !refill())
            return;
    }
}

bool Scanner::integerSlow(int* value) {
    skipSpace();
    int c = get();
    if (c == EOF)
        return false;
    bool negative = c == '-';
    if (negative || c == '+')
        c = get();
    // The magnitude saturates at 2^63, past every value strtol can return.
    const uint64_t kLimit = (uint64_t)1 << 63;
    uint64_t magnitude = 0;
    bool any = false;
    while (c != EOF && isDigit((unsigned char)c)) {
        any = true;
        uint64_t digit = (uint64_t)(c - '0');
        magnitude = magnitude > (kLimit - digit) / 10 ? kLimit : magnitude * 10 + digit;
        c = get();
    }
    unget(c);
    if (!any)
        return false;
    // strtol saturates to LONG_MIN / LONG_MAX; glibc then keeps the low 32 bits as the int.
    uint64_t asLong = negative ? 0 - magnitude : magnitude >= kLimit ? kLimit - 1 : magnitude;
    *value = (int)(uint32_t)asLong;
    return true;
}

bool Scanner::realGeneral(float* value) {
    const char* p = cur_;
    bool negative = signAt(p);
    uint64_t mantissa = 0;
    int fraction;
    ptrdiff_t digits = decimalAt(p, mantissa, fraction);
    ptrdiff_t exponent = -fraction;
    if (digits == 0 || digits > 19 || mantissa > (uint64_t)1 << 53)
        return realSlow(value);
    if ((*p | 0x20) == 'e') {
        const char* e = p + 1;
        bool negativeExponent = signAt(e);
        uint64_t power = 0;
        ptrdiff_t powerDigits = digitsAt(e, power);
        if (powerDigits == 0 || powerDigits > 3)
            return realSlow(value);
        exponent += negativeExponent ? -(ptrdiff_t)power : (ptrdiff_t)power;
        p = e;
    } else if ((*p | 0x20) == 'x') {
        return realSlow(value);
    }
    // A number that runs to the end of the buffer may go on in the next block.
    if (exponent < -22 || exponent > 22 || (p == end_ && !eof_) ||
        !convert(mantissa, (int)exponent, negative, value))
        return realSlow(value);
    cur_ = (char*)p;
    return true;
}

// Follows glibc's "%f" collection step by step: which characters it takes, which one it puts
// back, and where it gives up (a failed "nan" or "infinity" keeps the character that broke
// the match).
bool Scanner::realSlow(float* value) {
    skipSpace();
    int c = get();
    if (c == EOF)
        return false;
    bool negative = c == '-';
    if (negative || c == '+') {
        c = get();
        if (c == EOF)
            return false;
    }
    if (lower(c) == 'n') {
        for (const char* rest = "an"; *rest; ++rest)
            if (lower(c = get()) != *rest)
                return false;
        *value = quietNaN(negative);
        return true;
    }
    if (lower(c) == 'i') {
        for (const char* rest = "nf"; *rest; ++rest)
            if (lower(c = get()) != *rest)
                return false;
        c = get();
        if (lower(c) == 'i') {
            for (const char* rest = "nity"; *rest; ++rest)
                if (lower(c = get()) != *rest)
                    return false;
        } else {
            unget(c);
        }
        *value = withSign(HUGE_VALF, negative);
        return true;
    }
    bool hex = false;
    bool gotDigit = false;
    size_t taken = 0; // characters collected after the sign
    if (c == '0') {
        ++taken;
        c = get();
        if (lower(c) == 'x') {
            ++taken;
            hex = true;
            c = get();
        } else {
            gotDigit = true;
        }
    }
    FloatText text(hex);
    if (gotDigit)
        text.mantissaDigit('0');
    int exponentChar = hex ? 'p' : 'e';
    bool gotExponent = false, gotPoint = false;
    int previous = 0;
    for (; c != EOF; c = get()) {
        if (isDigit((unsigned char)c) || (!gotExponent && hex && isHexDigit(c))) {
            gotDigit = true;
            if (gotExponent)
                text.exponentDigit(c);
            else
                text.mantissaDigit(c);
        } else if (gotExponent && previous == exponentChar && (c == '-' || c == '+')) {
            text.exponentSign(c);
        } else if (gotDigit && !gotExponent && lower(c) == exponentChar) {
            gotExponent = gotPoint = true;
            c = exponentChar;
        } else if (!gotPoint && c == '.') {
            gotPoint = true;
            text.point();
        } else {
            unget(c);
            break;
        }
        ++taken;
        previous = c;
    }
    // glibc rejects a sign alone and a bare "0x" before converting.
    if (taken == 0 || (hex && taken == 2))
        return false;
    float magnitude;
    if (!text.magnitude(&magnitude))
        return false;
    *value = withSign(magnitude, negative);
    return true;
}

} // namespace vak

void* vakReadWholeFile(const char* path, size_t limit, size_t* size) {
    vak::InputFile file(path);
    if (!file.isOpen())
        return NULL;
    vak::Source source = file.source();
    // Doubling keeps the copies linear in the file's size, which a stream does not tell.
    vak::Owned<char> bytes;
    size_t capacity = 0, used = 0;
    for (;;) {
        if (used == capacity) {
            size_t grown = capacity ? 2 * capacity : (size_t)1 << 16;
            vak::Owned<char> larger((char*)vakAlloc(grown, 1));
            if (used)
                memcpy(larger.get(), bytes.get(), used);
            bytes = std::move(larger);
            capacity = grown;
        }
        size_t wanted = capacity - used;
        if (wanted > limit + 1 - used)
            wanted = limit + 1 - used;
        size_t got = source.read(bytes.get() + used, wanted);
        used += got;
        if (got == 0 || used > limit)
            break;
    }
    *size = used;
    return bytes.release();
}

void vakSetScannerReadSize(size_t readSize) {
    vak::defaultReadSize = readSize ? readSize : vak::Scanner::kReadSize;
}

bool vakWholeReal(const char* begin, const char* end, float* value) {
    vak::Scanner number(begin, (size_t)(end - begin));
    return number.real(value) && number.atEnd();
}

bool vakNameArgument(const char* line, char* name) {
    vak::Scanner words(line, strlen(line));
    if (!words.word(name))
        return false;
    char second[vak::kWordMax + 1];
    if (words.word(second))
        memcpy(name, second, strlen(second) + 1);
    // Only a word cut at the buffer's limit yields 127 characters, and "usemtl " plus such a
    // name would not fit one line piece when written back: its tail would read as a statement.
    name[vak::kWordMax - 1] = '\0';
    return true;
}
