// Writing OBJ and MTL files: the exact text, the mode narrowing and face forms, number formatting
// against printf, the fatal paths, and round trips through the readers.
#include "common.h"
#include "material.h"
#include "output.h"
#include "support.h"
#include "vak.h"
#include "write_fixtures.h"

#include <gmock/gmock.h>

#include <dirent.h>
#include <errno.h>
#include <fenv.h>
#include <float.h>
#include <limits.h>
#include <math.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace writetest;

TEST_F(WriteOBJ, ModeNoneWritesHeaderVerticesCountsAndPlainFaces) {
    EXPECT_EQ(save("small.obj", MODE_NONE), "");
    EXPECT_EQ(vaktest::readFile(path("small.obj")), kObjHeader + std::string(kSmallModeNone));
    EXPECT_FALSE(exists(path("small.mtl")));
}

// Built without VAK_AUTHOR, VAK_CONTACT and VAK_HOMEPAGE, the header's lines 5 to 7 name the
// library and its version and no address, which would lead nowhere.
TEST(WriteHeader, DefaultLinesNameTheLibraryAndItsVersionAndNoAddress) {
#ifdef VAK_HEADER_DEFAULTS
    EXPECT_STREQ(VAK_HEADER_AUTHOR, "vak model library " VAK_PROJECT_VERSION);
    EXPECT_STREQ(VAK_HEADER_CONTACT, "no contact address");
    EXPECT_STREQ(VAK_HEADER_HOMEPAGE, "no web page");
#else
    GTEST_SKIP() << "built with header lines of its own: " VAK_HEADER_AUTHOR;
#endif
}

TEST_F(WriteOBJ, MaterialModeWritesMtllibUsemtlAndTheLibraryBeside) {
    EXPECT_EQ(save("small.obj", MODE_MATERIAL), "");
    std::string obj = vaktest::readFile(path("small.obj"));
    std::string start = kObjHeader + std::string("\nmtllib small.mtl\n\n\n# 3 vertices\n");
    EXPECT_EQ(obj.substr(0, start.size()), start);
    EXPECT_THAT(obj, testing::HasSubstr("\nf 3 2 1\n\ng body\nusemtl red\nf 1 2 3\n\n"
                                        "g empty\nusemtl default\n\n"));
    EXPECT_EQ(vaktest::readFile(path("small.mtl")), kSmallMtl);
}

TEST_F(WriteOBJ, MaterialModeWithoutLibraryNameStillWritesUsemtl) {
    free(model->mtllib);
    model->mtllib = nullptr;
    save("small.obj", MODE_MATERIAL);
    std::string obj = vaktest::readFile(path("small.obj"));
    EXPECT_THAT(obj, testing::Not(testing::HasSubstr("mtllib")));
    EXPECT_THAT(obj, testing::HasSubstr("g body\nusemtl red\n"));
    EXPECT_FALSE(exists(path("small.mtl")));
}

// Each face form with corner indices that differ per kind: vertex 1-3, texture 4-6, normal 7-9,
// facet normal 10; and the normal section each form writes.
struct FaceCase {
    uint32_t mode;
    const char* face;
    const char* normals; // the normal section's count line, or nullptr for none
    bool texcoords;
};
const FaceCase kFaceCases[] = {
    {MODE_NONE, "f 1 2 3", nullptr, false},
    {MODE_TEXTURE, "f 1/4 2/5 3/6", nullptr, true},
    {MODE_SMOOTH, "f 1//7 2//8 3//9", "\n# 2 normals\nvn 0.000000 0.000000 1.000000\n", false},
    {MODE_FLAT, "f 1//10 2//10 3//10", "\n# 1 normals\nvn 0.000000 0.600000 0.800000\n", false},
    {MODE_SMOOTH | MODE_TEXTURE, "f 1/4/7 2/5/8 3/6/9", "\n# 2 normals\n", true},
    {MODE_FLAT | MODE_TEXTURE, "f 1/4/10 2/5/10 3/6/10", "\n# 1 normals\n", true},
    {MODE_COLOR | MODE_MATERIAL | MODE_SMOOTH, "f 1//7 2//8 3//9", "\n# 2 normals\n", false},
    {MODE_TEXTURE | 0x100u, "f 1/4 2/5 3/6", nullptr, true},
};

TEST_F(WriteOBJ, FaceFormFollowsTheNormalAndTextureFlags) {
    model->triangles[0] = {{1, 2, 3}, {7, 8, 9}, {4, 5, 6}, 10};
    for (const FaceCase& c : kFaceCases) {
        SCOPED_TRACE(c.mode);
        save("m.obj", c.mode);
        std::string obj = vaktest::readFile(path("m.obj"));
        EXPECT_THAT(linesStartingWith(obj, "f "), testing::Contains(c.face));
        if (c.normals) {
            EXPECT_THAT(obj, testing::HasSubstr(c.normals));
        }
        EXPECT_EQ(obj.find("vn ") != std::string::npos, c.normals != nullptr);
        EXPECT_EQ(obj.find("\n# 3 texcoords\nvt 0.000000 0.000000\nvt 1.000000 0.000000\n"
                           "vt 0.500000 1.000000\n") != std::string::npos,
                  c.texcoords);
        EXPECT_EQ(obj.find("vt ") != std::string::npos, c.texcoords);
    }
}

// A requested mode, the arrays the model lacks, the warnings printed, and the mode that writes
// the same files without any narrowing.
enum Lacks { kFacet = 1, kNormals = 2, kTexcoords = 4, kMaterials = 8 };
struct NarrowCase {
    uint32_t mode;
    int lacks;
    std::vector<int> warnings;
    uint32_t writesAs;
};
const NarrowCase kNarrowCases[] = {
    {MODE_FLAT, kFacet, {0}, MODE_NONE},
    {MODE_SMOOTH, kNormals, {1}, MODE_NONE},
    {MODE_TEXTURE, kTexcoords, {2}, MODE_NONE},
    {MODE_FLAT | MODE_SMOOTH, 0, {3}, MODE_SMOOTH},
    {MODE_FLAT | MODE_SMOOTH, kNormals, {1}, MODE_FLAT},
    {MODE_FLAT | MODE_SMOOTH, kFacet | kNormals, {0, 1}, MODE_NONE},
    {MODE_COLOR, kMaterials, {4}, MODE_NONE},
    {MODE_COLOR, 0, {}, MODE_NONE},
    {MODE_MATERIAL, kMaterials, {5}, MODE_NONE},
    {MODE_COLOR | MODE_MATERIAL, 0, {6}, MODE_MATERIAL},
    {MODE_COLOR | MODE_MATERIAL, kMaterials, {4, 5}, MODE_NONE},
    {MODE_FLAT | MODE_SMOOTH | MODE_TEXTURE | MODE_COLOR | MODE_MATERIAL,
     kFacet | kNormals | kTexcoords | kMaterials,
     {0, 1, 2, 4, 5},
     MODE_NONE},
    {MODE_FLAT | MODE_SMOOTH | MODE_TEXTURE | MODE_COLOR | MODE_MATERIAL,
     0,
     {3, 6},
     MODE_SMOOTH | MODE_TEXTURE | MODE_MATERIAL},
};

void drop(Model* model, int lacks) {
    auto release = [](float*& array) {
        free(array);
        array = nullptr;
    };
    if (lacks & kFacet)
        release(model->facetnorms);
    if (lacks & kNormals)
        release(model->normals);
    if (lacks & kTexcoords)
        release(model->texcoords);
    if (lacks & kMaterials) {
        for (uint32_t i = 0; i < model->nummaterials; i++)
            vakReleaseMaterial(&model->materials[i]);
        free(model->materials);
        model->materials = nullptr;
    }
}

