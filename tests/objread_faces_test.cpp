// Faces read by vakReadOBJ against a reader built on the C library: random and adversarial face
// text (signs, missing numbers, "//", trailing garbage, faces continued on the next line, CRLF,
// long lines, files that span several read blocks) must give the same triangles. The counting
// pass takes whole lines of well-formed corners in one scan, through the scanner's look at the
// line ahead; these tests keep both exact.
#include "scan.h"
#include "scan_reference.h"
#include "support.h"
#include "vak.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kElements = 40; // of each kind, all before the first face

using Triangle9 = std::array<uint32_t, 9>; // v0 v1 v2 t0 t1 t2 n0 n1 n2

// An index as the reader stores it, with every element read before the faces.
uint32_t resolve(int index) {
    int position = index < 0 ? kElements + 1 + index : index;
    return position >= 1 && position <= kElements ? (uint32_t)position : 0;
}

// The faces of an OBJ file read with fscanf and sscanf, step by step: the first corner's word
// decides the form, later corners are read with the form's format until one converts nothing.
// Every other statement drops its line. The text is as the scanner gives it (scan_reference.h).
std::vector<Triangle9> referenceFaces(std::string text) {
    text = vaktest::asLibcSees(text);
    FILE* file = vaktest::textStream(text);
    std::vector<Triangle9> result;
    char word[128], line[128];
    while (fscanf(file, "%127s", word) == 1) {
        if (word[0] != 'f') {
            // Dropped whole, however long: joined lines make long ones.
            while (fgets(line, sizeof line, file) && !strchr(line, '\n')) {
            }
            continue;
        }
        if (fscanf(file, "%127s", word) != 1)
            word[0] = '\0';
        int c[3] = {0, 0, 0};
        const char* format;
        bool textured = false, normal = false;
        if (strstr(word, "//")) {
            format = "%d//%d";
            normal = true;
            sscanf(word, format, &c[0], &c[2]);
        } else if (sscanf(word, "%d/%d/%d", &c[0], &c[1], &c[2]) == 3) {
            format = "%d/%d/%d";
            textured = normal = true;
        } else if (sscanf(word, "%d/%d", &c[0], &c[1]) == 2) {
            format = "%d/%d";
            textured = true;
        } else {
            format = "%d";
            sscanf(word, format, &c[0]);
        }
        auto next = [&](int* corner) {
            int got = normal && !textured
                          ? fscanf(file, format, &corner[0], &corner[2])
                          : fscanf(file, format, &corner[0], &corner[1], &corner[2]);
            return got > 0;
        };
        int fan[3][3];
        auto emit = [&] {
            Triangle9 t = {};
            for (int k = 0; k < 3; k++) {
                t[k] = resolve(fan[k][0]);
                t[3 + k] = textured ? resolve(fan[k][1]) : 0;
                t[6 + k] = normal ? resolve(fan[k][2]) : 0;
            }
            result.push_back(t);
        };
        memcpy(fan[0], c, sizeof c);
        next(c);
        memcpy(fan[1], c, sizeof c);
        next(c);
        memcpy(fan[2], c, sizeof c);
        emit();
        while (next(c)) {
            memcpy(fan[1], fan[2], sizeof fan[1]);
            memcpy(fan[2], c, sizeof c);
            emit();
        }
    }
    fclose(file);
    return result;
}

std::vector<Triangle9> readFaces(const Model* model) {
    std::vector<Triangle9> result;
    for (uint32_t i = 0; i < model->numtriangles; i++) {
        const Triangle& t = model->triangles[i];
        result.push_back({t.vindex[0], t.vindex[1], t.vindex[2], t.tindex[0], t.tindex[1],
                          t.tindex[2], t.nindex[0], t.nindex[1], t.nindex[2]});
    }
    return result;
}

// Random face text, mostly well formed so that whole lines take the fast path, with every kind
// of irregularity mixed in.
class FaceText {
  public:
    explicit FaceText(unsigned seed) : random(seed) {}

