// The pointer-level text kernels under the scanner and the face grammar: digit runs, white space,
// line feeds and corner tokens found eight, sixteen or thirty-two bytes at a time, and the short
// decimals converted straight from text. Each takes a pointer into text that is followed by
// kPadding readable bytes, so it can read whole words past the end of what it looks at.
//
// Every SIMD path sits behind the one switch below. Defining VAK_PORTABLE_TEXT builds the
// portable path instead, which gives the same results byte for byte: the tests build and run the
// library both ways.
#ifndef VAK_KERNELS_H
#define VAK_KERNELS_H

#include <float.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#if defined(__SSE2__) && !defined(VAK_PORTABLE_TEXT)
#define VAK_TEXT_SSE2 1
#include <emmintrin.h>
#else
#define VAK_TEXT_SSE2 0
#endif

namespace vak {
namespace text {

// Readable bytes every text keeps past its end: a kernel reads up to thirty-two at once.
constexpr size_t kPadding = 31;

inline bool isSpace(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
inline bool isDigit(unsigned char c) {
    return (unsigned char)(c - '0') < 10;
}
inline bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Steps over an optional sign at p; true when it was a minus.
inline bool signAt(const char*& p) {
    bool negative = *p == '-';
    p += negative | (*p == '+');
    return negative;
}

// The eight bytes at p, the first in the lowest byte.
inline uint64_t load8(const char* p) {
    uint64_t bytes;
    memcpy(&bytes, p, sizeof bytes);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    bytes = __builtin_bswap64(bytes);
#endif
    return bytes;
}

// Of eight bytes less '0' each, the top bit of those that were not digits (the low seven bits
// plus 0x76 carry into the top bit from 10 up, and never into the next byte).
inline uint64_t nonDigitMask(uint64_t digits) {
    return (((digits & 0x7f7f7f7f7f7f7f7fu) + 0x7676767676767676u) | digits) & 0x8080808080808080u;
}

// Of eight bytes, the top bit of those isSpace accepts: blank, or \t to \r, never a byte with its
// top bit set. Each test adds to the low seven bits, which cannot carry out.
inline uint64_t spaceMask(uint64_t bytes) {
    const uint64_t kLow = 0x7f7f7f7f7f7f7f7fu, kTop = 0x8080808080808080u;
    uint64_t low = bytes & kLow;
    uint64_t blank = ~((low ^ 0x2020202020202020u) + kLow);
    uint64_t fromTab = low + 0x7777777777777777u;    // top bit: at least \t
    uint64_t pastReturn = low + 0x7272727272727272u; // top bit: past \r
    return (blank | (fromTab & ~pastReturn)) & ~bytes & kTop;
}

// The number eight digit values spell, the first in the lowest byte (fast_float's
// parse_eight_digits): pairs, then fours, then the whole in three multiplications.
inline uint32_t eightDigits(uint64_t digits) {
    digits = digits * 10 + (digits >> 8);
    digits = ((digits & 0x000000ff000000ffu) * (100 + (1000000ull << 32)) +
              ((digits >> 16) & 0x000000ff000000ffu) * (1 + (10000ull << 32))) >>
             32;
    return (uint32_t)digits;
}

constexpr uint64_t kPow10Integer[9] = {1,      10,      100,      1000,     10000,
                                       100000, 1000000, 10000000, 100000000};

// Adds the digits at p to value, advancing p; returns how many there were. Past 19 digits value
// has wrapped; callers check the count. Eight bytes at a time: a per-digit loop would end each
// run with a mispredicted branch.
inline ptrdiff_t digitsAt(const char*& p, uint64_t& value) {
    const char* first = p;
    for (;;) {
        // Digit characters become their values 0..9.
        uint64_t digits = load8(p) ^ 0x3030303030303030u;
        uint64_t nonDigits = nonDigitMask(digits);
        if (nonDigits == 0) {
            value = value * 100000000u + eightDigits(digits);
            p += 8;
            continue;
        }
        int run = __builtin_ctzll(nonDigits) >> 3;
        if (run > 0) {
            // Shifting the run to the top leaves zeros for leading digits.
            value = value * kPow10Integer[run] + eightDigits(digits << (64 - 8 * run));
            p += run;
        }
        return p - first;
    }
}

// Steps over an optional sign and the digits at p and returns how many digits there were. From
// 1 to 18 of them, *value is what "%d" converts from them; otherwise it is unchanged.
inline ptrdiff_t integerAt(const char*& p, int* value) {
    bool negative = signAt(p);
    uint64_t magnitude = 0;
    ptrdiff_t digits = digitsAt(p, magnitude);
    // glibc converts as strtol and then narrows the long to int, keeping the low 32 bits.
    if (digits > 0 && digits <= 18)
        *value = (int)(uint32_t)(negative ? 0 - magnitude : magnitude);
    return digits;
}

// The value of the 1 to 8 digits at p.
inline uint32_t shortNumberAt(const char* p, size_t digits) {
    return eightDigits((load8(p) ^ 0x3030303030303030u) << (64 - 8 * digits));
}

// How many decimal digits begin at p.
inline size_t digitRun(const char* p) {
    size_t run = 0;
    for (;;) {
        uint64_t nonDigits = nonDigitMask(load8(p + run) ^ 0x3030303030303030u);
        if (nonDigits != 0)
            return run + (size_t)(__builtin_ctzll(nonDigits) >> 3);
        run += 8;
    }
}

// Reads digits, a point and digits at p into mantissa, advancing p; returns how many digits
// there were, fraction of them after the point.
inline ptrdiff_t decimalAt(const char*& p, uint64_t& mantissa, int& fraction) {
    ptrdiff_t digits = digitsAt(p, mantissa);
    fraction = 0;
    if (*p == '.') {
        ++p;
        fraction = (int)digitsAt(p, mantissa);
        digits += fraction;
    }
    return digits;
}

constexpr double kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr double kInversePow10[23] = {1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                      1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15,
                                      1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22};

// The integers up to 2^24 and the powers of ten up to 10^10 are exact in float.
constexpr uint64_t kFloatExact = 1u << 24;
constexpr float kFloatPow10[11] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                   1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// Whether d, the magnitude of a normal float held in double, lies within ulps units in the last
// place of a midpoint between two floats: where the 29 bits that float drops read 1 and 28 zeros.
inline bool nearMidpoint(double d, uint64_t ulps) {
    uint64_t bits;
    memcpy(&bits, &d, sizeof bits);
    return (bits & 0x1fffffff) - (0x10000000 - ulps) <= 2 * ulps;
}

// x, not negative, made negative when negative is: the sign bit set without a branch, which the
// signs of a mesh's coordinates would mispredict half the time. Rounding is symmetric, so the
// magnitude rounded and then signed is the signed number rounded; zero becomes -0.
inline float withSign(float x, bool negative) {
    uint32_t bits;
    memcpy(&bits, &x, sizeof bits);
    bits |= (uint32_t)negative << 31;
    memcpy(&x, &bits, sizeof bits);
    return x;
}

// mantissa * 10^exponent rounded to float, for mantissa up to 2^53 and exponent within 22. Where
// both are small, a float division gives it; otherwise a multiplication by 10^exponent is one
// correctly rounded double operation (both factors are exact in double); a multiplication by the
// double nearest 10^-exponent, for a negative exponent, is within 2 units in the last place of the
// exact quotient. Rounding that double to float gives the correctly rounded float unless a midpoint
// between two floats lies within that error, so a double that close to a midpoint takes the exact
// division instead, and one exactly on a midpoint, where two roundings can differ from one, gives
// up: false then.
inline bool convert(uint64_t mantissa, int exponent, bool negative, float* value) {
    // Both operands exact in float: one correctly rounded division gives the float nearest the
    // quotient, which is the number itself (where float arithmetic is done in float).
    if (FLT_EVAL_METHOD == 0 && mantissa <= kFloatExact && exponent <= 0 && exponent >= -10) {
        *value = withSign((float)(uint32_t)mantissa / kFloatPow10[-exponent], negative);
        return true;
    }
    double product = exponent < 0 ? (double)mantissa * kInversePow10[-exponent]
                                  : (double)mantissa * kPow10[exponent];
    if (nearMidpoint(product, 4)) {
        if (exponent < 0)
            product = (double)mantissa / kPow10[-exponent];
        if (nearMidpoint(product, 0))
            return false;
    }
    *value = withSign((float)product, negative);
    return true;
}

// The value of the first digits (0 to 7) of eight digit values, the first in the lowest byte.
inline uint32_t leadingDigits(uint64_t digits, int count) {
    // Two shifts, since one by 64 for no digit would be undefined.
    return eightDigits((digits << (63 - 8 * count)) << 1);
}

// A decimal of at most 15 digits in all (so the mantissa stays below 2^53), followed by neither
// an exponent nor a hex mark, converted into *value; p steps over it. False, with nothing
// changed, for anything else.
inline bool decimalRealAt(const char*& p, float* value) {
    const char* q = p;
    bool negative = signAt(q);
    uint64_t mantissa = 0;
    int fraction;
    ptrdiff_t digits = decimalAt(q, mantissa, fraction);
    unsigned char next = (unsigned char)(*q | 0x20);
    if (digits > 0 && digits <= 15 && next != 'e' && next != 'x' &&
        convert(mantissa, -fraction, negative, value)) {
        p = q;
        return true;
    }
    return false;
}

// The real after a sign at q, whose eight bytes less '0' each are bytes, when it has the layout
// most files write: one digit, a point and fraction more, then a blank or a line end (any byte up
// to ' '), as in "d.dddddd". It is known from the one load, and q steps over it by a fixed count,
// so the next number's load waits for no count of digits. The digits, the whole one moved next
// to the ones after the point, are one mantissa. False, with nothing changed, for any other.
template <int fraction>
inline __attribute__((always_inline)) bool fixedRealAt(const char*& q, uint64_t bytes,
                                                       bool negative, float* value) {
    static_assert(fraction >= 1 && fraction <= 6, "one load holds the digits and the point");
    constexpr int kLength = 2 + fraction;
    constexpr uint64_t kNumber = kLength == 8 ? ~0ull : (1ull << (8 * kLength)) - 1;
    const uint64_t kPointSecond = (uint64_t)('.' ^ '0') << 8;
    if ((nonDigitMask(bytes) & kNumber) != 0x8000 || (bytes & 0xff00) != kPointSecond ||
        (unsigned char)q[kLength] > ' ')
        return false;
    uint64_t digits = (bytes & kNumber & ~0xffffull) | (bytes & 0xff) << 8;
    if (!convert(eightDigits(digits << (64 - 8 * kLength)), -fraction, negative, value))
        return false;
    q += kLength;
    return true;
}

// The common real, as decimalRealAt converts it. Numbers of six or four decimals after one digit,
// the layouts exporters write, take fixedRealAt. Others of fewer than eight digits before and
// after the point take one load for each part: both parts are located from two masks and
// converted side by side, where a digit loop finds the fraction only once the whole part is done.
inline __attribute__((always_inline)) bool shortRealAt(const char*& p, float* value) {
    const char* q = p;
    bool negative = signAt(q);
    uint64_t whole = load8(q) ^ 0x3030303030303030u;
    if (fixedRealAt<6>(q, whole, negative, value) || fixedRealAt<4>(q, whole, negative, value)) {
        p = q;
        return true;
    }
    uint64_t wholeEnd = nonDigitMask(whole);
    if (wholeEnd != 0) {
        int wholeDigits = __builtin_ctzll(wholeEnd) >> 3;
        const char* after = q + wholeDigits;
        // Coordinates mostly have one digit before the point: its value needs no conversion.
        uint64_t mantissa = wholeDigits == 1 ? (whole & 0xff) : leadingDigits(whole, wholeDigits);
        int fractionDigits = 0;
        bool fits = true;
        if (*after == '.') {
            uint64_t fraction = load8(after + 1) ^ 0x3030303030303030u;
            uint64_t fractionEnd = nonDigitMask(fraction);
            fits = fractionEnd != 0;
            fractionDigits = fits ? __builtin_ctzll(fractionEnd) >> 3 : 0;
            mantissa =
                mantissa * kPow10Integer[fractionDigits] + leadingDigits(fraction, fractionDigits);
            after += 1 + fractionDigits;
        }
        unsigned char next = (unsigned char)(*after | 0x20);
        if (fits && wholeDigits + fractionDigits > 0 && next != 'e' && next != 'x' &&
            convert(mantissa, -fractionDigits, negative, value)) {
            p = after;
            return true;
        }
    }
    return decimalRealAt(p, value);
}

// The numbers of a vector line in its common layout, from p right after the keyword: count
// reals, each after any blanks, as shortRealAt converts them, and then only blanks up to a \n,
// which the numbers' reads would stop at. values take them and p steps past the \n; false, with
// p unchanged and values perhaps changed, for any other text. A NUL ends what is looked at, so
// a line the text holds only part of is not taken.
template <int count> inline bool realsLineAt(const char*& p, float* values) {
    const char* q = p;
    for (int k = 0; k < count; k++) {
        while (isBlank(*q))
            ++q;
        if (!shortRealAt(q, &values[k]))
            return false;
    }
    while (isBlank(*q))
        ++q;
    if (*q != '\n')
        return false;
    p = q + 1;
    return true;
}

#if VAK_TEXT_SSE2
// The 32 characters at p, sixteen at a time, classed one bit per character.
struct Chars32 {
    __m128i low, high;

    explicit Chars32(const char* p)
        : low(_mm_loadu_si128((const __m128i*)p)), high(_mm_loadu_si128((const __m128i*)(p + 16))) {
    }
    // The characters test passes, where test gives 0xff for each of sixteen that passes.
    template <typename Test> uint32_t bits(Test test) const {
        return (uint32_t)_mm_movemask_epi8(test(low)) | (uint32_t)_mm_movemask_epi8(test(high))
                                                            << 16;
    }
    // The characters c.
    uint32_t is(char c) const {
        return bits([c](__m128i v) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); });
    }
    // The characters from first to last: less first, they are those the unsigned minimum with
    // the span leaves as they are.
    uint32_t within(char first, char last) const {
        return bits([first, last](__m128i v) {
            __m128i offset = _mm_sub_epi8(v, _mm_set1_epi8(first));
            return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8((char)(last - first))),
                                  offset);
        });
    }
};