TEST_F(WriteOBJ, NarrowingWarnsInOrderAndWritesWhatTheModelCanServe) {
    for (const NarrowCase& c : kNarrowCases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " lacks " << c.lacks);
        vakFreeModel(model);
        model = smallModel();
        drop(model, c.lacks);
        std::string expected;
        for (int k : c.warnings)
            expected += kWarnings[k];
        ASSERT_EQ(vaktest::makeDirectory(path("a").c_str()) |
                      vaktest::makeDirectory(path("b").c_str()),
                  0);
        EXPECT_EQ(save("a/m.obj", c.mode), expected);
        EXPECT_EQ(save("b/m.obj", c.writesAs), "");
        EXPECT_EQ(vaktest::readFile(path("a/m.obj")), vaktest::readFile(path("b/m.obj")));
        EXPECT_EQ(exists(path("a/m.mtl")), exists(path("b/m.mtl")));
        EXPECT_EQ(vaktest::readFile(path("a/m.mtl")), vaktest::readFile(path("b/m.mtl")));
        ASSERT_TRUE(vaktest::removeTree(path("a")) && vaktest::removeTree(path("b")));
    }
}

// A name read from a file begins with the white space after "g"; writing it straight after the
// "g" gives back the line it came from.
struct NameCase {
    const char* name;
    const char* line;
};
const NameCase kNameCases[] = {
    {" body", "g body"}, {"body", "g body"},      {"  two blanks", "g  two blanks"},
    {"\ttab", "g\ttab"}, {" a b  c", "g a b  c"}, {"", "g "},
    {" ", "g "},
};

TEST_F(WriteOBJ, GroupLineKeepsTheWhiteSpaceOfTheName) {
    for (const NameCase& c : kNameCases) {
        SCOPED_TRACE(c.name);
        free(model->groups->name);
        model->groups->name = vakStrdup(c.name);
        save("m.obj", MODE_NONE);
        EXPECT_EQ(linesStartingWith(vaktest::readFile(path("m.obj")), "g").back(), c.line);
    }
}

TEST_F(WriteOBJ, ReplacesExistingFiles) {
    std::string junk(100000, '~');
    write("small.obj", junk);
    write("small.mtl", junk);
    save("small.obj", MODE_MATERIAL);
    std::string obj = vaktest::readFile(path("small.obj"));
    EXPECT_EQ(obj.find('~'), std::string::npos);
    EXPECT_EQ(obj.substr(obj.size() - 24), "g empty\nusemtl default\n\n");
    EXPECT_EQ(vaktest::readFile(path("small.mtl")), kSmallMtl);
}

TEST_F(WriteOBJ, LongNamesAreWrittenWhole) {
    std::string name = " " + std::string(300000, 'n');
    free(model->groups->name);
    model->groups->name = vakStrdup(name.c_str());
    save("m.obj", MODE_NONE);
    EXPECT_THAT(vaktest::readFile(path("m.obj")),
                testing::HasSubstr("\ng body\nf 1 2 3\n\ng" + name + "\n\n"));
}

// Every float as "%f" prints its widening to double: specials, the neighbourhoods of rounding
// ties, exact binary ties (odd multiples of 1/128, halfway at the sixth decimal), and random bit
// patterns.
// The floats around every power of ten a float holds from 10^lowest on, 64 each way.
std::vector<float> powerOfTenSweep(int lowest) {
    std::vector<float> values;
    for (int k = lowest; k <= 38; k++) {
        float down = (float)pow(10.0, k), up = down;
        values.push_back(down);
        for (int step = 0; step < 64; step++) {
            values.push_back(down = nextafterf(down, 0.0f));
            values.push_back(up = nextafterf(up, INFINITY));
        }
    }
    return values;
}

// The floats from 5e-7 to 1e-6, where the last decimal goes from rounding half a millionth up to
// one whole: the 64 at either end and every stride-th in between, an odd stride, so that the
// last bit of the mantissa takes both values.
std::vector<float> halfMillionthSweep(int stride) {
    std::vector<float> values;
    float low = 5e-7f, high = 1e-6f;
    for (int step = 0; step < 64; step++) {
        values.push_back(low);
        values.push_back(high);
        low = nextafterf(low, 1.0f);
        high = nextafterf(high, 0.0f);
    }
    for (float value = low; value < high;) {
        values.push_back(value);
        for (int skip = 0; skip < stride; skip++)
            value = nextafterf(value, 1.0f);
    }
    return values;
}

std::vector<float> formattingValues() {
    std::vector<float> values = {
        0.0f, -0.0f, 1.0f, -1.0f, FLT_MIN, -FLT_MIN, FLT_MAX, -FLT_MAX, FLT_TRUE_MIN, -FLT_TRUE_MIN,
        1e38f, -3e37f, INFINITY, -INFINITY, NAN, -NAN, 1e-7f, -1e-7f, 5e-7f, -5e-7f, 4.9999997e-7f,
        16777216.0f, 16777217.0f, 123456789.0f, 0.1f, 0.3f,
        // Either side of 2^43, where the exact integer path hands over to std::to_chars.
        8796093022208.0f, nextafterf(8796093022208.0f, 0.0f), -8796093022208.0f};
    float quiet = NAN, payload;
    uint32_t bits;
    memcpy(&bits, &quiet, 4);
    bits |= 0x1234;
    memcpy(&payload, &bits, 4);
    values.push_back(payload);
    values.push_back(-payload);
    // The floats either side of where the formatting changes paths or the integer part gains a
    // digit: one integer digit, 2^32 millionths (4294.967296), 2^25 and the powers of ten.
    for (float anchor : {1.0f, 9.9999995f, 10.0f, 99.99999f, 100.0f, 1000.0f, 4294.967296f,
                         10000.0f, 1e5f, 1e6f, 1e7f, 16777216.0f, 33554432.0f})
        for (float sign : {1.0f, -1.0f}) {
            float down = sign * anchor, up = down;
            values.push_back(down);
            for (int step = 0; step < 40; step++) {
                values.push_back(down = nextafterf(down, 0.0f));
                values.push_back(up = nextafterf(up, sign * INFINITY));
            }
        }
    for (int i = -2000; i < 2000; i++) {
        values.push_back((2 * i + 1) / 128.0f);
        values.push_back(1000.0f + (2 * i + 1) / 128.0f);
    }
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; i++) {
        // (k + 0.5) millionths and the floats on either side of it.
        float tie =
            (float)((std::uniform_int_distribution<int>(-3000000, 3000000)(rng) + 0.5) / 1e6);
        float down = tie, up = tie;
        for (int step = 0; step < 3; step++) {
            values.push_back(down = nextafterf(down, -INFINITY));
            values.push_back(up = nextafterf(up, INFINITY));
        }
        values.push_back(tie);
    }
    // Ties at every integer part the tie-free path takes: odd multiples of 1/128 above each power
    // of two below 2^17, where 1/128 is still a step of the float.
    for (int k = 0; k <= 16; k++)
        for (int i = 0; i < 64; i++)
            for (float sign : {1.0f, -1.0f})
                values.push_back(sign * (ldexpf(1.0f, k) + (2 * i + 1) / 128.0f));
    for (const std::vector<float>& sweep : {powerOfTenSweep(-45), halfMillionthSweep(1021)})
        values.insert(values.end(), sweep.begin(), sweep.end());
    for (int i = 0; i < 200000; i++) {
        uint32_t random = (uint32_t)rng();
        float value;
        memcpy(&value, &random, 4);
        values.push_back(value);
    }
    while (values.size() % 3)
        values.push_back(0.0f);
    return values;
}