    std::string file(int faces) {
        std::string text;
        for (int i = 0; i < kElements; i++)
            text += lead() + "v" + gap() + "1 2 3\n" + lead() + "vt" + gap() + "0.5 0.5\n" +
                    lead() + "vn" + gap() + "0 0 1\n";
        for (int i = 0; i < faces; i++)
            text += statement();
        return text;
    }

  private:
    int pick(int n) {
        return (int)(random() % (unsigned)n);
    }
    std::string number() {
        static const char* const odd[] = {
            "-",        "+",         "",    "0",   "+7",
            "-0",       "00012",     "--1", "+-2", "12345678901234567890",
            "99999999", "2147483648"};
        if (pick(8) == 0)
            return odd[pick(12)];
        std::string value = std::to_string(1 + pick(kElements + 5));
        if (pick(8) == 0)
            value = boundaryNumber(value);
        return (pick(4) == 0 ? "-" : "") + value;
    }
    // A number of a digit count where a fast path changes: zero-padded to 8, 9, 10 or 19
    // digits, or made larger than 32 bits by a multiple of 2^32, which "%d" drops again.
    std::string boundaryNumber(const std::string& value) {
        static const size_t kDigits[] = {8, 9, 10, 19};
        if (pick(3) == 0)
            return std::to_string(std::stoull(value) + 4294967296ull * (1 + pick(3)));
        size_t digits = kDigits[pick(4)];
        return std::string(digits - value.size(), '0') + value;
    }
    std::string corner(int form) {
        static const char* const separators[] = {"/", "//", "/ ", " /", "///", "", "/\n"};
        std::string text = number();
        int numbers = form == 0 ? 1 : form == 3 ? 3 : 2;
        for (int k = 1; k < numbers; k++) {
            const char* separator = form == 2 ? "//" : "/";
            if (pick(30) == 0)
                separator = separators[pick(7)];
            text += separator + number();
        }
        return text;
    }
    // What may come before a statement's keyword and between it and its first argument: the
    // common line start and blank are read from the keyword's first characters, the others as
    // words.
    std::string lead() {
        static const char* const leads[] = {" ", "\t", "\n", " \n\t"};
        return pick(8) == 0 ? leads[pick(4)] : "";
    }
    std::string gap() {
        static const char* const gaps[] = {"\t", "  ", "\v", "\t ", "\f"};
        return pick(8) == 0 ? gaps[pick(5)] : " ";
    }
    std::string blank() {
        static const char* const blanks[] = {" ",    "  ",   "\t", " \t ",   "\n",
                                             "\r\n", "\n\n", "\v", " \\\n ", "\\\r\n "};
        return pick(20) == 0 ? blanks[pick(10)] : " ";
    }
    std::string lineEnd() {
        static const char* const ends[] = {"\r\n", " \n", "\n\n", "\t\n", "\n ", "\\\n", " \\\r\n"};
        return pick(10) == 0 ? ends[pick(7)] : "\n";
    }
    std::string statement() {
        static const char* const others[] = {"# note\n",      "s off\n", "o thing\n",
                                             "-5 dangling\n", "+x\n",    "17/3/2 continued\n",
                                             "x/1\n",         " \t\n",   "#\r\n"};
        if (pick(6) == 0)
            return others[pick(9)];
        int form = pick(4);
        int corners = pick(40) == 0 ? 60 + pick(800) : 1 + pick(6);
        // Tokens that are nearly corners: signs inside numbers, slashes out of place.
        static const char* const nearly[] = {
            "1-2/3/4", "1/2-3/4", "1/2/3-4", "1+2/3",   "-1/-2/-3", "+1/+2/+3", "1/2/3/",
            "/1/2/3",  "1//2/3",  "1/2//3",  "1/2/3/4", "1/-/3",    "1/2/+",    "-",
            "+",       "1/2",     "1",       "1-/2/3",  "1/2/3\v",  "-+1/2/3",  "1/2/3x4"};
        std::string text = lead() + "f" + gap() + corner(form);
        for (int i = 1; i < corners; i++)
            text += blank() + (pick(40) == 0 ? std::string(nearly[pick(21)]) : corner(form));
        if (pick(15) == 0)
            text += pick(2) ? "x" : " trash";
        return text + lineEnd();
    }

