// The text scanner both readers share. It reads an open stream through a block buffer of its
// own (or a string, for reads from a word already taken) and reproduces, character for
// character, what the C stream functions the file formats are defined by would consume:
//
//   white space  the characters isspace() accepts in the C locale: blank \t \n \v \f \r
//   line end     "\r\n" reads as "\n"; any other \r is an ordinary white-space character
//   word         fscanf "%127s": skip white space, then at most 127 non-white characters
//   line         fgets into 128 bytes: up to and including the next \n, at most 127 characters
//   integer      fscanf "%d": skip white space, optional sign, decimal digits, as glibc converts
//                and consumes them (a sign not followed by a digit is consumed and fails)
//   real         fscanf "%f": skip white space, then the longest prefix glibc's scanf takes as
//                a float (decimal with exponent, hex, inf/infinity, nan, nan(...)), rounded to
//                float as strtof rounds it; succeeds exactly when glibc's fscanf does
//   literal      a plain character of a scanf format: consumed when it matches, else left
//   space        a blank in a scanf format: skips any white space, none included
//
// A UTF-8 byte-order mark at the very start of a stream is skipped. Nothing depends on the
// process locale.
#ifndef VAK_SCAN_H
#define VAK_SCAN_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace vak {

// The longest word or line piece a read returns; buffers hold kWordMax + 1 bytes.
constexpr size_t kWordMax = 127;

class Scanner {
  public:
    // Bytes one refill asks the stream for; with what a refill keeps, the block stays within
    // 1 MiB.
    static constexpr size_t kReadSize = (1 << 20) - 1024;

    // Reads file from its current position. The scanner reads ahead: the stream's position is
    // unspecified afterwards, so a second pass rewinds the file and makes a new scanner.
    // readSize is how many bytes each refill asks for (tests make it small to put block
    // boundaries anywhere).
    explicit Scanner(FILE* file, size_t readSize = kReadSize);
    // Reads the first length bytes of text, as sscanf reads a string.
    Scanner(const char* text, size_t length);
    ~Scanner();
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    // A word into buf (kWordMax + 1 bytes, NUL-terminated). False at end of input.
    bool word(char* buf);
    // A line piece into buf (kWordMax + 1 bytes, NUL-terminated). False at end of input.
    bool line(char* buf);
    // "%d": true when converted; value is unchanged otherwise.
    bool integer(int* value);
    // "%f": true when converted; value is unchanged otherwise.
    bool real(float* value);
    // A literal format character c.
    bool literal(char c);
    // A white-space format directive.
    void space();
    // True when no character is left.
    bool atEnd();

  private:
    // The block buffer and its cursor; the hot reads are inline below the class.
    //
    // The characters not yet read are [cur_, end_), with the CR of every "\r\n" already
    // removed, and *end_ is a NUL sentinel, so scanning loops stop at the end without a bound
    // check. Before a token the hot reads top the buffer up to kMargin characters (unless the
    // input ends sooner), so a token shorter than that is read straight from the buffer; a
    // longer one, or input that ends inside it, takes a slower path that refills as it goes.
    static constexpr size_t kMargin = 128;

    static bool isSpace(unsigned char c) {
        return c == ' ' || (c >= '\t' && c <= '\r');
    }
    static bool isDigit(unsigned char c) {
        return (unsigned char)(c - '0') < 10;
    }
    // Steps over an optional sign at p; true when it was a minus.
    static bool signAt(const char*& p) {
        bool negative = *p == '-';
        p += negative | (*p == '+');
        return negative;
    }
    // Adds the digits at p to value, advancing p; returns how many there were. Plain loops
    // beat word-at-a-time tricks here: digit counts repeat from number to number, so the
    // branches predict well. Past 19 digits value has wrapped; callers check the count.
    static ptrdiff_t digitsAt(const char*& p, uint64_t& value) {
        const char* first = p;
        while (isDigit(*p))
            value = value * 10 + (uint64_t)(*p++ - '0');
        return p - first;
    }
    // Reads digits, a point and digits at p into mantissa, advancing p; returns how many
    // digits there were, fraction of them after the point.
    static ptrdiff_t decimalAt(const char*& p, uint64_t& mantissa, int& fraction) {
        ptrdiff_t digits = digitsAt(p, mantissa);
        fraction = 0;
        if (*p == '.') {
            ++p;
            fraction = (int)digitsAt(p, mantissa);
            digits += fraction;
        }
        return digits;
    }
    // mantissa * 10^exponent rounded to float, for mantissa up to 2^53 and exponent within
    // 22. A multiplication by 10^exponent is one correctly rounded double operation (both
    // factors are exact in double); a multiplication by the double nearest 10^-exponent, for a
    // negative exponent, is within 2 units in the last place of the exact quotient. Rounding
    // that double to float gives the correctly rounded float unless a midpoint between two
    // floats lies within that error, so a double that close to a midpoint takes the exact
    // division instead, and one exactly on a midpoint, where two roundings can differ from
    // one, gives up: false then.
    static bool convert(uint64_t mantissa, int exponent, bool negative, float* value) {
        double product = exponent < 0 ? (double)mantissa * kInversePow10[-exponent]
                                      : (double)mantissa * kPow10[exponent];
        if (nearMidpoint(product, 4)) {
            if (exponent < 0)
                product = (double)mantissa / kPow10[-exponent];
            if (nearMidpoint(product, 0))
                return false;
        }
        *value = (float)(negative ? -product : product);
        return true;
    }
    // Whether d, the magnitude of a normal float held in double, lies within ulps units in the
    // last place of a midpoint between two floats: where the 29 bits that float drops read 1
    // and 28 zeros.
    static bool nearMidpoint(double d, uint64_t ulps) {
        uint64_t bits;
        memcpy(&bits, &d, sizeof bits);
        return (bits & 0x1fffffff) - (0x10000000 - ulps) <= 2 * ulps;
    }
    static constexpr double kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    static constexpr double kInversePow10[23] = {
        1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,  1e-8,  1e-9,  1e-10, 1e-11,
        1e-12, 1e-13, 1e-14, 1e-15, 1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22};