// Makes values, three at a time, the model's vertices.
void replaceVertices(Model* model, const std::vector<float>& values) {
    free(model->vertices);
    model->numvertices = (uint32_t)(values.size() / 3);
    model->vertices = vakAllocVectors(model->numvertices, 3);
    memcpy(model->vertices + 3, values.data(), values.size() * sizeof(float));
}

TEST_F(WriteOBJ, FloatsAreFormattedExactlyAsPrintf) {
    std::vector<float> values = formattingValues();
    replaceVertices(model, values);
    save("m.obj", MODE_NONE);
    std::vector<std::string> lines = linesStartingWith(vaktest::readFile(path("m.obj")), "v ");
    ASSERT_EQ(lines.size(), model->numvertices);
    for (size_t i = 0; i < lines.size(); i++) {
        std::string expected = "v " + printed("%f", values[3 * i]) + " " +
                               printed("%f", values[3 * i + 1]) + " " +
                               printed("%f", values[3 * i + 2]);
        ASSERT_EQ(lines[i], expected) << "vertex " << i + 1;
    }
}

// The floats are rounded by the floating-point unit: a caller's rounding mode changes neither the
// text nor survives the call changed.
TEST_F(WriteOBJ, FloatsAreFormattedTheSameInEveryRoundingMode) {
    std::vector<float> values = formattingValues();
    replaceVertices(model, values);
    save("nearest.obj", MODE_NONE);
    vakWriteMTL(model, path("nearest.obj").c_str(), "nearest.mtl");
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(fesetround(mode), 0);
        save("other.obj", MODE_NONE);
        vakWriteMTL(model, path("other.obj").c_str(), "other.mtl");
        int after = fegetround();
        fesetround(FE_TONEAREST);
        EXPECT_EQ(after, mode);
        EXPECT_EQ(vaktest::readFile(path("other.obj")), vaktest::readFile(path("nearest.obj")))
            << "rounding mode " << mode;
        EXPECT_EQ(vaktest::readFile(path("other.mtl")), vaktest::readFile(path("nearest.mtl")))
            << "rounding mode " << mode;
    }
}

// The shininess an Ns text gives back, by sscanf and the reader's two float steps.
float rereadNs(const std::string& text) {
    float ns = 0;
    EXPECT_EQ(sscanf(text.c_str(), "%f", &ns), 1) << text;
    return (float)((float)(ns / 1000.0) * 128.0);
}

// What the Ns line of a shininess must be: "%f" of its conversion, or, where that reads back as
// another shininess, the nearest six-decimal text that reads back as this one.
std::string expectedNs(float shininess) {
    double exact = shininess / 128.0 * 1000.0;
    std::string text = printed("%f", exact);
    if (!(fabs(exact) < 1e9) || rereadNs(text) == shininess)
        return "Ns " + text;
    for (int k = 1; k <= 1024; k++)
        for (int sign : {-1, 1}) {
            std::string near = printed("%f", (nearbyint(exact * 1e6) + sign * k) / 1e6);
            if (rereadNs(near) == shininess)
                return "Ns " + near;
        }
    return "Ns " + text;
}

TEST_F(WriteOBJ, ShininessIsFormattedExactlyAsPrintf) {
    // 1.1258999e12 makes an Ns about 2^43, where the formatting changes hands.
    std::vector<float> shininess = {0.0f,     -0.0f,         128.0f,    65.0f, 1.0f,
                                    0.128f,   1e-30f,        FLT_MAX,   NAN,   -NAN,
                                    INFINITY, 1.1258999e12f, 1.1259e12f};
    std::mt19937 rng(11);
    for (int i = 0; i < 2000; i++)
        shininess.push_back(std::uniform_real_distribution<float>(0.0f, 128.0f)(rng));
    // The shininess whose Ns lies around each power of ten and from 5e-7 to 1e-6; an Ns of
    // less prints as 0.000000.
    for (const std::vector<float>& sweep : {powerOfTenSweep(-7), halfMillionthSweep(65521)})
        for (float ns : sweep)
            shininess.push_back((float)(ns / 1000.0 * 128.0));
    // Every shininess of a whole or half Ns from 0 to 1000.
    for (int halves = 0; halves <= 2000; halves++)
        shininess.push_back(vakShininessFromFile(halves / 2.0f));
    drop(model, kMaterials);
    model->nummaterials = (uint32_t)shininess.size();
    model->materials = (Material*)vakAlloc(shininess.size(), sizeof(Material));
    for (size_t i = 0; i < shininess.size(); i++) {
        model->materials[i] = colours(0, 0, 0, shininess[i]);
        model->materials[i].name = vakStrdup("m");
    }
    vakWriteMTL(model, path("m.obj").c_str(), "m.mtl");
    std::vector<std::string> lines = linesStartingWith(vaktest::readFile(path("m.mtl")), "Ns ");
    ASSERT_EQ(lines.size(), shininess.size());
    size_t moved = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        EXPECT_EQ(lines[i], expectedNs(shininess[i])) << shininess[i];
        moved += lines[i] != "Ns " + printed("%f", shininess[i] / 128.0 * 1000.0);
    }
    // Most texts read back as they are; a few in a hundred move by a few millionths.
    EXPECT_LT(moved, shininess.size() / 10);
    EXPECT_GT(moved, 0u);
}

// A written shininess reads back as itself wherever a six-decimal text can say it, so that a
// library read from a file (six decimals, as exporters write) writes back to the same text.
TEST_F(WriteOBJ, ShininessFromSixDecimalsWritesBackToTheSameText) {
    std::mt19937 rng(13);
    drop(model, kMaterials);
    const uint32_t count = 20000;
    model->nummaterials = count;
    model->materials = (Material*)vakAlloc(count, sizeof(Material));
    for (uint32_t i = 0; i < count; i++) {
        std::string ns =
            std::to_string(rng() % 1000) + printed("%f", (rng() % 1000000) / 1e6).substr(1);
        model->materials[i] = colours(0, 0, 0, rereadNs(ns));
        model->materials[i].name = vakStrdup("m");
    }
    vakWriteMTL(model, path("m.obj").c_str(), "m.mtl");
    std::vector<std::string> lines = linesStartingWith(vaktest::readFile(path("m.mtl")), "Ns ");
    ASSERT_EQ(lines.size(), count);
    for (uint32_t i = 0; i < count; i++)
        ASSERT_EQ(rereadNs(lines[i].substr(3)), model->materials[i].shininess) << lines[i];
}

