// The scanner's refills and slow paths: reads that meet the end of a block, long tokens, and
// every number form beyond the short plain decimal that scan.h converts inline; and the reads
// both readers build from the scanner's: numbers in a row, a whole-word number, a name argument.
#include "scan.h"

#include "common.h"
#include "files.h"
#include "platform.h"

#include <charconv>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <system_error>

namespace vak {

namespace {

// The end of the line end at p, "\n" or "\r\n", or null when none begins there.
const char* lineEndAt(const char* p, const char* end) {
    if (p != end && *p == '\n')
        return p + 1;
    if (end - p >= 2 && p[0] == '\r' && p[1] == '\n')
        return p + 2;
    return nullptr;
}

// Gives [begin, end) as the readers see it and returns its new end: the \r of every "\r\n"
// removed, and every backslash right before a line end removed with that line end, so that the
// next line continues the one it ends. Text between the two kinds of character moves in runs.
char* joinLines(char* begin, char* end) {
    const char* cr = (const char*)memchr(begin, '\r', (size_t)(end - begin));
    const char* backslash = (const char*)memchr(begin, '\\', (size_t)(end - begin));
    char* out = begin;
    const char* in = begin;
    while (cr || backslash) {
        const char* next = !cr ? backslash : !backslash ? cr : cr < backslash ? cr : backslash;
        memmove(out, in, (size_t)(next - in));
        out += next - in;
        in = next;
        const char* joined = *in == '\\' ? lineEndAt(in + 1, end) : nullptr;
        if (joined) {
            in = joined;
        } else if (*in == '\r' && in + 1 != end && in[1] == '\n') {
            ++in;
        } else {
            *out++ = *in++;
        }
        if (cr && cr < in)
            cr = (const char*)memchr(in, '\r', (size_t)(end - in));
        if (backslash && backslash < in)
            backslash = (const char*)memchr(in, '\\', (size_t)(end - in));
    }
    memmove(out, in, (size_t)(end - in));
    return out + (end - in);
}

// How many characters at the end of the text [begin, end), as read, the text after them decides:
// a \r, which a \n would make a line end, and a backslash before it or alone, which a line end
// would remove. What comes before them is decided, whatever follows.
size_t undecided(const char* begin, const char* end) {
    size_t n = end != begin && end[-1] == '\r';
    if ((size_t)(end - begin) > n && *(end - n - 1) == '\\')
        ++n;
    return n;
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
    size_t n;
    if (part_) {
        size_t left = size_ - offset_;
        n = size < left ? size : left;
        n = n ? platform::readAt(file_, origin_ + offset_, out, n) : 0;
        offset_ += n;
    } else if (file_) {
        if (limit_ != UINT64_MAX) {
            int64_t at = platform::position(file_);
            uint64_t left = at >= 0 && (uint64_t)at < limit_ ? limit_ - (uint64_t)at : 0;
            if (size > left)
                size = (size_t)left;
        }
        n = size ? fread(out, 1, size, file_) : 0;
    } else {
        size_t left = size_ - offset_;
        n = size < left ? size : left;
        if (n != 0)
            memcpy(out, data_ + offset_, n);
        offset_ += n;
    }
    if (progress_)
        progress_->add(n);
    return n;
}

void Source::rewind() {
    if (file_ && !part_)
        ::rewind(file_);
    offset_ = 0;
}

bool Source::holdsAtMost(uint64_t limit) const {
    if (!file_ || part_)
        return size_ <= limit;
    uint64_t size;
    return platform::position(file_) == 0 && platform::regularSize(file_, &size) && size <= limit;
}

uint64_t Source::size() const {
    if (!file_ || part_)
        return size_;
    uint64_t size;
    return platform::regularSize(file_, &size) ? size : 0;
}

bool Source::divisible(uint64_t* size) const {
    if (!file_ || part_) {
        *size = size_ - offset_;
        return offset_ == 0;
    }
    uint64_t regular;
    if (limit_ == UINT64_MAX || platform::position(file_) != 0 ||
        !platform::regularSize(file_, &regular))
        return false;
    *size = regular < limit_ ? regular : limit_;
    return true;
}

Source Source::part(uint64_t begin, uint64_t end) const {
    if (!file_)
        return Source(data_ + begin, (size_t)(end - begin));
    Source part(file_);
    part.part_ = true;
    part.origin_ = origin_ + begin;
    part.size_ = (size_t)(end - begin);
    return part;
}

InputFile::InputFile(const char* path) {
    VakFileOpener opener = vakFileOpener();
    if (!opener.open) {
        file_ = platform::openRegular(path);
        if (file_)
            platform::regularSize(file_, &fileSize_);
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

size_t Scanner::threadReadSize() {
    return defaultReadSize;
}

Scanner::Scanner(const Source& source, size_t readSize)
    : source_(source), readSize_(readSize ? readSize : defaultReadSize), block_(nullptr),
      start_(small_), passed_(0), cur_(small_), end_(small_), eof_(false) {
    memset(small_, 0, 1 + kPadding);
    // Room for what a refill keeps (under kMargin), the held characters, the read, the sentinel
    // and the padding; zero-filled, so the padding is never uninitialised.
    block_ = (char*)vakAlloc(kMargin + sizeof held_ + readSize_ + 1 + kPadding, 1);
    start_ = cur_ = end_ = block_;
    *end_ = '\0';
    // A read can end the operation (a cancel through its progress); a scanner not yet made is
    // not destroyed, so the block goes here.
    try {
        while ((size_t)(end_ - cur_) < 3 && refill()) {
        }
    } catch (...) {
        free(block_);
        throw;
    }
    if (end_ - cur_ >= 3 && memcmp(cur_, "\xEF\xBB\xBF", 3) == 0)
        cur_ += 3;
}

Scanner::Scanner(const char* text, size_t length)
    : source_((const void*)nullptr, 0), readSize_(0), block_(nullptr), start_(small_), passed_(0),
      cur_(small_), end_(small_), eof_(true) {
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
        memcpy(read, held_, heldLength_);
        read += heldLength_;
        heldLength_ = 0;
        size_t got = source_.read(read, readSize_);
        // A short read is the end of the file or an error; both end the input.
        if (got < readSize_)
            eof_ = true;
        char* last = read + got;
        if (!eof_) {
            heldLength_ = undecided(fresh, last);
            last -= heldLength_;
            memcpy(held_, last, heldLength_);
        }
        last = joinLines(fresh, last);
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

void* vakPrivateReadWholeFile(const char* path, size_t limit, size_t* size) {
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
