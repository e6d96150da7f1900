// The scanner against the C library it stands in for: the same bytes through both must give the
// same values, the same success, and leave the same input behind.
#include "scan_reference.h"

#include "scan.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using vaktest::Read;
using vaktest::Step;

// Read sizes that put block boundaries inside every token, and the real one.
const size_t kReadSizes[] = {1, 2, 3, 5, 17, vak::Scanner::kReadSize};

// Makes a script of the same read several times over. The literal character is 0, which suits the
// kinds passed here because only a Literal step looks at it; a script with literals has to spell
// out its steps, as the tests below do.
std::vector<Step> repeated(Read read, int times) {
    return std::vector<Step>((size_t)times, Step{read, 0});
}

// Runs one script over one text at each read size and compares both scanner traces with the C
// library's. A mismatch makes ASSERT_EQ return from this helper only, so the remaining read sizes
// are skipped but the calling test goes on with its next text.
void expectSameAsLibc(const std::string& text, const std::vector<Step>& steps) {
    for (size_t readSize : kReadSizes) {
        SCOPED_TRACE("read size " + std::to_string(readSize));
        vaktest::Traces traces = vaktest::traceBoth(text, steps, readSize);
        // Equal traces mean more than equal values: a failed read contributes its untouched or
        // partly written output, and the entries after the last step hold the unread input. A read
        // that gets the right value but consumes one character too many therefore still differs
        // here.
        ASSERT_EQ(traces.scanner, traces.libc);
        ASSERT_EQ(traces.memory, traces.libc);
    }
}

const char* const kNumbers[] = {
    // plain decimals
    "0",
    "-0",
    "+0",
    "1",
    "-1",
    "12",
    "007",
    "0.5",
    ".5",
    "-.5",
    "5.",
    "1.25",
    "3.14159265",
    "0.1",
    "0.2",
    "0.3",
    "123456.789",
    "16777216",
    "16777217",
    "16777219",
    "0.000001",
    "-123.456789",
    "9007199254740993",
    "9007199254740992.5",
    "1234567890123456789",
    "12345678901234567890",
    "0.00000000000000000000000001",
    // the layout of one digit, a point and six more, and its near misses
    "1.234567",
    "-9.999999",
    "+0.000001",
    "0.000000",
    "-0.000000",
    "1.2345678",
    "12.345678",
    "1.23456",
    "1.234567e3",
    "1.234567E-2",
    "1.234567x",
    "0.000000x1",
    "1.234567.5",
    "1,234567",
    "0.1234",
    "-0.1234",
    "9.9999",
    "0.12345",
    "0.123",
    "0.1234e5",
    "0.1234x",
    "0.1234.5",
    "10.1234",
    // exponents, complete and dangling
    "1e5",
    "1E5",
    "1e+5",
    "1e-5",
    "1.5e3x",
    "1e",
    "1e+",
    "1e-",
    "1ex",
    "1e+x",
    "1e5e3",
    "1.e3",
    "2.5E-3",
    "1e0000000000000000000000000000010",
    "1e-0",
    // what does not convert
    ".",
    "-.",
    "-",
    "+",
    "+-1",
    "- 1",
    ".e5",
    "e5",
    "x",
    "/",
    "-/",
    "--1",
    // hex
    "0x",
    "0X",
    "0x.",
    "0x.p1",
    "0xp1",
    "0x1p",
    "0x1.8p3",
    "0X1P-2",
    "0x1e3",
    "0x-1",
    "0xg",
    "00x1",
    "-0x",
    "-0xp",
    "0x.8",
    "0x1.",
    "0x1pp",
    "0x1p+",
    "0x1p-3x",
    "0xffffffffffffffffff",
    "0x1.000001p0",
    "0x1.0000010000000000000001p0",
    "0x1p-149",
    "0x1p-150",
    "0x1.8p-150",
    "0x1p128",
    "0x1.fffffep127",
    "0x1.ffffffp127",
    "0x0.000000000000000000000000001p0",
    // inf and nan, whole and broken
    "inf",
    "INF",
    "-inf",
    "+Inf",
    "infinity",
    "INFINITYx",
    "infinit",
    "infinix",
    "infi",
    "infx",
    "in",
    "i",
    "nan",
    "NaN",
    "-nan",
    "+nan",
    "nan(123)",
    "NaN(abc)x",
    "nax",
    "na",
    "n",
    "+n",
    "-i",
    // range: overflow, underflow, subnormals and the rounding boundaries around them
    "1e39",
    "-1e39",
    "3.4028234e38",
    "3.4028235e38",
    "3.40282356779733661637539395458142568e38",
    "3.4028236e38",
    "1e-39",
    "1e-45",
    "1e-46",
    "7e-46",
    "7.1e-46",
    "0.70064923216240862e-45",
    "0.7006492321624085354618e-45",
    "0.70064923216240853546186e-45",
    "1.1754942e-38",
    "1.17549435e-38",
    "1e99999999999999999999999",
    "-1e-99999999999999999999999",
    "0x1p99999999999999999999",
    "0.0000000000000000000000000000000000000000001e40",
    // halfway cases: ties to even, and just above and below a tie
    "16777217.0",
    "16777217.000000000000000000001",
    "16777216.999999999999999999999",
    "1.00000005960464477539062500",
    "1.00000005960464477539062501",
    "1.00000017881393432617187500",
    "0.100000001490116119384765625",
    "0.1000000014901161193847656250000000000000000000001",
    "33554435",
    "33554433",
    // integers past int and long
    "2147483647",
    "2147483648",
    "-2147483648",
    "-2147483649",
    "4294967295",
    "4294967296",
    "9223372036854775807",
    "9223372036854775808",
    "-9223372036854775808",
    "-9223372036854775809",
    "18446744073709551617",
    "99999999999999999999",
    "-99999999999999999999",
    "000000000000000000000000000000042",
};