// Indices up to INT_MAX print as "%d" prints them. Above it "%d" would print a negative number,
// which the reader takes as counting back from the last vertex; such an index names nothing in
// any model that can be written, so it goes out as 0, which reads back as naming nothing.
TEST_F(WriteOBJ, IndicesAreFormattedAsPrintfAndNeverNegative) {
    std::vector<uint32_t> indices;
    for (uint32_t power = 1; power <= 1000000000u; power *= 10)
        for (uint32_t near : {power - 1, power, power + 1})
            indices.push_back(near);
    for (uint32_t edge : {0u, (uint32_t)INT_MAX - 1, (uint32_t)INT_MAX, (uint32_t)INT_MAX + 1,
                          3000000000u, UINT32_MAX - 1, UINT32_MAX})
        indices.push_back(edge);
    std::mt19937 rng(3);
    for (int i = 0; i < 3000; i++)
        indices.push_back((uint32_t)rng() >> (i % 32));
    // Vertices enough for faces this many to have the digits of every index up to them made
    // once, and each of those indices named.
    const uint32_t kVertices = 12000;
    free(model->vertices);
    model->numvertices = kVertices;
    model->vertices = vakAllocVectors(kVertices, 3);
    for (uint32_t i = 0; i <= kVertices; i++)
        indices.push_back(i);
    while (indices.size() % 3)
        indices.push_back(1);
    uint32_t count = (uint32_t)(indices.size() / 3);
    free(model->triangles);
    model->numtriangles = count;
    model->triangles = (Triangle*)vakAlloc(count, sizeof(Triangle));
    Group* head = model->groups;
    head->numtriangles = count;
    free(head->triangles);
    head->triangles = (uint32_t*)vakAlloc(count, sizeof(uint32_t));
    for (uint32_t i = 0; i < count; i++) {
        memcpy(model->triangles[i].vindex, &indices[3 * i], sizeof(uint32_t[3]));
        head->triangles[i] = i;
    }
    save("m.obj", MODE_NONE);
    std::vector<std::string> lines = linesStartingWith(vaktest::readFile(path("m.obj")), "f ");
    ASSERT_GE(lines.size(), count);
    for (uint32_t i = 0; i < count; i++) {
        std::string expected = "f";
        for (int k = 0; k < 3; k++) {
            uint32_t index = indices[3 * i + k];
            char text[16];
            snprintf(text, sizeof text, "%d", index <= INT_MAX ? (int)index : 0);
            expected += std::string(" ") + text;
        }
        // The head of the list is the group made last, and is written last.
        ASSERT_EQ(lines[lines.size() - count + i], expected) << "triangle " << i;
    }
}

// A count cannot exceed INT_MAX in a model whose arrays fit in memory, but the count lines print
// the value the model holds rather than the negative number "%d" would make of it.
TEST_F(WriteOBJ, CountLinesPrintTheUnsignedCount) {
    model->numgroups = 3000000000u;
    save("m.obj", MODE_NONE);
    EXPECT_THAT(vaktest::readFile(path("m.obj")), testing::HasSubstr("\n# 3000000000 groups\n"));
}

TEST_F(WriteOBJDeath, UnwritableObjEndsTheProcessAfterTheWarnings) {
    drop(model, kFacet);
    std::string obj = path("missing/m.obj");
    // The warning comes out ahead of the failure whether stdout is unbuffered, as on a terminal,
    // or fully buffered, as into a file or a pipe, where the library flushes it first.
    for (int buffering : {_IONBF, _IOFBF}) {
        SCOPED_TRACE(buffering);
        EXPECT_EXIT((dup2(2, 1), setvbuf(stdout, nullptr, buffering, BUFSIZ),
                     vakWriteOBJ(model, obj.c_str(), MODE_FLAT)),
                    testing::ExitedWithCode(1),
                    testing::Eq(std::string(kWarnings[0]) +
                                "vakWriteOBJ() failed: can't open file \"" + obj +
                                "\" to write.\n"));
    }
}