    std::mt19937 random;
};

class ObjReadFaces : public vaktest::TempDir {};

// Read sizes that put the block boundaries of a whole read anywhere in a face line, and the
// reader's own.
const size_t kReadSizes[] = {1, 2, 3, 7, 17, 64, 4093, 0};

// Reads path with every refill asking for readSize bytes, the default for 0.
Model* readInBlocks(const std::string& path, size_t readSize) {
    vakSetScannerReadSize(readSize);
    vaktest::Capture out(1);
    Model* model = vaktest::readOBJ(path);
    out.take();
    vakSetScannerReadSize(0);
    return model;
}

// Expects the file at path to give at every read size the faces glibc reads from its text.
void expectFacesAtEveryReadSize(const std::string& path, const std::string& text) {
    std::vector<Triangle9> expected = referenceFaces(text);
    for (size_t readSize : kReadSizes) {
        SCOPED_TRACE(testing::Message() << "read size " << readSize);
        Model* model = readInBlocks(path, readSize);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(readFaces(model), expected);
        vakFreeModel(model);
    }
}

TEST_F(ObjReadFaces, MatchReadingWithTheCLibrary) {
    for (unsigned seed = 1; seed <= 60; seed++) {
        // Some files are large enough to span more than one read block.
        std::string text = FaceText(seed).file(seed % 20 == 0 ? 40000 : 200);
        std::string path = write("faces.obj", text);
        size_t readSize = seed % 20 == 0 ? 0 : kReadSizes[seed % 8];
        SCOPED_TRACE(testing::Message() << "read size " << readSize);
        Model* model = readInBlocks(path, readSize);
        ASSERT_NE(model, nullptr);
        // Every element statement counts, however its keyword is set off.
        EXPECT_EQ(model->numvertices, (uint32_t)kElements) << "seed " << seed;
        EXPECT_EQ(model->numtexcoords, (uint32_t)kElements) << "seed " << seed;
        EXPECT_EQ(model->numnormals, (uint32_t)kElements) << "seed " << seed;
        std::vector<Triangle9> expected = referenceFaces(text);
        ASSERT_EQ(model->numtriangles, expected.size()) << "seed " << seed;
        ASSERT_EQ(model->groups->numtriangles, expected.size()) << "seed " << seed;
        EXPECT_EQ(readFaces(model), expected) << "seed " << seed;
        vakFreeModel(model);
        // The counting pass on its own, which takes whole lines, sizes exactly that many.
        Model* counted = (Model*)calloc(1, sizeof(Model));
        FILE* file = fopen(path.c_str(), "r");
        vakFirstPass(counted, file);
        fclose(file);
        EXPECT_EQ(counted->numtriangles, expected.size()) << "seed " << seed;
        // It leaves each group's count as its list's capacity, for a filling pass of its own.
        EXPECT_EQ(counted->groups->numtriangles, expected.size()) << "seed " << seed;
        vakFreeModel(counted);
    }
}