// One bit for each \n among the 32 characters at p.
inline uint32_t lineFeeds32(const char* p) {
    return Chars32(p).is('\n');
}
#endif

// The first \n among the n characters at p, or null. Most lines end within 64 characters (a
// vector line within 32), too few for memchr's call to pay.
inline const char* lineFeed(const char* p, size_t n) {
#if VAK_TEXT_SSE2
    uint32_t found = lineFeeds32(p);
    if (found != 0) {
        size_t at = (size_t)__builtin_ctz(found);
        return at < n ? p + at : nullptr;
    }
    if (n <= 32)
        return nullptr;
    // Past 32, the next 32 are read only when they lie within the n.
    if (n >= 64 && (found = lineFeeds32(p + 32)) != 0)
        return p + 32 + __builtin_ctz(found);
    if (n <= 64)
        return (const char*)memchr(p + 32, '\n', n - 32);
    return (const char*)memchr(p + 64, '\n', n - 64);
#else
    return (const char*)memchr(p, '\n', n);
#endif
}

// The character classes of the token at p, one bit per character: a token is the characters
// before the first blank, tab or \n among the 32 at p.
struct TokenClasses {
    bool ended; // a blank, tab or \n ends the token within the 32
    uint32_t length, digits, slashes, signs;

    explicit TokenClasses(const char* p) {
        uint32_t ends, digitBits, slashBits, signBits;
#if VAK_TEXT_SSE2
        Chars32 chars(p);
        ends = chars.is(' ') | chars.is('\t') | chars.is('\n');
        digitBits = chars.within('0', '9');
        slashBits = chars.is('/');
        signBits = chars.is('-') | chars.is('+');
#else
        ends = digitBits = slashBits = signBits = 0;
        for (uint32_t i = 0; i < 32; i++) {
            char c = p[i];
            ends |= (uint32_t)(c == ' ' || c == '\t' || c == '\n') << i;
            digitBits |= (uint32_t)isDigit((unsigned char)c) << i;
            slashBits |= (uint32_t)(c == '/') << i;
            signBits |= (uint32_t)(c == '-' || c == '+') << i;
        }
#endif
        ended = ends != 0;
        length = ended ? (uint32_t)__builtin_ctz(ends) : 32;
        uint32_t token = ended ? (1u << length) - 1 : ~0u;
        digits = digitBits & token;
        slashes = slashBits & token;
        signs = signBits & token;
    }
    // Whether the token holds only digits, slashes and signs.
    bool plain(bool withSigns) const {
        return ended && (digits | slashes | (withSigns ? signs : 0)) == (1u << length) - 1;
    }
};