// What can be told before anything is put in place is checked first: an OBJ target that is a
// directory or whose name is too long for its directory fails with the library beside it as it
// was, whether it existed (and is not replaced) or not (and is not made).
TEST_F(WriteOBJDeath, AnObjThatCannotBePutInPlaceLeavesTheLibraryAsItWas) {
    ASSERT_EQ(vaktest::makeDirectory(path("out").c_str()) |
                  vaktest::makeDirectory(path("out/car.obj").c_str()),
              0);
    const std::string earlier = "# the user's earlier car.mtl\n";
    write("out/car.mtl", earlier);
    std::string longName = path("out/" + std::string(300, 'n') + ".obj");
    struct Case {
        std::string obj;
        const char* reason;
    };
    const Case cases[] = {{path("out/car.obj"), "Is a directory"},
                          {longName, "File name too long"}};
    std::set<std::string> before = entries(path("out"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EXIT(vakWriteOBJ(model, c.obj.c_str(), MODE_MATERIAL), testing::ExitedWithCode(1),
                    testing::Eq("vakWriteOBJ() failed: can't write file \"" + c.obj +
                                "\": " + c.reason + ".\n"));
        EXPECT_EQ(entries(path("out")), before);
        EXPECT_EQ(vaktest::readFile(path("out/car.mtl")), earlier);
    }
}

// Should the OBJ file's rename fail after the library's succeeded (here a directory appears in
// its place between the check and the rename), the library put in place is taken back: the
// earlier one returns, or the new one goes.
TEST_F(WriteOBJ, AFailedSecondRenamePutsTheFirstTargetBack) {
    ASSERT_EQ(vaktest::makeDirectory(path("out").c_str()), 0);
    const std::string earlier = "# the user's earlier car.mtl\n";
    for (bool existed : {true, false}) {
        SCOPED_TRACE(existed);
        if (existed)
            write("out/car.mtl", earlier);
        else
            unlink(path("out/car.mtl").c_str());
        std::set<std::string> before = entries(path("out"));
        std::string library = path("out/car.mtl"), obj = path("out/car.obj");
        vak::Output first, second;
        ASSERT_TRUE(first.open(library.c_str(), false));
        ASSERT_TRUE(second.open(obj.c_str(), true));
        fputs("new library\n", first.file());
        ASSERT_EQ(first.close(0), 0);
        ASSERT_EQ(second.close(0), 0);
        ASSERT_EQ(vaktest::makeDirectory(obj.c_str()), 0);
        bool firstFailed = true;
        EXPECT_EQ(vak::Output::renameBoth(first, second, &firstFailed), EISDIR);
        EXPECT_FALSE(firstFailed);
        ASSERT_EQ(rmdir(obj.c_str()), 0);
        EXPECT_EQ(entries(path("out")), before);
        EXPECT_EQ(exists(library), existed);
        if (existed) {
            EXPECT_EQ(vaktest::readFile(library), earlier);
        }
    }
}

// Memory that runs out part-way through a write with no handler ends the process, and the exit
// removes the temporary files: every allocation the write makes is failed in turn.
TEST_F(WriteOBJDeath, MemoryRunningOutLeavesNoTemporaryFile) {
    ASSERT_EQ(vaktest::makeDirectory(path("out").c_str()), 0);
    write("out/small.mtl", "# earlier\n");
    std::string obj = path("out/small.obj");
    std::set<std::string> before = entries(path("out"));
    uint64_t failing = 1;
    for (;; failing++) {
        vaktest::Messages taken;
        vakFailAllocation(failing);
        vakWriteOBJ(model, obj.c_str(), MODE_MATERIAL);
        vakFailAllocation(0);
        if (!vakLastError())
            break;
        EXPECT_EQ(entries(path("out")), before);
    }
    ASSERT_GT(failing, 2u);
    unlink(obj.c_str());
    write("out/small.mtl", "# earlier\n");
    for (uint64_t n = 1; n < failing; n++) {
        SCOPED_TRACE(n);
        EXPECT_EXIT((vakFailAllocation(n), vakWriteOBJ(model, obj.c_str(), MODE_MATERIAL)),
                    testing::ExitedWithCode(1), testing::StartsWith("vakAlloc() failed: "));
        EXPECT_EQ(entries(path("out")), before);
        EXPECT_EQ(vaktest::readFile(path("out/small.mtl")), "# earlier\n");
    }
}

TEST_F(WriteOBJDeath, NullModelFailsTheAssertion) {
    std::string obj = path("m.obj");
    EXPECT_EXIT(vakWriteOBJ(nullptr, obj.c_str(), MODE_NONE), vaktest::aborted(),
                testing::EndsWith(": vakWriteOBJ: Assertion `model' failed.\n"));
    EXPECT_EXIT(vakWriteMTL(nullptr, obj.c_str(), "m.mtl"), vaktest::aborted(),
                testing::EndsWith(": vakWriteMTL: Assertion `model' failed.\n"));
    EXPECT_FALSE(exists(obj));
}

// ---- Round trips through the readers ----

// The value a "%f" line gives back to the reader, which rounds decimals as strtof does.
float reread(float value) {
    return strtof(printed("%f", value).c_str(), nullptr);
}

// The shininess a written Ns line gives back: the MTL reader scales by 1000.0 and 128.0, rounding
// to float after each step.
float rereadShininess(float shininess) {
    float ns = strtof(printed("%f", shininess / 128.0 * 1000.0).c_str(), nullptr);
    ns = (float)(ns / 1000.0);
    return (float)(ns * 128.0);
}

// The name a group reads back with: one written as "g..." keeps a leading blank or gains one,
// and the reader's own "default", written without a g line, stays itself.
std::string rereadName(const char* name) {
    return name[0] == ' ' || strcmp(name, "default") == 0 ? name : std::string(" ") + name;
}

// A model whose every index names an element: 40 vertices, 30 normals, 20 texture coordinates,
// 25 facet normals, 60 triangles shared by the groups "default", " a", " b", " c" and an empty
// " none", and the materials default, m1 and m2.
Model* randomModel(std::mt19937& rng) {
    auto values = [&](size_t count, float low, float high) {
        std::vector<float> result(count);
        for (float& value : result)
            value = std::uniform_real_distribution<float>(low, high)(rng);
        return result;
    };
    auto index = [&](uint32_t count) {
        return std::uniform_int_distribution<uint32_t>(1, count)(rng);
    };
    vaktest::ModelBuilder model;
    model.path("random.obj")
        .mtllib("random.mtl")
        .vertices(vectors<Vec3>(values(3 * 40, -1000, 1000)))
        .normals(vectors<Vec3>(values(3 * 30, -1, 1)))
        .texcoords(vectors<Vec2>(values(2 * 20, -2, 2)))
        .facetnorms(vectors<Vec3>(values(3 * 25, -1, 1)));
    std::vector<Triangle> triangles(60);
    for (Triangle& t : triangles) {
        for (int k = 0; k < 3; k++) {
            t.vindex[k] = index(40);
            t.nindex[k] = index(30);
            t.tindex[k] = index(20);
        }
        t.findex = index(25);
    }
    model.triangles(triangles).material("default", colours(0.2f, 0.8f, 0.0f, 65.0f));
    for (uint32_t m = 1; m < 3; m++) {
        std::vector<float> colour = values(4, 0, 1);
        model.material(("m" + std::to_string(m)).c_str(),
                       colours(colour[0], colour[1], colour[2], values(1, 0, 128)[0]));
    }
    std::vector<uint32_t> members[4];
    for (uint32_t i = 0; i < 60; i++)
        members[std::uniform_int_distribution<int>(0, 3)(rng)].push_back(i);
    return model.group("default", members[0], 0)
        .group(" a", members[1], 1)
        .group(" b", members[2], 2)
        .group(" c", members[3], 0)
        .group(" none", {}, 1)
        .build();
}

void expectVectors(const float* written, const float* read, uint32_t count, int width) {
    for (uint32_t i = width; i < (count + 1) * width; i++)
        ASSERT_EQ(read[i], reread(written[i])) << "float " << i;
}

// Everything a model written with mode gives back when read: the values to "%f" precision, the
// same indices at every corner of every group, and under MODE_MATERIAL the same materials, each
// face's and each group's.
void expectReadBack(const Model* written, const Model* read, uint32_t mode) {
    ASSERT_EQ(read->numvertices, written->numvertices);
    expectVectors(written->vertices, read->vertices, written->numvertices, 3);
    bool smooth = mode & MODE_SMOOTH, flat = !smooth && (mode & MODE_FLAT);
    if (smooth || flat) {
        uint32_t count = smooth ? written->numnormals : written->numfacetnorms;
        ASSERT_EQ(read->numnormals, count);
        expectVectors(smooth ? written->normals : written->facetnorms, read->normals, count, 3);
    } else {
        EXPECT_EQ(read->normals, nullptr);
    }
    if (mode & MODE_TEXTURE) {
        ASSERT_EQ(read->numtexcoords, written->numtexcoords);
        expectVectors(written->texcoords, read->texcoords, written->numtexcoords, 2);
    } else {
        EXPECT_EQ(read->texcoords, nullptr);
    }
    for (const Group* group = written->groups; group; group = group->next) {
        SCOPED_TRACE(group->name);
        const Group* back = vakFindGroup(read, rereadName(group->name).c_str());
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->numtriangles, group->numtriangles);
        for (uint32_t i = 0; i < group->numtriangles; i++) {
            const Triangle& w = written->triangles[group->triangles[i]];
            const Triangle& r = read->triangles[back->triangles[i]];
            if (mode & MODE_MATERIAL) {
                uint32_t face = written->facematerials ? written->facematerials[group->triangles[i]]
                                                       : group->material;
                EXPECT_EQ(read->facematerials[back->triangles[i]], face);
            }
            for (int k = 0; k < 3; k++) {
                EXPECT_EQ(r.vindex[k], w.vindex[k]);
                if (mode & MODE_TEXTURE) {
                    EXPECT_EQ(r.tindex[k], w.tindex[k]);
                }
                if (smooth || flat) {
                    EXPECT_EQ(r.nindex[k], smooth ? w.nindex[k] : w.findex);
                }
            }
        }
        if (mode & MODE_MATERIAL) {
            EXPECT_EQ(back->material, group->material);
        }
    }
    if (!(mode & MODE_MATERIAL)) {
        EXPECT_EQ(read->materials, nullptr);
        return;
    }
    ASSERT_EQ(read->nummaterials, written->nummaterials);
    for (uint32_t m = 0; m < written->nummaterials; m++) {
        const Material& w = written->materials[m];
        const Material& r = read->materials[m];
        EXPECT_STREQ(r.name, w.name);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(r.ambient[k], reread(w.ambient[k]));
            EXPECT_EQ(r.diffuse[k], reread(w.diffuse[k]));
            EXPECT_EQ(r.specular[k], reread(w.specular[k]));
        }
        EXPECT_EQ(r.shininess, rereadShininess(w.shininess));
    }
}

const uint32_t kRoundTripModes[] = {
    MODE_NONE,
    MODE_FLAT,
    MODE_SMOOTH,
    MODE_TEXTURE,
    MODE_SMOOTH | MODE_TEXTURE,
    MODE_FLAT | MODE_TEXTURE,
    MODE_MATERIAL,
    MODE_SMOOTH | MODE_TEXTURE | MODE_MATERIAL,
    MODE_FLAT | MODE_TEXTURE | MODE_MATERIAL,
};