    // Moves what is left to the front of the block and reads on; false when nothing came.
    bool refill();
    // Refills until kMargin characters are buffered or the input ends.
    void topUp();
    void ensureMargin() {
        if ((size_t)(end_ - cur_) < kMargin && !eof_)
            topUp();
    }
    void skipSpace() {
        for (;;) {
            while (isSpace(*cur_))
                ++cur_;
            if (cur_ != end_ || !refill())
                return;
        }
    }
    // The next character, consumed, or EOF; unget puts back the one just taken (as ungetc).
    int get() {
        if (cur_ == end_ && !refill())
            return EOF;
        return (unsigned char)*cur_++;
    }
    void unget(int c) {
        if (c != EOF)
            --cur_;
    }

    bool wordSlow(char* buf);
    bool lineSlow(char* buf);
    bool integerSlow(int* value);
    // Decimals the inline path leaves: exponents, up to 19 digits.
    bool realGeneral(float* value);
    // Everything else, character by character as glibc reads it.
    bool realSlow(float* value);

    FILE* file_;
    size_t readSize_;
    char* block_; // owned: the stream's block, or the copy of a long string
    char* cur_;
    char* end_;
    bool eof_;                 // the stream has nothing more to give: end_ ends the input
    bool heldCR_;              // a \r ended the last read; what follows decides if it ends a line
    char small_[kWordMax + 2]; // the copy of a short string and its sentinel
};

inline bool Scanner::word(char* buf) {
    skipSpace();
    if (cur_ == end_)
        return false;
    ensureMargin();
    // Keywords are short: copying while scanning beats a call to memcpy afterwards.
    const char* p = cur_;
    const char* stop = (size_t)(end_ - p) > kWordMax ? p + kWordMax : end_;
    char* out = buf;
    while (p != stop && !isSpace(*p))
        *out++ = *p++;
    if (p == end_ && p - cur_ < (ptrdiff_t)kWordMax && !eof_)
        return wordSlow(buf);
    *out = '\0';
    cur_ = (char*)p;
    return true;
}

inline bool Scanner::line(char* buf) {
    ensureMargin();
    size_t avail = (size_t)(end_ - cur_);
    if (avail < kWordMax && !eof_)
        return lineSlow(buf);
    size_t n = avail < kWordMax ? avail : kWordMax;
    if (n == 0)
        return false;
    if (const void* nl = memchr(cur_, '\n', n))
        n = (size_t)((const char*)nl - cur_) + 1;
    memcpy(buf, cur_, n);
    buf[n] = '\0';
    cur_ += n;
    return true;
}

inline bool Scanner::integer(int* value) {
    skipSpace();
    ensureMargin();
    const char* p = cur_;
    bool negative = signAt(p);
    uint64_t magnitude = 0;
    ptrdiff_t digits = digitsAt(p, magnitude);
    if (digits == 0) {
        // Nothing converts; glibc keeps a sign it took (the margin holds what follows it).
        cur_ = (char*)p;
        return false;
    }
    if (digits > 18)
        return integerSlow(value);
    // glibc converts as strtol and then narrows the long to int, keeping the low 32 bits.
    *value = (int)(uint32_t)(negative ? 0 - magnitude : magnitude);
    cur_ = (char*)p;
    return true;
}

inline bool Scanner::real(float* value) {
    skipSpace();
    ensureMargin();
    // The common number: a sign, digits, a point and digits, at most 15 digits in all, so the
    // mantissa stays below 2^53.
    const char* p = cur_;
    bool negative = signAt(p);
    uint64_t mantissa = 0;
    int fraction;
    ptrdiff_t digits = decimalAt(p, mantissa, fraction);
    unsigned char next = (unsigned char)(*p | 0x20);
    if (digits > 0 && digits <= 15 && next != 'e' && next != 'x' &&
        convert(mantissa, -fraction, negative, value)) {
        cur_ = (char*)p;
        return true;
    }
    return realGeneral(value);
}

inline bool Scanner::literal(char c) {
    if (cur_ == end_ && !refill())
        return false;
    if (*cur_ != c)
        return false;
    ++cur_;
    return true;
}

inline void Scanner::space() {
    skipSpace();
}

inline bool Scanner::atEnd() {
    return cur_ == end_ && !refill();
}

} // namespace vak

#endif