// Puts each number into five surroundings and reads three times, so the reads after the first
// start wherever the first one stopped. With "\t%s/7\r\n" and the number 1, the first read gives
// 1, the next two fail at the slash, and "/7\n" is left for the rest of the trace.
TEST(Scanner, ReadsEveryNumberFormAsLibcDoes) {
    for (const char* number : kNumbers) {
        SCOPED_TRACE(number);
        // "%s%s" joins the number to itself without a gap, which changes what a dangling form
        // means: "1e" becomes "1e1e", where the first real read takes 1e1 and the next one meets
        // an "e". ".5" becomes ".5.5", two complete reals in a row.
        for (const char* around : {"%s", "  %s  \n", "\t%s/7\r\n", "%s%s", "%s 1"}) {
            char text[512];
            // The number is passed twice for the sake of "%s%s"; the formats with a single "%s"
            // ignore the surplus argument.
            snprintf(text, sizeof text, around, number, number);
            for (Read read : {Read::Real, Read::Integer})
                expectSameAsLibc(text, repeated(read, 3));
        }
    }
}

// Checks the scanner built directly on a block of characters against sscanf, including where the
// conversion stopped. Real and integer get a scanner of their own, since a read consumes its input
// and both have to start from the leading space.
TEST(Scanner, ReadsNumbersFromStringsAsSscanfDoes) {
    for (const char* number : kNumbers) {
        SCOPED_TRACE(number);
        std::string text = std::string(" ") + number + "\n";
        // Both sides start from the same value, so when nothing converts the comparisons below
        // also check that the scanner leaves its output untouched, as sscanf does.
        float ourReal = -7.0f, theirReal = -7.0f;
        int ourInteger = -7, theirInteger = -7;
        int theirRealEnd = -1, theirIntegerEnd = -1;
        // "%n" stores how many characters were consumed and is not counted in the return value, so
        // 1 still means that the number converted. If the conversion fails, "%n" is not reached
        // and the end stays -1, which is why the ends are used only behind the success flags.
        bool theirRealOk = sscanf(text.c_str(), "%f%n", &theirReal, &theirRealEnd) == 1;
        bool theirIntegerOk = sscanf(text.c_str(), "%d%n", &theirInteger, &theirIntegerEnd) == 1;

        vak::Scanner reals(text.data(), text.size());
        EXPECT_EQ(reals.real(&ourReal), theirRealOk);
        // Compares bits instead of values: == would accept 0 for "-0" and would reject a NaN that
        // matches exactly.
        EXPECT_EQ(memcmp(&ourReal, &theirReal, sizeof ourReal), 0) << ourReal << " " << theirReal;
        vak::Scanner integers(text.data(), text.size());
        EXPECT_EQ(integers.integer(&ourInteger), theirIntegerOk);
        EXPECT_EQ(ourInteger, theirInteger);
        // What follows a converted number is what sscanf stopped at.
        char rest[vak::kWordMax + 1] = "";
        // For "1.5e3x" the text is " 1.5e3x\n", sscanf stops at index 6, and the scanner's next
        // line must be "x\n". The newline added to the text means there is at least one character
        // left to read after any number.
        if (theirRealOk) {
            EXPECT_EQ(reals.line(rest) ? rest : "", text.substr((size_t)theirRealEnd));
        }
        if (theirIntegerOk) {
            EXPECT_EQ(integers.line(rest) ? rest : "", text.substr((size_t)theirIntegerEnd));
        }
    }
}