TEST_F(WriteOBJ, EveryModeReadsBackWithTheSameCornersAndValues) {
    std::mt19937 rng(5);
    for (uint32_t mode : kRoundTripModes) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        vakFreeModel(model);
        model = randomModel(rng);
        std::string obj = path("random.obj");
        vaktest::Capture out(1);
        vakWriteOBJ(model, obj.c_str(), mode);
        Model* read = vakReadOBJ(obj.c_str());
        EXPECT_EQ(out.take(), "");
        expectReadBack(model, read, mode);
        vakFreeModel(read);
    }
}

// The library is named after the OBJ file written, never after the name the model was read with:
// that name came from a file and may climb out of the directory, name an absolute path, or be the
// library that the model being converted came with.
TEST_F(WriteOBJ, LibraryIsNamedAfterTheWrittenObj) {
    ASSERT_EQ(vaktest::makeDirectory(path("out").c_str()), 0);
    const std::string precious = "newmtl red\nKd 1 0 0\nmap_Kd red.png\n";
    write("victim.mtl", precious);
    write("out/small.mtl", precious);
    struct Case {
        const char* mtllib; // the name the model was read with
        const char* obj;    // the OBJ file written, in out/
        const char* mtl;    // the library written beside it
    };
    const Case cases[] = {
        {"small.mtl", "small_smooth.obj", "small_smooth.mtl"},
        {"../victim.mtl", "car.obj", "car.mtl"},
        {"VICTIM", "car.v2.obj", "car.v2.mtl"},
        {"small.mtl", "lib.mtl", "lib.mtl.mtl"},
        {"small.mtl", "plain", "plain.mtl"},
        {"small.mtl", ".hidden", ".hidden.mtl"},
        // The mtllib line must read back as the name: no white space, not past a line piece.
        // Windows allows no tab in a file name.
        {"small.mtl", vaktest::kWindows ? "my car 2.obj" : "my car\t2.obj", "my_car_2.mtl"},
        {"small.mtl", "LONG", "LONG"},
        {"small.mtl", "CUT", "CUT"},
    };
    const std::string longName = std::string(200, 'l');
    const std::string longLibrary = longName.substr(0, 116) + ".mtl";
    const std::string cutObj = longName.substr(0, 116) + ".mtl";
    const std::string cutLibrary = longName.substr(0, 115) + ".mtl";
    for (Case c : cases) {
        if (strcmp(c.obj, "LONG") == 0) {
            c.obj = longName.c_str();
            c.mtl = longLibrary.c_str();
        } else if (strcmp(c.obj, "CUT") == 0) {
            // Cut to 116 characters and given .mtl, this name would be the OBJ file's own.
            c.obj = cutObj.c_str();
            c.mtl = cutLibrary.c_str();
        }
        SCOPED_TRACE(c.obj);
        free(model->mtllib);
        model->mtllib =
            vakStrdup(strcmp(c.mtllib, "VICTIM") ? c.mtllib : path("victim.mtl").c_str());
        std::set<std::string> expected = entries(path("out"));
        expected.insert({c.obj, c.mtl});
        save(std::string("out/") + c.obj, MODE_MATERIAL);
        EXPECT_THAT(vaktest::readFile(path(std::string("out/") + c.obj)),
                    testing::HasSubstr(std::string("\nmtllib ") + c.mtl + "\n\n"));
        EXPECT_EQ(vaktest::readFile(path(std::string("out/") + c.mtl)), kSmallMtl);
        EXPECT_EQ(entries(path("out")), expected);
        EXPECT_EQ(vaktest::readFile(path("victim.mtl")), precious);
        EXPECT_EQ(vaktest::readFile(path("out/small.mtl")), precious);
        Model* back = vakReadOBJ(path(std::string("out/") + c.obj).c_str());
        EXPECT_STREQ(back->mtllib, c.mtl);
        // Material 0 is the reader's own "default" again, not one more.
        EXPECT_EQ(back->nummaterials, model->nummaterials);
        vakFreeModel(back);
    }
}

// vakWriteMTL keeps only the last component of the name it is given.
TEST_F(WriteOBJ, LibraryStaysInTheDirectoryOfItsObj) {
    ASSERT_EQ(vaktest::makeDirectory(path("out").c_str()), 0);
    const std::string precious = "newmtl red\n";
    write("victim.mtl", precious);
    const std::string names[] = {"../victim.mtl", path("victim.mtl"), "a/../../victim.mtl",
                                 "sub/dir/victim.mtl"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        vakWriteMTL(model, path("out/m.obj").c_str(), name.c_str());
        EXPECT_EQ(vaktest::readFile(path("out/victim.mtl")), kSmallMtl);
        EXPECT_EQ(vaktest::readFile(path("victim.mtl")), precious);
        EXPECT_EQ(entries(path("out")), std::set<std::string>{"victim.mtl"});
        ASSERT_EQ(unlink(path("out/victim.mtl").c_str()), 0);
    }
}

TEST_F(WriteOBJ, MtlGoesBesideTheWrittenObjWhereverTheModelWasRead) {
    ASSERT_EQ(vaktest::makeDirectory(path("in").c_str()) |
                  vaktest::makeDirectory(path("out").c_str()),
              0);
    write("in/car.obj", "mtllib car.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\ng body\nusemtl red\n"
                        "f 1 2 3\n");
    std::string mtl = "newmtl red\nKd 1 0 0\nNs 1000\n";
    write("in/car.mtl", mtl);
    Model* read = vakReadOBJ(path("in/car.obj").c_str());
    vakWriteOBJ(read, path("out/car.obj").c_str(), MODE_MATERIAL);
    EXPECT_EQ(vaktest::readFile(path("in/car.mtl")), mtl);
    EXPECT_THAT(vaktest::readFile(path("out/car.mtl")),
                testing::HasSubstr("newmtl red\nKa 0.200000 0.200000 0.200000\n"
                                   "Kd 1.000000 0.000000 0.000000\n"
                                   "Ks 0.000000 0.000000 0.000000\nNs 1000.000000\n\n"));
    Model* again = vakReadOBJ(path("out/car.obj").c_str());
    EXPECT_EQ(again->nummaterials, read->nummaterials);
    EXPECT_EQ(vakFindGroup(again, " body")->material, 1u);
    vakFreeModel(again);
    vakFreeModel(read);
}

// Everything a model holds, with triangles listed per group by name and materials by name, so
// that two models compare equal exactly when a file read into either tells the same.
std::string everything(const Model* model) {
    std::ostringstream text;
    auto floats = [&](const char* what, const float* array, uint32_t count, int width) {
        text << what << (array ? "" : " none");
        for (uint32_t i = 0; array && i < (count + 1) * width; i++)
            text << " " << array[i];
        text << "\n";
    };
    floats("v", model->vertices, model->numvertices, 3);
    floats("vn", model->normals, model->numnormals, 3);
    floats("vt", model->texcoords, model->numtexcoords, 2);
    floats("colors", model->colors, model->numvertices, 3);
    auto name = [&](uint32_t material) {
        return model->materials ? std::string(model->materials[material].name) : "-";
    };
    std::map<std::string, std::string> groups;
    for (const Group* group = model->groups; group; group = group->next) {
        std::ostringstream lines;
        lines << "g [" << group->name << "] " << name(group->material) << "\n";
        for (uint32_t i = 0; i < group->numtriangles; i++) {
            uint32_t t = group->triangles[i];
            const Triangle& triangle = model->triangles[t];
            for (int k = 0; k < 3; k++)
                lines << triangle.vindex[k] << "/" << triangle.tindex[k] << "/"
                      << triangle.nindex[k] << " ";
            lines << (model->facematerials ? name(model->facematerials[t]) : "none") << "\n";
        }
        groups[group->name] = lines.str();
    }
    for (const auto& group : groups)
        text << group.second;
    text << model->numgroups << " groups, " << model->numtriangles << " triangles\n";
    for (uint32_t i = 0; i < model->nummaterials; i++) {
        const Material& m = model->materials[i];
        text << "newmtl [" << m.name << "]";
        for (const float* colour : {m.ambient, m.diffuse, m.specular, m.emissive})
            for (int k = 0; k < 4; k++)
                text << " " << colour[k];
        text << " " << m.shininess << " " << m.illum << " " << m.ior << "\n";
        for (uint32_t k = 0; k < m.nummaps; k++)
            text << "[" << m.maps[k].keyword << "|" << m.maps[k].options << "|" << m.maps[k].file
                 << "]\n";
        text << (m.statements ? m.statements : "") << (m.diffusemap ? m.diffusemap : "-") << "\n";
    }
    return text.str();
}