// Faces of every form whose numbers have the digit counts where a fast path hands over to the
// exact one (8, 9, 10, 19 and 20 digits, zero-padded or not, and past 32 bits), in lines of
// one, three and four corners, at every read size: each gives the triangles glibc reads. The
// padded ones name the elements 1, 2 and 3, so a fast path that misread nine digits would
// show as other indices.
TEST_F(ObjReadFaces, ReadNumbersAtEveryDigitCountBoundary) {
    const char* const corners[] = {"%s", "%s/%s", "%s//%s", "%s/%s/%s"};
    const int kDigits[] = {1, 7, 8, 9, 10, 18, 19, 20};
    std::string text;
    for (int i = 0; i < kElements; i++)
        text += "v 1 2 3\nvt 0.5 0.5\nvn 0 0 1\n";
    std::vector<std::string> faces;
    for (const char* corner : corners) {
        for (int digits : kDigits) {
            for (const char* beyond : {"", "4294967296", "-4294967295"}) {
                std::string face = "f";
                for (int k = 1; k <= 4; k++) {
                    std::string number =
                        *beyond ? std::to_string(std::stoll(beyond) + k) : std::to_string(k);
                    if (!*beyond && (int)number.size() < digits)
                        number = std::string(digits - number.size(), '0') + number;
                    char buf[256];
                    snprintf(buf, sizeof buf, corner, number.c_str(), number.c_str(),
                             number.c_str());
                    face += std::string(" ") + buf;
                    if (k == 1 || k >= 3)
                        faces.push_back(face + "\n");
                }
            }
        }
    }
    for (const std::string& face : faces)
        text += face;
    std::string path = write("digits.obj", text);
    std::vector<Triangle9> expected = referenceFaces(text);
    // The zero-padded nine-digit "v/t/n" triangle reads as the elements 1, 2 and 3.
    ASSERT_NE(std::find(expected.begin(), expected.end(), Triangle9{1, 2, 3, 1, 2, 3, 1, 2, 3}),
              expected.end());
    expectFacesAtEveryReadSize(path, text);
    // One face alone per line, so each is the first corner's fast path as well as the line's.
    for (const std::string& face : faces) {
        std::string single = text.substr(0, text.find("f ")) + face;
        Model* model = readInBlocks(write("one.obj", single), 0);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(readFaces(model), referenceFaces(single)) << face;
        vakFreeModel(model);
    }
}

// Faces of lone indices whose line, or its rest after the first corner, is, or nearly is, what
// is taken in one step (blanks and numbers of up to eight digits within 32 characters of the line
// end): each gives what glibc reads, at every read size, next to lines that continue on the next
// one or end otherwise.
TEST_F(ObjReadFaces, ReadIndexLinesWhereTheWholeLineStepHandsOver) {
    // Rests of 31, 32 and 33 characters before the \n, the last two of sixteen corners.
    auto rest = [](size_t length) {
        std::string text;
        while (text.size() + 2 <= length)
            text += " " + std::to_string(1 + text.size() % 9);
        return text + std::string(length - text.size(), ' ');
    };
    const std::string rests[] = {rest(31),       rest(32),         rest(33),  " 2 3",
                                 "\t2\t3",       " 2 3 \t",        "  2   3", " 2 00000003",
                                 " 2 000000003", " 2 12345678901", " 2 -3",   " 2 +3",
                                 " 2 3x",        " 2 3\r",         " 2\v3",   " 2 3\n4 5",
                                 " 2 3\n 4",     " 2 3\n-4",       " 2 3\n\n"};
    // Whole lines, taken with their first corner or not: none on the line (the first is the
    // next line's first word, a number or not), a first of eight and of nine digits, a tab
    // before it, a first that decides another form.
    const char* const lines[] = {"f\n2 3 4\n",  "f  \n2 3\n",       "f \n\nf 5 6 7\n",
                                 "f\t2 3 4\n",  "f 12345678 2 3\n", "f 123456789 2 3\n",
                                 "f 2/3 4 5\n", "f  \ng x\n",       "f 2 3 4"};
    std::string text;
    for (int i = 0; i < kElements; i++)
        text += "v 1 2 3\nvt 0.5 0.5\nvn 0 0 1\n";
    for (const std::string& each : rests)
        text += "f 1" + each + "\n";
    for (const char* line : lines)
        text += line;
    expectFacesAtEveryReadSize(write("indices.obj", text), text);
}