// Decimals of every length and exponent, and numbers right beside the midpoints between two
// floats, where a conversion that rounds twice goes wrong.
TEST(Scanner, RoundsDecimalsAsStrtofDoes) {
    // The fixed seed repeats the same sequence of random numbers on each run, so a failing round
    // can be reproduced.
    std::mt19937 random(99);
    // Powers of ten from -40 to 40 go beyond the normal float range at both ends: 1e-40 is
    // subnormal, and above about 38.5 the result is infinity, which prints as "inf" and is read
    // back as such.
    std::uniform_real_distribution<float> magnitude(-40.0f, 40.0f);
    for (int round = 0; round < 200000; ++round) {
        char text[64];
        if (round % 2) {
            float f = std::pow(10.0f, magnitude(random)) * (random() % 2 ? 1.0f : -1.0f);
            // Passing 2f as the direction moves to the neighbour away from zero for either sign. A
            // double has enough bits to hold the midpoint of two adjacent floats exactly, so the
            // sum is taken in double; in float it would round to one of the neighbours.
            double midpoint = ((double)f + (double)std::nextafter(f, 2.0f * f)) / 2.0;
            // Prints 6 to 19 significant digits. Cutting the midpoint's expansion short moves the
            // text slightly above or below the tie, so the correct result depends on digits far
            // down the number.
            snprintf(text, sizeof text, "%.*g", 6 + (int)(random() % 14), midpoint);
        } else {
            // One to 19 digits with the point before digit number point. With four digits, point 0
            // gives ".dddd" and point 1 gives "d.ddd"; point 4 is not reached by the loop, so the
            // number has no point at all.
            int digits = 1 + (int)(random() % 19), point = (int)(random() % (digits + 1));
            int length = 0;
            for (int i = 0; i < digits; ++i) {
                if (i == point)
                    text[length++] = '.';
                text[length++] = (char)('0' + random() % 10);
            }
            // About one number in three gets an exponent from -30 to 30. The longest text is 19
            // digits, a point and "e-30", 24 characters, well inside the buffer.
            if (random() % 3 == 0)
                length += snprintf(text + length, 16, "e%d", (int)(random() % 61) - 30);
            text[length] = '\0';
        }
        float ours = 0.0f, theirs = 0.0f;
        int end = -1;
        bool theirOk = sscanf(text, "%f%n", &theirs, &end) == 1;
        vak::Scanner scanner(text, strlen(text));
        ASSERT_EQ(scanner.real(&ours), theirOk) << text;
        ASSERT_EQ(memcmp(&ours, &theirs, sizeof ours), 0) << text << ": " << ours << " " << theirs;
        if (theirOk) {
            // sscanf's end index says whether it used the whole text; the scanner must have
            // reached the end in exactly those cases.
            ASSERT_EQ(scanner.atEnd(), text[end] == '\0') << text;
        }
    }
}

// The layouts of one digit, a point and four or six more, which most files write (and five, which
// they do not), each followed by each character that can end it or go on with it: the mantissas
// of a stride through all of them, both signs, each as strtof rounds it and leaving what sscanf
// leaves.
TEST(Scanner, ReadsFixedDecimalsAsSscanfDoes) {
    const char* const kAfter[] = {"", " ", "\n", "\t", "\r", "/", "5", "e1", "x", ".", " 1"};
    for (int fraction : {4, 5, 6}) {
        uint32_t scale = fraction == 4 ? 10000 : fraction == 5 ? 100000 : 1000000;
        for (uint32_t mantissa = 0; mantissa < 10 * scale; mantissa += 97 + fraction) {
            for (const char* after : kAfter) {
                char text[32];
                snprintf(text, sizeof text, "%s%u.%0*u%s", mantissa % 3 ? "-" : "",
                         mantissa / scale, fraction, mantissa % scale, after);
                float ours = 0.0f, theirs = 0.0f;
                int end = -1;
                ASSERT_EQ(sscanf(text, "%f%n", &theirs, &end), 1) << text;
                vak::Scanner scanner(text, strlen(text));
                ASSERT_TRUE(scanner.real(&ours)) << text;
                ASSERT_EQ(memcmp(&ours, &theirs, sizeof ours), 0) << text;
                char rest[vak::kWordMax + 1] = "";
                ASSERT_EQ(scanner.line(rest) ? rest : "", std::string(text + end)) << text;
            }
        }
    }
}