struct TripCase {
    const char* name;
    std::string obj, mtl;
};
const char kColoursMtl[] = "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n";
const TripCase kTripCases[] = {
    {"Blender cube", vaktest::kBlenderCube, vaktest::kBlenderMtl},
    {"usemtl before and after g lines, a group entered twice",
     "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nusemtl red\nf 3 2 1\ng a\nf 1 2 3\n"
     "g b\nusemtl blue\nf 2 3 1\nusemtl red\nf 3 1 2\ng a\nf 2 1 3\nusemtl blue\ng c\n",
     kColoursMtl},
    {"vertex colours on some lines",
     "mtllib m.mtl\nv 0 0 0 1 0 0\nv 1 0 0\nv 0 1 0 0 0.5 1\n"
     "usemtl red\nf 1 2 3\n",
     kColoursMtl},
    {"statements for material 0",
     "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\ng a\nusemtl default\nf 1 2 3\nusemtl red\nf 1 3 2\n",
     "Kd 0.25 0.5 1\nillum 1\nmap_Kd -clamp on base tex.png\nTf 1 1 1\n"
     "newmtl red\nKa 0 0 0\nd 0.25\nKe 1 1 0\nsharpness 60\nnewmtl default\nKd 1 1 1\n"},
    // A line that ends in a backslash goes on with the next: names that end in one are written
    // so as to read back whole, and the line after them stays a line of its own.
    {"names and kept lines ending in a backslash",
     "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\\ \nf 1 2 3\ng " + std::string(124, 'x') +
         "\\y\nf 3 2 1\nusemtl \\ \nf 2 3 1\n",
     "newmtl red\\ \nmap_Kd wood\\ \nnewmtl \\ \nTf 1 1 1\\"},
};

// Read, written, read again: the same model; written again: the same bytes.
TEST_F(WriteOBJ, RoundTripsKeepEveryArrayAndWriteTheSameBytes) {
    for (const TripCase& c : kTripCases) {
        SCOPED_TRACE(c.name);
        for (const char* dir : {"in", "w1", "w2"})
            ASSERT_EQ(vaktest::makeDirectory(path(dir).c_str()), 0);
        write("in/m.mtl", c.mtl);
        std::string obj = write("in/m.obj", c.obj);
        vaktest::Capture out(1);
        Model* first = vakReadOBJ(obj.c_str());
        uint32_t mode = MODE_MATERIAL | (first->normals ? MODE_SMOOTH : 0) |
                        (first->texcoords ? MODE_TEXTURE : 0);
        vakWriteOBJ(first, path("w1/m.obj").c_str(), mode);
        Model* second = vakReadOBJ(path("w1/m.obj").c_str());
        vakWriteOBJ(second, path("w2/m.obj").c_str(), mode);
        EXPECT_EQ(out.take(), "");
        EXPECT_EQ(everything(second), everything(first));
        for (const char* file : {"m.obj", "m.mtl"})
            EXPECT_EQ(vaktest::readFile(path(std::string("w2/") + file)),
                      vaktest::readFile(path(std::string("w1/") + file)))
                << file;
        vakFreeModel(second);
        vakFreeModel(first);
        for (const char* made : {"in", "w1", "w2"})
            ASSERT_TRUE(vaktest::removeTree(path(made)));
    }
}

// A usemtl after each g line names the first face's material, one more comes wherever the face
// material changes, and a last one where the group's own material is not the last face's; the
// reader's own group, whose material starts as 0, needs none until a face differs.
TEST_F(WriteOBJ, UsemtlFollowsTheFaceMaterialsInsideEachGroup) {
    vakFreeModel(model);
    model = vaktest::ModelBuilder()
                .vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})
                .colors({{1, 0.5f, 0}, {1, 1, 1}, {0, 0, 0.25f}})
                .triangles({{{1, 2, 3}, {}, {}, 0},
                            {{2, 3, 1}, {}, {}, 0},
                            {{3, 1, 2}, {}, {}, 0},
                            {{1, 3, 2}, {}, {}, 0}})
                .facematerials({0, 1, 1, 0})
                .material("default", colours(0.2f, 0.8f, 0.0f, 65.0f))
                .material("red", colours(0.1f, 1.0f, 0.5f, 128.0f))
                .group("default", {0, 1}, 1)
                .group(" body", {2, 3}, 1)
                .group(" empty", {}, 0)
                .build();
    save("m.obj", MODE_MATERIAL);
    EXPECT_THAT(vaktest::readFile(path("m.obj")),
                testing::EndsWith("\n# 3 vertices\n"
                                  "v 0.000000 0.000000 0.000000 1.000000 0.500000 0.000000\n"
                                  "v 1.000000 0.000000 0.000000 1.000000 1.000000 1.000000\n"
                                  "v 0.000000 1.000000 0.000000 0.000000 0.000000 0.250000\n"
                                  "\n# 3 groups\n# 4 faces (triangles)\n\n"
                                  "f 1 2 3\nusemtl red\nf 2 3 1\n\n"
                                  "g body\nusemtl red\nf 3 1 2\nusemtl default\nf 1 3 2\n"
                                  "usemtl red\n\n"
                                  "g empty\nusemtl default\n\n"));
}

// The exact text of the Blender cube written back: its object, a usemtl where the face material
// changes, no g line for the reader's own group and no s line for smoothing that is off, the
// material statements Blender wrote in the order this writer writes them.
TEST_F(WriteOBJ, BlenderCubeIsWrittenWithEachFacesMaterial) {
    ASSERT_EQ(vaktest::makeDirectory(path("in").c_str()) |
                  vaktest::makeDirectory(path("out").c_str()),
              0);
    write("in/m.mtl", vaktest::kBlenderMtl);
    Model* cube = vakReadOBJ(write("in/m.obj", vaktest::kBlenderCube).c_str());
    vakWriteOBJ(cube, path("out/m.obj").c_str(), MODE_MATERIAL);
    vakFreeModel(cube);
    std::string obj = vaktest::readFile(path("out/m.obj"));
    EXPECT_THAT(
        obj, testing::EndsWith("\n# 1 groups\n# 3 faces (triangles)\n\n"
                               "o Cube\nusemtl Red\nf 1 3 4\nf 1 4 2\nusemtl Blue\nf 2 4 3\n\n"));
    EXPECT_THAT(obj, testing::Not(testing::HasSubstr("\ng")));
    EXPECT_THAT(vaktest::readFile(path("out/m.mtl")),
                testing::EndsWith("#  \n\n"
                                  "newmtl Blue\n"
                                  "Ka 1.000000 1.000000 1.000000\n"
                                  "Kd 0.000000 0.000000 0.800000\n"
                                  "Ks 0.500000 0.500000 0.500000\n"
                                  "Ns 250.000000\n"
                                  "illum 2\n"
                                  "Ni 1.450000\n"
                                  "\n"
                                  "newmtl Red\n"
                                  "Ka 1.000000 1.000000 1.000000\n"
                                  "Kd 0.800000 0.000000 0.000000\n"
                                  "Ks 0.500000 0.500000 0.500000\n"
                                  "Ns 250.000000\n"
                                  "d 0.500000\n"
                                  "illum 2\n"
                                  "Ni 1.450000\n"
                                  "map_Kd -s 1 1 1 -bm 0.5 /home/me/my textures/red brick.png\n"
                                  "\n"));
}

