// Number text against the C library's printf: "%f" of doubles and of floats, "%d" of indices and
// the digits of unsigned integers, swept over every place where the formatting changes paths,
// gains a digit or rounds a tie.
#include "numtext.h"

#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::string printed(const char* format, double value) {
    char text[400];
    snprintf(text, sizeof text, format, value);
    return text;
}

// What formatter writes for value, with room for any text it may write past its end.
template <typename Value, typename Formatter>
std::string formatted(Formatter formatter, Value value) {
    char text[vak::kRealMax + 64];
    return std::string(text, formatter(text, value));
}

// The doubles on either side of value, steps each way, value included.
template <typename Real> void around(std::vector<Real>& values, Real value, int steps) {
    values.push_back(value);
    Real down = value, up = value;
    for (int step = 0; step < steps; step++) {
        values.push_back(down = nextafter(down, (Real)-INFINITY));
        values.push_back(up = nextafter(up, (Real)INFINITY));
    }
}

// The values where "%f" is hardest to get right, for doubles or floats: exact ties (odd multiples
// of 1/128 above every power of two the type still holds them at), the neighbours of every power
// of ten, values from 5e-7 to 1e-6 where the last decimal goes from 0 to 1, the neighbours of
// the millionths' ties, and the special values.
template <typename Real> std::vector<Real> hardValues(int mantissaBits) {
    std::vector<Real> values = {0,         -(Real)0,  (Real)INFINITY, -(Real)INFINITY,
                                (Real)NAN, -(Real)NAN};
    for (int k = 0; k + 7 <= mantissaBits; k++)
        for (int i = 0; i < 64; i++)
            for (Real sign : {1, -1})
                values.push_back(sign * ((Real)ldexp(1.0, k) + (Real)(2 * i + 1) / 128));
    for (int k = -45; k <= 38; k++)
        for (Real sign : {1, -1})
            around(values, sign * (Real)pow(10.0, k), 64);
    for (int k = 0; k <= 2000; k++)
        around(values, (Real)(5e-7 + k * 2.5e-10), 2);
    around(values, (Real)1e-6, 64);
    std::mt19937 random(3);
    for (int i = 0; i < 20000; i++)
        around(values,
               (Real)((std::uniform_int_distribution<int>(-3000000, 3000000)(random) + 0.5) / 1e6),
               3);
    return values;
}

TEST(FormatFixed, PrintsEveryDoubleAsPrintfDoes) {
    std::vector<double> values = hardValues<double>(52);
    // Either side of 2^43, where the exact path hands over to std::to_chars, and the extremes.
    for (double edge : {0x1p43, 0x1p43 - 0.5, 0x1p44, DBL_MAX, DBL_MIN, 4.9e-324, 0x1p64})
        around(values, edge, 64);
    std::mt19937_64 random(5);
    for (int i = 0; i < 100000; i++) {
        uint64_t bits = random();
        double value;
        memcpy(&value, &bits, sizeof value);
        values.push_back(value);
    }
    for (double value : values)
        ASSERT_EQ(formatted(vak::formatFixed, value), printed("%f", value)) << value;
}

TEST(FormatFloat, PrintsEveryFloatAsPrintfDoes) {
    std::vector<float> values = hardValues<float>(23);
    // Either side of 2^25, where the float path hands over, and of 2^32 millionths.
    for (float edge : {0x1p25f, 0x1p24f, 4294.967296f, 10.0f, FLT_MAX, FLT_MIN, FLT_TRUE_MIN})
        around(values, edge, 64);
    // Every float of one exponent in seven, a stride that reaches every last bit.
    for (float value = 1.0f; value < 2.0f;
         value = nextafterf(nextafterf(value, 2.0f) * (1 + 6e-7f), 2.0f))
        values.push_back(value);
    for (float value : values)
        ASSERT_EQ(formatted(vak::formatFloat, value), printed("%f", value)) << value;
}

// Unsigned digits and indices at every power of ten and of two, where their length changes and
// the short path ends.
TEST(FormatUnsigned, PrintsEveryLengthAsPrintfDoes) {
    std::vector<uint64_t> values = {0, UINT64_MAX};
    for (uint64_t power = 1; power <= UINT64_MAX / 10; power *= 10)
        for (uint64_t value : {power - 1, power, power + 1, 10 * power - 1})
            values.push_back(value);
    for (int k = 0; k < 64; k++)
        for (int64_t offset : {-1, 0, 1})
            values.push_back(((uint64_t)1 << k) + (uint64_t)offset);
    for (uint64_t value = 0; value < 20000; value++)
        values.push_back(value);
    for (uint64_t value : values) {
        char text[32];
        snprintf(text, sizeof text, "%llu", (unsigned long long)value);
        ASSERT_EQ(formatted(vak::formatUnsigned, value), text);
        ASSERT_EQ(formatted(vak::formatManyDigits, value), text);
    }
}

// Indices through their table and past it, as "%d" prints them, and 0 above INT_MAX.
TEST(FormatIndex, TableAndFormatterPrintAsPrintfDoes) {
    const uint64_t count = 20011;
    vak::IndexDigits digits(count);
    vak::IndexDigits::Lookup lookup = digits.lookup();
    std::vector<uint32_t> indices;
    for (uint32_t index = 0; index < count + 10; index++)
        indices.push_back(index);
    for (uint32_t index : {9999999u, 10000000u, 2147483646u, 2147483647u, 2147483648u, UINT32_MAX})
        indices.push_back(index);
    for (uint32_t index : indices) {
        char text[32];
        snprintf(text, sizeof text, "%d", index <= INT32_MAX ? (int)index : 0);
        ASSERT_EQ(formatted(vak::formatIndex, index), text);
        ASSERT_EQ(formatted([&](char* out, uint32_t i) { return lookup.put(out, i); }, index),
                  text);
    }
}

} // namespace