TEST(Scanner, ReadsStringsAsAStreamOfTheSameBytes) {
    const std::string longRun(300, '7');
    // The last text is a single real much longer than a word buffer: 300 sevens scaled by e-300
    // come to about 0.78, so neither the digits nor the exponent can be dropped without changing
    // the result.
    const std::string texts[] = {"",          "1/2/3",        "-1//-2",
                                 "7/",        "0x1p3/2",      "nan/1",
                                 "12 \r\n x", longRun + "/1", "1/" + longRun + ".5e-300"};
    // The shape of a face corner. On "1/2/3" the integer is 1, the first slash matches, the second
    // fails at the 2 and leaves it there, the real reads 2, and "/3" remains. On "-1//-2" both
    // slashes match and the real is -2.
    std::vector<Step> steps = {{Read::Integer, 0}, {Read::Literal, '/'}, {Read::Literal, '/'},
                               {Read::Real, 0},    {Read::Space, 0},     {Read::AtEnd, 0}};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        vak::Scanner scanner(text.data(), text.size());
        // The stream gets the text unchanged, carriage return included. In "12 \r\n x" it lies in
        // white space that the Real step skips, so it makes no difference to the trace.
        vaktest::TextStream stream(text);
        EXPECT_EQ(vaktest::runScanner(scanner, steps), vaktest::runLibc(stream.file, steps));
    }
}

TEST(Scanner, CutsLongWordsAndLinesInto127CharacterPieces) {
    std::string run(300, 'w');
    char buf[vak::kWordMax + 1];
    for (size_t readSize : kReadSizes) {
        SCOPED_TRACE(readSize);
        vaktest::TextStream stream(" " + run + "\n" + run);
        vak::Scanner scanner(stream.file, readSize);
        // The leading space is skipped and does not count towards a word; the 300 characters then
        // come as 127 + 127 + 46.
        for (size_t length : {127, 127, 46}) {
            ASSERT_TRUE(scanner.word(buf));
            EXPECT_EQ(strlen(buf), length);
        }
        // The words stopped before the line feed, so the first line piece is that line feed alone.
        // The second run has no line feed, so its last piece is 46 characters long and the
        // following read fails.
        for (size_t length : {1, 127, 127, 46}) {
            ASSERT_TRUE(scanner.line(buf));
            EXPECT_EQ(strlen(buf), length);
        }
        EXPECT_FALSE(scanner.line(buf));
    }
    expectSameAsLibc(" " + run + "\n" + run, repeated(Read::Word, 4));
    // The first line's last piece includes its line feed, giving 127, 127, 47 and then 127, 127,
    // 46: six reads use up the input exactly.
    expectSameAsLibc(run + "\n" + run, repeated(Read::Line, 6));
}

// What a reader discards goes whole, whatever its length: the tail of a long word and the rest
// of a long line never come back as further words.
TEST(Scanner, DropsTheRestOfLongWordsAndLinesWhole) {
    std::string run(300, 'w');
    std::string text = " " + run + " next " + run + "\r\nlast";
    char buf[vak::kWordMax + 1];
    for (size_t readSize : kReadSizes) {
        SCOPED_TRACE(readSize);
        vaktest::TextStream stream(text);
        vak::Scanner scanner(stream.file, readSize);
        ASSERT_TRUE(scanner.word(buf));
        EXPECT_EQ(strlen(buf), 127u);
        // Drops the remaining 173 characters of the run and stops before the space. Without it the
        // next word would be another piece of the run, not "next".
        scanner.dropWordRest();
        ASSERT_TRUE(scanner.word(buf));
        EXPECT_STREQ(buf, "next");
        scanner.dropLine();
        ASSERT_TRUE(scanner.line(buf));
        EXPECT_STREQ(buf, "last");
        // Nothing is left after "last", so this checks that dropping a line at the end of the
        // input returns and leaves the scanner at its end.
        scanner.dropLine();
        EXPECT_TRUE(scanner.atEnd());
    }
    expectSameAsLibc(text, {{Read::Word, 0},
                            {Read::DropWord, 0},
                            {Read::DropLine, 0},
                            {Read::DropLine, 0},
                            {Read::DropWord, 0}});
}