// Every group's name and corners, by name.
std::map<std::string, std::vector<uint32_t>> groupCorners(const Model* model) {
    std::map<std::string, std::vector<uint32_t>> result;
    for (const Group* group = model->groups; group; group = group->next) {
        std::vector<uint32_t>& corners = result[group->name];
        for (uint32_t i = 0; i < group->numtriangles; i++) {
            const Triangle& t = model->triangles[group->triangles[i]];
            corners.insert(corners.end(), t.vindex, t.vindex + 3);
        }
    }
    return result;
}

TEST_F(WriteOBJ, GroupNamesSurviveRepeatedRoundTrips) {
    write("0.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\ng body\nf 3 2 1\n"
                   "g  two blanks\nf 2 3 1\ng\ttab\nf 1 3 2\ng a b\ng body\nf 2 1 3\n");
    Model* first = vakReadOBJ(path("0.obj").c_str());
    std::map<std::string, std::vector<uint32_t>> expected = groupCorners(first);
    EXPECT_EQ(expected.count(" body") + expected.count("  two blanks") + expected.count("\ttab") +
                  expected.count(" a b"),
              4u);
    // The reader's own "default" goes out without a g line, so it too reads back as itself.
    Model* model = first;
    for (int trip = 1; trip <= 4; trip++) {
        SCOPED_TRACE(trip);
        std::string obj = path(std::to_string(trip) + ".obj");
        vakWriteOBJ(model, obj.c_str(), MODE_NONE);
        vakFreeModel(model);
        model = vakReadOBJ(obj.c_str());
        EXPECT_EQ(groupCorners(model), expected);
    }
    vakFreeModel(model);
}

} // namespace

namespace {

// A model whose material 0 came from elsewhere under another name, or under "default" with
// values of its own: written and read back, every face and group keeps the material of its name
// and values, and the reader's own material 0 comes first.
TEST_F(WriteOBJ, MaterialZeroOfAnyNameReadsBackAsItself) {
    const char* const kFirstNames[] = {"red", "default", "Default", "default2"};
    for (const char* first : kFirstNames) {
        SCOPED_TRACE(first);
        vakFreeModel(model);
        Material shiny = colours(0.5f, 0.25f, 1.0f, 12.0f);
        shiny.illum = 2;
        model = vaktest::ModelBuilder()
                    .path("m.obj")
                    .mtllib("m.mtl")
                    .vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})
                    .triangles({{{1, 2, 3}, {}, {}, 0}, {{1, 3, 2}, {}, {}, 0}})
                    .facematerials({0, 1})
                    .material(first, shiny)
                    .material("blue", colours(0.0f, 0.0f, 0.75f, 100.0f))
                    .group("default", {0, 1}, 0)
                    .build();
        save("w.obj", MODE_MATERIAL);
        Model* back = vaktest::readOBJ(path("w.obj"));
        ASSERT_NE(back, nullptr);
        auto nameOf = [&](uint32_t material) {
            return std::string(back->materials[material].name);
        };
        bool isReaderOwn = strcmp(first, "default") == 0;
        ASSERT_EQ(back->nummaterials, isReaderOwn ? 2u : 3u);
        EXPECT_EQ(nameOf(0), "default");
        ASSERT_NE(back->facematerials, nullptr);
        EXPECT_EQ(nameOf(back->facematerials[0]), first);
        EXPECT_EQ(nameOf(back->facematerials[1]), "blue");
        const Material& read = back->materials[back->facematerials[0]];
        EXPECT_THAT(read.diffuse, testing::ElementsAre(0.25f, 0.25f, 0.25f, 1.0f));
        EXPECT_THAT(read.ambient, testing::ElementsAre(0.5f, 0.5f, 0.5f, 1.0f));
        EXPECT_EQ(read.shininess, 12.0f);
        EXPECT_EQ(read.illum, 2);
        const Group* group = vakFindGroup(back, "default");
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(nameOf(group->material), first);
        // Written again, the same bytes.
        std::string obj = vaktest::readFile(path("w.obj")), mtl = vaktest::readFile(path("w.mtl"));
        vakWriteOBJ(back, path("w.obj").c_str(), MODE_MATERIAL);
        EXPECT_EQ(vaktest::readFile(path("w.mtl")), mtl);
        vakFreeModel(back);
    }
}

} // namespace

namespace {

// Each part of a map statement, its options and its file name, goes out after one blank, and a
// part that is empty not at all: the line reads as it was written; so does a negative illum.
TEST_F(WriteOBJ, MapLinesPutEachPartAfterOneBlank) {
    write("maps.mtl", "newmtl m\nillum -3\nmap_Kd a.png\nmap_Ks -s 2 2 1 b.png\nbump\n"
                      "norm -bm 0.5\nmap_d   spaced  name.png  \n");
    std::string obj = write("maps.obj", "mtllib maps.mtl\nv 0 0 0\nusemtl m\nf 1 1 1\n");
    Model* read = vaktest::readOBJ(obj);
    ASSERT_NE(read, nullptr);
    vakWriteMTL(read, path("out.obj").c_str(), "out.mtl");
    vakFreeModel(read);
    std::vector<std::string> lines;
    for (const char* keyword : {"illum", "map_", "bump", "norm"})
        for (const std::string& line :
             linesStartingWith(vaktest::readFile(path("out.mtl")), keyword))
            lines.push_back(line);
    EXPECT_THAT(lines, testing::ElementsAre("illum -3", "map_Kd a.png", "map_Ks -s 2 2 1 b.png",
                                            "map_d spaced  name.png", "bump", "norm -bm 0.5"));
}

} // namespace

namespace {

// A named group whose own material is not its first face's: one usemtl names the first face's
// after the g line, and the group's own comes after its faces, nothing in between.
TEST_F(WriteOBJ, NamedGroupOpensWithItsFirstFacesMaterial) {
    vakFreeModel(model);
    model = vaktest::ModelBuilder()
                .path("m.obj")
                .mtllib("m.mtl")
                .vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})
                .triangles({{{1, 2, 3}, {}, {}, 0}})
                .facematerials({1})
                .material("default", colours(0.2f, 0.8f, 0.0f, 65.0f))
                .material("red", colours(0.1f, 1.0f, 0.5f, 128.0f))
                .material("blue", colours(0.1f, 0.0f, 0.5f, 128.0f))
                .group("a", {0}, 2)
                .build();
    save("w.obj", MODE_MATERIAL);
    std::string obj = vaktest::readFile(path("w.obj"));
    EXPECT_THAT(obj, testing::HasSubstr("\ng a\nusemtl red\nf 1 2 3\nusemtl blue\n"));
}

} // namespace
