// The out-of-line part of the number text: the digit tables, the rarer and longer conversions,
// and the index digit table's making.
#include "numtext.h"
#include "common.h"

#include <charconv>
#include <limits.h>
#include <stdlib.h>

namespace vak {

const char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930"
                           "31323334353637383940414243444546474849505152535455565758596061"
                           "62636465666768697071727374757677787980818283848586878889909192"
                           "93949596979899";

extern constexpr DigitQuads kDigitQuads{};
extern constexpr DecimalHeads kDecimalHeads{};

namespace {

// The last two decimal digits of value, ending at end.
void putPair(char* end, uint64_t value) {
    const char* pair = kDigitPairs + 2 * (value % 100);
    end[-2] = pair[0];
    end[-1] = pair[1];
}

} // namespace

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

// An index as "%d" prints it. One above INT_MAX would print negative, and the reader counts a
// negative index back from the last element, so it would come back naming some real element. It
// names no element of any model that can be written, so it goes out as 0, the index that names
// nothing and that the reader keeps as 0. Kept out of line: the face lines call it only for the
// indices their table does not hold.
char* formatIndex(char* out, uint32_t index) {
    return formatUnsigned(out, index <= INT_MAX ? index : 0);
}

IndexDigits::IndexDigits(uint64_t count)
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

} // namespace vak