TEST(Scanner, DropsTheCarriageReturnOfALineEndOnly) {
    // A carriage return goes only when a line feed follows directly: "a\r\r\nb" keeps its first
    // one and reads as "a\r\nb". A lone one, as in "1\r2", stays in the text and separates the two
    // numbers as white space.
    const char* const texts[] = {"a\r\nb", "a\rb",       "a\r\r\nb", "a\r",  "\r\n\r\n",
                                 "\r\r",   "g name\r\n", "1\r\n2",   "1\r2", "\r\n1e\r\n+5"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        for (Read read : {Read::Word, Read::Line, Read::Real})
            expectSameAsLibc(text, repeated(read, 3));
    }
    vaktest::TextStream stream("g name\r\n");
    // Reading one byte at a time puts the carriage return and its line feed into different blocks,
    // so the scanner has to look past a block's end before it can decide whether to give the
    // character out.
    vak::Scanner scanner(stream.file, 1);
    char buf[vak::kWordMax + 1];
    ASSERT_TRUE(scanner.word(buf));
    ASSERT_TRUE(scanner.line(buf));
    EXPECT_STREQ(buf, " name\n");
}

// A line whose last character is a backslash goes on with the next, in every read and wherever
// a block ends; a backslash anywhere else, or before a line end that is not one, is a character.
TEST(Scanner, JoinsALineEndingInABackslashToTheNext) {
    struct Case {
        const char* text;
        const char* joined;
    };
    const Case cases[] = {
        {"f 1 2 \\\n3 4\n", "f 1 2 3 4\n"},
        {"f 1 2 \\\r\n3 4\n", "f 1 2 3 4\n"},
        {"a\\\n\\\nb", "ab"},
        {"a\\\\\nb", "a\\b"},
        {"a\\\\\n\nb", "a\\\nb"},
        {"a\\ \nb", "a\\ \nb"},
        {"a\\\rb", "a\\\rb"},
        {"a\\\r\r\nb", "a\\\r\nb"},
        {"a\\", "a\\"},
        {"\\\n", ""},
        {"1\\\n.5", "1.5"},
        {"\xEF\xBB\xBF\\\nv", "v"},
    };
    const Read reads[] = {Read::Word, Read::Line, Read::Real, Read::DropLine};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vaktest::asLibcSees(c.text), c.joined);
        for (Read read : reads)
            expectSameAsLibc(c.text, repeated(read, 3));
    }
}

TEST(Scanner, SkipsAByteOrderMarkAtTheStartOnly) {
    struct Case {
        const char* text;
        const char* first; // the first word
    };
    // A null first word means that no word is expected: the mark alone counts as empty input.
    // After a space the same three bytes are ordinary characters, and so is an incomplete mark,
    // whose bytes must come back even when a block ends inside it.
    const Case cases[] = {{"\xEF\xBB\xBFv 1", "v"},
                          {"\xEF\xBB\xBF", nullptr},
                          {" \xEF\xBB\xBFv", "\xEF\xBB\xBFv"},
                          {"\xEF\xBB", "\xEF\xBB"},
                          {"\xEF\xBBx", "\xEF\xBBx"}};
    for (const Case& c : cases) {
        for (size_t readSize : kReadSizes) {
            SCOPED_TRACE(c.text + std::string(" at read size ") + std::to_string(readSize));
            vaktest::TextStream stream(c.text);
            vak::Scanner scanner(stream.file, readSize);
            char buf[vak::kWordMax + 1];
            bool ok = scanner.word(buf);
            EXPECT_EQ(ok, c.first != nullptr);
            // EXPECT_EQ does not end the test, so a word found where none was expected gets this
            // far; the second condition keeps the null pointer out of the string comparison.
            if (ok && c.first) {
                EXPECT_STREQ(buf, c.first);
            }
        }
    }
}