// The token at p when it holds only digits and slashes, the common corner, found with fewer
// tests than TokenClasses makes: the characters from '/' to '9' are one range. length is that of
// the run of such characters among the 32 at p, ended tells whether a blank, tab or \n follows it
// there, and slashes has one bit per slash of the run.
struct PlainToken {
    bool ended;
    uint32_t length, slashes;

    explicit __attribute__((always_inline)) PlainToken(const char* p) {
        uint32_t inRange, slashBits;
#if VAK_TEXT_SSE2
        Chars32 chars(p);
        inRange = chars.within('/', '9');
        slashBits = chars.is('/');
#else
        inRange = slashBits = 0;
        for (uint32_t i = 0; i < 32; i++) {
            unsigned char c = (unsigned char)p[i];
            inRange |= (uint32_t)(c >= '/' && c <= '9') << i;
            slashBits |= (uint32_t)(c == '/') << i;
        }
#endif
        length = ~inRange ? (uint32_t)__builtin_ctz(~inRange) : 32;
        char after = length < 32 ? p[length] : '\0';
        ended = length < 32 && (after == ' ' || after == '\t' || after == '\n');
        slashes = length < 32 ? slashBits & ((1u << length) - 1) : slashBits;
    }
};

// The digit runs of the line at p when it ends within the 32 characters at p and holds before its
// \n, *length characters, a blank or tab first and then only blanks, tabs and digits: one bit per
// character, at each run's first digit in *starts and at its last in *ends. False, with nothing
// set, for any other text.
inline bool indexLine(const char* p, uint32_t* length, uint32_t* starts, uint32_t* ends) {
    uint32_t digits, blanks, lineFeeds;
#if VAK_TEXT_SSE2
    Chars32 chars(p);
    digits = chars.within('0', '9');
    blanks = chars.is(' ') | chars.is('\t');
    lineFeeds = chars.is('\n');
#else
    digits = blanks = lineFeeds = 0;
    for (uint32_t i = 0; i < 32; i++) {
        digits |= (uint32_t)isDigit((unsigned char)p[i]) << i;
        blanks |= (uint32_t)isBlank(p[i]) << i;
        lineFeeds |= (uint32_t)(p[i] == '\n') << i;
    }
#endif
    if (lineFeeds == 0 || (blanks & 1) == 0)
        return false;
    uint32_t n = (uint32_t)__builtin_ctz(lineFeeds), line = (1u << n) - 1;
    if (((digits | blanks) & line) != line)
        return false;
    digits &= line;
    *length = n;
    *starts = digits & ~(digits << 1);
    *ends = digits & ~(digits >> 1);
    return true;
}

// Whether bits holds exactly n set bits (baseline x86-64 has no popcount instruction).
inline bool hasBits(uint32_t bits, int n) {
    for (int i = 0; i < n; i++) {
        if (bits == 0)
            return false;
        bits &= bits - 1;
    }
    return bits == 0;
}

} // namespace text
} // namespace vak

#endif
