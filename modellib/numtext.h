// Numbers as text, exactly as the C library's "%f" and "%d" print them in the C locale, into
// memory of the caller's: fprintf per number costs several times more than everything else the
// writer does, and formatting of our own depends neither on the process locale nor on the
// rounding mode (NearestRounding).
#ifndef VAK_NUMTEXT_H
#define VAK_NUMTEXT_H

#include <fenv.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace vak {

// The longest "%f" of a double: sign, 309 integer digits, point, six decimals.
constexpr size_t kRealMax = 1 + 309 + 1 + 6;
// The longest decimal of a 64-bit integer.
constexpr size_t kIntegerMax = 20;

extern const char kDigitPairs[];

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
extern const DigitQuads kDigitQuads;

// The decimal digits of value, two at a time, written from the back so that nothing is copied.
char* formatManyDigits(char* out, uint64_t value);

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
char* putMillionths(char* out, uint64_t millionths);

// value as "%f" prints it in the C locale: value times 10^6 rounded to the nearest integer, ties
// to even, from the exact binary value, then six decimals. A finite double is m * 2^e, so that
// product is m * 15625 * 2^(e + 6), exact in 128 bits; below 2^43 the rounded result fits 64
// bits. Larger values, nan and inf go to std::to_chars, which rounds the same way and spells nan,
// -nan, inf and -inf as glibc's printf does. Neither depends on the process locale.
char* formatFixed(char* out, double value);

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
extern const DecimalHeads kDecimalHeads;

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
char* formatIndex(char* out, uint32_t index);

// The "%d" text of the indices 0 to count - 1, eight bytes each: the digits, at most seven, and
// their number in the last byte. A face line copies an index's eight bytes and moves on by its
// length, where formatting it would take a division for every two digits. Made ten at a time:
// the digits of a tenth of the index, then its last digit; indices beyond the table are
// formatted as they come.
class IndexDigits {
  public:
    explicit IndexDigits(uint64_t count);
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

} // namespace vak

#endif