// A scanner that skips ahead to where another stood reads on exactly as that one does: the
// position counts the characters as the scanner gives them, carriage returns of line ends and a
// byte order mark included in the count the same way for both, at every block boundary.
TEST(Scanner, SkipsAheadToWhereAnotherScannerStood) {
    // Covers what could upset the count: a leading mark, line ends with a carriage return, an
    // empty line, a lone carriage return, and a run of 300 that words cut into pieces, so that
    // some recorded positions lie inside it.
    const std::string text = "\xEF\xBB\xBFv 1 2 3\r\nf 1/2/3 4//5\r\n\r\ng  a b\rc\n" +
                             std::string(300, 'x') + "\r\nvt 0.5 1e3\r\n";
    for (size_t readSize : kReadSizes) {
        SCOPED_TRACE("read size " + std::to_string(readSize));
        vaktest::TextStream first(text), second(text);
        vak::Scanner reading(first.file, readSize);
        char buf[vak::kWordMax + 1], again[vak::kWordMax + 1];
        // Holds one entry more than words: positions[k] is where word k's read began and
        // positions[k + 1] where it ended, so the k + 1 below stays in range.
        std::vector<uint64_t> positions = {reading.position()};
        std::vector<std::string> words;
        while (reading.word(buf)) {
            positions.push_back(reading.position());
            words.push_back(buf);
        }
        for (size_t k = 0; k < words.size(); k++) {
            SCOPED_TRACE(k);
            // The previous scanner has already read from this stream. Each new one must begin at
            // the first byte, because the positions were counted from there.
            rewind(second.file);
            vak::Scanner skipping(second.file, readSize);
            skipping.skipAhead(positions[k]);
            EXPECT_EQ(skipping.position(), positions[k]);
            ASSERT_TRUE(skipping.word(again));
            EXPECT_EQ(again, words[k]);
            EXPECT_EQ(skipping.position(), positions[k + 1]);
        }
    }
}

TEST(Scanner, ReadsTextPastManyBlocksAsLibcDoes) {
    // Several real blocks of the vertex and face lines the readers spend their time on.
    std::string text;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-100.0f, 100.0f);
    char line[128];
    std::vector<Step> steps;
    while (text.size() < 3 * vak::Scanner::kReadSize) {
        // The vertex line ends in "\r\n" and the face line in "\n", so both line ends fall at
        // varying places in the blocks. The unsigned values go up to 4294967295, past the range of
        // int. A pair of lines takes fewer than 128 characters.
        snprintf(line, sizeof line, "v %f %.9g %.3e\r\nf %u/%u/%u 5//6 -7\n", coordinate(random),
                 coordinate(random), coordinate(random), (unsigned)random(), (unsigned)random(),
                 (unsigned)random() % 1000);
        text += line;
        for (Read read : {Read::Word, Read::Real, Read::Real, Read::Real, Read::Word, Read::Integer,
                          Read::Integer, Read::Integer, Read::Word, Read::Word})
            steps.push_back({read, 0});
    }
    vaktest::Traces traces = vaktest::traceBoth(text, steps);
    // Checked first so that the loop can index both traces, and compared entry by entry so that a
    // failure names its step instead of printing the whole of two very long traces.
    ASSERT_EQ(traces.scanner.size(), traces.libc.size());
    for (size_t i = 0; i < traces.scanner.size(); ++i)
        ASSERT_EQ(traces.scanner[i], traces.libc[i]) << "step " << i;
    // The stream trace already equals the C library's at this point, so equality with it covers
    // the memory block too.
    ASSERT_EQ(traces.memory, traces.scanner);
}

// Texts built from the pieces numbers and statements are made of, read by random scripts.
TEST(Scanner, ReadsRandomTextAsLibcDoes) {
    const std::vector<std::string> pieces = {"0",
                                             "1",
                                             "7",
                                             "9",
                                             "12345",
                                             "0000000000000000000000",
                                             "99999999999999999999",
                                             "-",
                                             "+",
                                             ".",
                                             "e",
                                             "E",
                                             "x",
                                             "X",
                                             "p",
                                             "P",
                                             "a",
                                             "f",
                                             "i",
                                             "n",
                                             "t",
                                             "y",
                                             "inf",
                                             "nan",
                                             "infinity",
                                             "0x",
                                             "/",
                                             "//",
                                             "(",
                                             ")",
                                             " ",
                                             " ",
                                             "\t",
                                             "\n",
                                             "\v",
                                             "\f",
                                             "\r",
                                             "\r\n",
                                             "\\",
                                             "\\\n",
                                             "\\\r\n",
                                             "-3.141593",
                                             "0.1234567",
                                             "0.12345678",
                                             "1234567.5",
                                             "12345678.25",
                                             "123456789012345.",
                                             "1e40",
                                             "1e-50",
                                             "0x1.8p3",
                                             "16777217",
                                             "3.4028236e38",
                                             "#",
                                             "\xEF\xBB\xBF",
                                             "\xff",
                                             std::string(130, '5'),
                                             std::string("\0", 1)};
    const Read reads[] = {Read::Word,  Read::Line,  Read::Integer,  Read::Real,     Read::Literal,
                          Read::Space, Read::AtEnd, Read::DropLine, Read::DropWord, Read::Reals};
    std::mt19937 random(2026);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (int n = (int)(random() % 24); n > 0; --n) {
            text += pieces[random() % pieces.size()];
        }
        std::vector<Step> steps;
        for (int n = 1 + (int)(random() % 10); n > 0; --n)
            steps.push_back({reads[random() % 10], "/ex"[random() % 3]});
        size_t readSize = kReadSizes[random() % (sizeof kReadSizes / sizeof kReadSizes[0])];
        vaktest::Traces traces = vaktest::traceBoth(text, steps, readSize);
        ASSERT_EQ(traces.scanner, traces.libc) << "round " << round << " text \"" << text << "\"";
        ASSERT_EQ(traces.memory, traces.libc) << "round " << round;
    }
}

} // namespace