// The line ahead, at every block boundary and for lines longer than the margin the scanner
// keeps: where it is given, it is the rest of the line, followed by the character a read would
// see next (a NUL at the end); elsewhere a rest-of-line read goes on as usual.
TEST(ScannerLineAhead, GivesTheRestOfTheLineAndTheCharacterAfter) {
    std::mt19937 random(7);
    const char pieces[] = "ab \r";
    for (int round = 0; round < 300; round++) {
        // Lines from a few characters to a few hundred.
        unsigned lineLength = 1 + random() % 400;
        std::string text;
        for (int i = 0, n = (int)(random() % 1200); i < n; i++)
            text += random() % lineLength == 0 ? '\n' : pieces[random() % (sizeof pieces - 1)];
        std::string lines = vaktest::asLibcSees(text);
        // The last size ends the first block right after the first line feed.
        for (size_t readSize :
             {(size_t)1, (size_t)2, (size_t)7, (size_t)64, (size_t)200, text.find('\n') + 1}) {
            for (size_t limit : {vak::kWordMax, (size_t)4096}) {
                SCOPED_TRACE(testing::Message() << "round " << round << " read size " << readSize
                                                << " limit " << limit);
                vaktest::TextStream stream(text);
                vak::Scanner scanner(stream.file, readSize);
                size_t position = 0;
                for (;;) {
                    std::string rest = lines.substr(position);
                    size_t lineFeed = rest.find('\n');
                    const char *begin, *end;
                    char buf[vak::kWordMax + 1];
                    if (scanner.lineAhead(limit, &begin, &end)) {
                        ASSERT_TRUE(lineFeed != std::string::npos && lineFeed < limit);
                        ASSERT_EQ(std::string(begin, end), rest.substr(0, lineFeed + 1));
                        ASSERT_EQ(*end, lineFeed + 1 < rest.size() ? rest[lineFeed + 1] : '\0');
                        scanner.skipTo(end);
                        position += lineFeed + 1;
                    } else if (scanner.line(buf)) {
                        std::string piece = rest.substr(0, vak::kWordMax);
                        piece = piece.substr(0, piece.find('\n') == std::string::npos
                                                    ? piece.size()
                                                    : piece.find('\n') + 1);
                        ASSERT_EQ(std::string(buf), piece);
                        position += piece.size();
                    } else {
                        break;
                    }
                }
                EXPECT_EQ(position, lines.size());
            }
        }
    }
}

// The word ahead, at every block boundary and for words near the 127-character limit: where it
// is given, it is the word a word read would return, followed by the white space (or the NUL
// at the end) that read would stop at; elsewhere a word read goes on as usual.
TEST(ScannerWordAhead, GivesTheNextWordAsAWordReadReadsIt) {
    std::mt19937 random(11);
    const char pieces[] = "ab \n\r\t";
    for (int round = 0; round < 300; round++) {
        unsigned wordLength = 1 + random() % 300;
        std::string text;
        for (int i = 0, n = (int)(random() % 1200); i < n; i++)
            text += random() % wordLength == 0 ? pieces[2 + random() % 4] : pieces[random() % 2];
        for (size_t readSize : {(size_t)1, (size_t)3, (size_t)64, (size_t)200}) {
            SCOPED_TRACE(testing::Message() << "round " << round << " read size " << readSize);
            vaktest::TextStream ahead(text), reference(text);
            vak::Scanner scanner(ahead.file, readSize), words(reference.file, readSize);
            char buf[vak::kWordMax + 1], expected[vak::kWordMax + 1];
            for (;;) {
                bool more = words.word(expected);
                const char *begin, *end;
                if (scanner.wordAhead(&begin, &end)) {
                    ASSERT_TRUE(more);
                    ASSERT_EQ(std::string(begin, end), expected);
                    ASSERT_TRUE(*end == '\0' ? words.atEnd() : isspace((unsigned char)*end));
                    scanner.skipTo(end);
                } else if (scanner.word(buf)) {
                    ASSERT_TRUE(more);
                    ASSERT_STREQ(buf, expected);
                } else {
                    ASSERT_FALSE(more);
                    break;
                }
            }
        }
    }
}

} // namespace