namespace {

// Vertex lines, three numbers each, whose whole and fraction parts have from none to ten digits
// (the short path takes up to seven of each), read three at a time at every read size: each
// read gives what three fscanf "%f" give.
TEST(Scanner, ReadsVertexLinesAsLibcDoes) {
    std::mt19937 random(14);
    // A count of 0 gives an empty string, which is how numbers such as ".25" and "3." arise.
    auto digits = [&](int count) {
        std::string text;
        for (int i = 0; i < count; i++)
            text += (char)('0' + random() % 10);
        return text;
    };
    for (int round = 0; round < 200; ++round) {
        std::string text;
        std::vector<vaktest::Step> steps;
        for (int line = 0; line < 40; line++) {
            // Either part may be empty, so a field can be "-", "." or nothing at all. An empty
            // field is skipped as white space and the read goes on to the next number, on the
            // following line if need be, so a step does not have to match its own line.
            for (int k = 0; k < 3; k++) {
                text += random() % 4 == 0 ? "-" : "";
                text += digits((int)(random() % 11));
                if (random() % 5 != 0)
                    text += "." + digits((int)(random() % 11));
                text += k < 2 ? (random() % 8 == 0 ? "\t" : " ") : "\n";
            }
            steps.push_back({vaktest::Read::Reals, 0});
        }
        // Takes the read sizes in turn, so each of the six gets 33 or 34 of the 200 rounds.
        size_t readSize = kReadSizes[round % (sizeof kReadSizes / sizeof kReadSizes[0])];
        vaktest::Traces traces = vaktest::traceBoth(text, steps, readSize);
        ASSERT_EQ(traces.scanner, traces.libc) << "round " << round << " text \"" << text << "\"";
        ASSERT_EQ(traces.memory, traces.libc) << "round " << round;
    }
}

} // namespace

namespace {

// Texts of the bytes on either side of the digits and the separators, every control byte among
// them, and the letters numbers are spelled with, read by random scripts: a character class that
// takes one byte for another (a digit test one off, a blank test that takes \v or \0) shows here.
TEST(Scanner, ReadsTheBytesAroundDigitsAndSeparatorsAsLibcDoes) {
    std::vector<std::string> pieces;
    for (int c = 0; c <= 0x40; c++)
        pieces.push_back(std::string(1, (char)c)); // controls, blank, punctuation, digits, :;<=>?@
    for (char c : std::string("AEFINPXaefinpx_`{|}~\x7f\x80\xa0\xff"))
        pieces.push_back(std::string(1, c));
    for (const char* number : {"1", "25", "0.5", "-3.25", "+.5", "1e5", "2E-3", "7.", "1e+",
                               "0x1p3", "inf", "nan", "123456789", "-0"})
        pieces.push_back(number);
    const Read reads[] = {Read::Word,  Read::Line,  Read::Integer,  Read::Real,     Read::Literal,
                          Read::Space, Read::AtEnd, Read::DropLine, Read::DropWord, Read::Reals};
    const char literals[] = "/.:;-+e";
    std::mt19937 random(31);
    for (int round = 0; round < 30000; ++round) {
        std::string text;
        for (int n = 1 + (int)(random() % 16); n > 0; --n)
            text += pieces[random() % pieces.size()];
        std::vector<Step> steps;
        for (int n = 1 + (int)(random() % 8); n > 0; --n)
            steps.push_back({reads[random() % 10], literals[random() % (sizeof literals - 1)]});
        size_t readSize = kReadSizes[random() % (sizeof kReadSizes / sizeof kReadSizes[0])];
        vaktest::Traces traces = vaktest::traceBoth(text, steps, readSize);
        ASSERT_EQ(traces.scanner, traces.libc) << "round " << round << " text \"" << text << "\"";
        ASSERT_EQ(traces.memory, traces.libc) << "round " << round;
    }
}

// Long reals and long runs of blanks that end on a block boundary, a byte before it or a byte
// after it, at every read size up to 70 and around the sizes the fast paths measure: the
// scanner's look-ahead must never take a block's end for the end of the token.
TEST(Scanner, ReadsTokensEndingAtEveryBlockBoundaryAsLibcDoes) {
    const std::string kReals[] = {"1234567.8901234", "-0.000000000000000000000001234567890123",
                                  "98765432109876543210987654321e-20", "3.25e+07", "0.5"};
    const std::string kBlanks[] = {std::string(40, ' '), std::string(33, '\t'), " \v\f\r \t\n  "};
    std::vector<size_t> sizes;
    for (size_t size = 1; size <= 70; size++)
        sizes.push_back(size);
    for (size_t size : {127, 128, 129, 4095, 4096, 4097})
        sizes.push_back(size);
    const std::vector<Step> steps = {{Read::Real, 0},  {Read::Real, 0}, {Read::Word, 0},
                                     {Read::Reals, 0}, {Read::Word, 0}, {Read::AtEnd, 0}};
    for (size_t readSize : sizes) {
        SCOPED_TRACE("read size " + std::to_string(readSize));
        for (const std::string& real : kReals)
            for (const std::string& blanks : kBlanks) {
                // The first real's end moves across the first boundary past its length.
                size_t first = (real.size() / readSize + 1) * readSize;
                for (size_t end = std::max(first - 2, real.size()); end <= first + 1; end++) {
                    std::string lead(end - real.size(), ' ');
                    std::string text = lead + real + blanks + real + "\n" + blanks + "x " + real +
                                       blanks + real + " " + real + "\n" + blanks;
                    vaktest::Traces traces = vaktest::traceBoth(text, steps, readSize);
                    ASSERT_EQ(traces.scanner, traces.libc) << "text \"" << text << "\"";
                    ASSERT_EQ(traces.memory, traces.libc) << "text \"" << text << "\"";
                }
            }
    }
}

// Words about as long as a read takes whole, and longer, starting at every place before a block
// boundary: a word that goes on in the next block is read or dropped whole, never cut where the
// block ends.
TEST(Scanner, ReadsLongWordsAcrossEveryBlockBoundaryAsLibcDoes) {
    const std::vector<Step> steps = {
        {Read::Word, 0}, {Read::DropWord, 0}, {Read::Word, 0}, {Read::Word, 0}, {Read::Line, 0}};
    for (size_t readSize : {1, 2, 3, 5, 17, 64, 100, 126, 127, 128, 129, 255, 256}) {
        SCOPED_TRACE("read size " + std::to_string(readSize));
        for (size_t length : {125, 126, 127, 128, 129, 254, 255})
            for (size_t lead = 0; lead < std::min<size_t>(2 * readSize + 2, 300); lead++) {
                std::string text = std::string(lead, ' ') + std::string(length, 'w') + " " +
                                   std::string(length, 'v') + "x\nnext\n";
                vaktest::Traces traces = vaktest::traceBoth(text, steps, readSize);
                ASSERT_EQ(traces.scanner, traces.libc) << "length " << length << " lead " << lead;
                ASSERT_EQ(traces.memory, traces.libc) << "length " << length << " lead " << lead;
            }
    }
}

// Vertex lines whose numbers stand behind long runs of blanks, so that a line's three numbers do
// not all lie within what a read has buffered: wherever a block ends, inside a number or just
// after it, the numbers read as three "%f" read them.
TEST(Scanner, ReadsVertexNumbersAcrossEveryBlockBoundaryAsLibcDoes) {
    std::vector<Step> steps;
    for (int n = 0; n < 2; n++) {
        steps.push_back({Read::Word, 0});
        steps.push_back({Read::Reals, 0});
    }
    steps.push_back({Read::AtEnd, 0});
    for (size_t readSize : {1, 2, 3, 5, 8, 13, 31, 64, 100, 127, 128, 129, 200}) {
        SCOPED_TRACE("read size " + std::to_string(readSize));
        for (size_t gap = 0; gap < 160; gap++) {
            std::string text = "v" + std::string(50, ' ') + "-0.5" + std::string(gap, ' ') +
                               "123456.789" + std::string(gap % 7, '\t') + " 1e-3\nv 98765.4321 7" +
                               std::string(gap, ' ') + "0.25\n";
            vaktest::Traces traces = vaktest::traceBoth(text, steps, readSize);
            ASSERT_EQ(traces.scanner, traces.libc) << "gap " << gap;
            ASSERT_EQ(traces.memory, traces.libc) << "gap " << gap;
        }
    }
}

} // namespace
