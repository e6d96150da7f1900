// Bounds, centring, scaling and winding.
#include "support.h"
#include "vak.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include <vector>

namespace {

using vaktest::Vec3;

// A model holding only the given vertices, owned by the caller (vakFreeModel).
Model* modelWith(const std::vector<Vec3>& vertices) {
    return vaktest::ModelBuilder().vertices(vertices).build();
}

// Vertices count from 1 and the three floats of slot 0 are unused, so vertex 1 is read from floats
// 3, 4 and 5. Passing 0 would read the unused slot.
Vec3 vertex(const Model* model, uint32_t i) {
    return {model->vertices[3 * i], model->vertices[3 * i + 1], model->vertices[3 * i + 2]};
}

// Compares bytes because == takes -0 and 0 for equal and a NaN for unequal to itself; the tests of
// signed zeros and NaNs need the opposite.
bool sameBits(float a, float b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

// One row for the fit test: extent is what vakExtent must measure before the fit, scale what
// vakFitUnitCube must return, and after[i - 1] where vertex i must end. Results are compared
// exactly, so a factor such as 2.0 / 6 is rounded to float in the row.
struct FitCase {
    const char* name;
    std::vector<Vec3> before;
    Vec3 extent;
    float scale;
    std::vector<Vec3> after;
};

// In the second row x measures |3| + |-1| = 4 and y 2, so the factor is 2 / 4 = 0.5. The centre of
// x is 1, which takes -1 to -1, 3 to 1 and 0 to -0.5.
const FitCase kFitCases[] = {
    // |max| + |min| measures 5 for a range from 2 to 3, so the fit leaves it at -0.2..0.2.
    {"x from 2 to 3", {{2, 0, 0}, {3, 0, 0}}, {5, 0, 0}, 0.4f, {{-0.2f, 0, 0}, {0.2f, 0, 0}}},
    {"x from -1 to 3, y from -1 to 1",
     {{-1, -1, 0}, {3, 1, 0}, {0, 0, 0}},
     {4, 2, 0},
     0.5f,
     {{-1, -0.5f, 0}, {1, 0.5f, 0}, {-0.5f, 0, 0}}},
    {"one vertex", {{1, 2, 3}}, {2, 4, 6}, (float)(2.0 / 6), {{0, 0, 0}}},
    // Every size 0: nothing to scale by, so the factor is 1 and the model stays put.
    {"all vertices at the origin", {{0, 0, 0}, {0, 0, 0}}, {0, 0, 0}, 1, {{0, 0, 0}, {0, 0, 0}}},
    {"no vertices", {}, {0, 0, 0}, 1, {}},
    // The scan starts from vertex 1 and never takes a NaN as a bound.
    {"a NaN after vertex 1",
     {{1, 0, 0}, {NAN, 0, 0}, {-2, 0, 0}},
     {3, 0, 0},
     (float)(2.0 / 3),
     {{1, 0, 0}, {NAN, 0, 0}, {-1, 0, 0}}},
};

void expectVec(Vec3 actual, Vec3 expected) {
    // A NaN equals nothing, itself included, so it needs its own branch. Only x has one: a row
    // expecting NaN in y or z would fail whatever the result.
    if (isnan(expected.x))
        EXPECT_TRUE(isnan(actual.x));
    else
        EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.z, expected.z);
}

TEST(FitUnitCube, MeasuresCentresAndScales) {
    for (const FitCase& c : kFitCases) {
        SCOPED_TRACE(c.name);
        Model* model = modelWith(c.before);
        float dimensions[3];
        // Measured before the fit, which moves the vertices in place.
        vakExtent(model, dimensions);
        expectVec({dimensions[0], dimensions[1], dimensions[2]}, c.extent);
        EXPECT_EQ(vakFitUnitCube(model), c.scale);
        for (uint32_t i = 1; i <= model->numvertices; i++)
            expectVec(vertex(model, i), c.after[i - 1]);
        vakFreeModel(model);
    }
}

TEST(FitUnitCube, SecondFitStretchesRangesThatNowContainZero) {
    Model* model = modelWith({{2, 0, 0}, {3, 0, 0}});
    vakFitUnitCube(model);
    // The first fit left x at -0.2..0.2, which now measures 0.2 + 0.2 = 0.4, so the factor is 2 /
    // 0.4 = 5 and the range becomes -1..1.
    EXPECT_EQ(vakFitUnitCube(model), 5);
    EXPECT_EQ(vertex(model, 1).x, -1);
    EXPECT_EQ(vertex(model, 2).x, 1);
    vakFreeModel(model);
}

TEST(FitUnitCube, LeavesNormalsAndTextureCoordinatesAlone) {
    Model* model = modelWith({{2, 4, 0}, {3, 5, 1}});
    model->numnormals = 1;
    model->normals = vakAllocVectors(1, 3);
    // Normal 1 starts at float 3 and, with two floats to a vector, texture coordinate 1 starts at
    // float 2: slot 0 is unused in these arrays too.
    model->normals[3] = 0.6f;
    model->normals[4] = 0.8f;
    model->numtexcoords = 1;
    model->texcoords = vakAllocVectors(1, 2);
    model->texcoords[2] = 0.25f;
    vakFitUnitCube(model);
    EXPECT_EQ(model->normals[3], 0.6f);
    EXPECT_EQ(model->normals[4], 0.8f);
    EXPECT_EQ(model->texcoords[2], 0.25f);
    vakFreeModel(model);
}

// Finite coordinates whose sizes lie beyond the float range, or so small that no float factor
// reaches the cube, still give finite results inside the cube.
TEST(FitUnitCube, StaysFiniteAtTheEdgesOfTheFloatRange) {
    struct Case {
        const char* name;
        std::vector<Vec3> before;
        float extent;
    };
    // In the first case x would measure 6e38, so the extent must stop at FLT_MAX instead of
    // becoming infinite. In the second, 2 / 1e-44 is beyond any float, so the vertices stay far
    // short of 1 and the test can only ask for an upper bound.
    const Case cases[] = {
        {"sizes beyond FLT_MAX", {{3e38f, -FLT_MAX, 1}, {-3e38f, FLT_MAX, 2}}, FLT_MAX},
        {"sizes below 2 / FLT_MAX", {{0, 0, 0}, {1e-44f, 2e-45f, 0}}, 1e-44f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model* model = modelWith(c.before);
        float dimensions[3];
        vakExtent(model, dimensions);
        EXPECT_EQ(dimensions[0], c.extent);
        float scale = vakFitUnitCube(model);
        // A factor rounded to 0 would put every vertex at the origin and still pass the checks
        // below, so it is ruled out here.
        EXPECT_TRUE(isfinite(scale) && scale > 0);
        for (uint32_t i = 1; i <= model->numvertices; i++) {
            Vec3 v = vertex(model, i);
            for (float coordinate : {v.x, v.y, v.z}) {
                EXPECT_TRUE(isfinite(coordinate));
                EXPECT_LE(fabsf(coordinate), 1.0f);
            }
        }
        vakFreeModel(model);
    }
}

// The expected results are those of plain comparisons: negate only if the value is below 0, and
// take the second argument only if it is greater. Both tests are false for a NaN and for zeros of
// either sign, so the value or first argument comes back unchanged, whereas fabsf would clear the
// sign bit.
TEST(AbsAndMax, KeepSignedZerosNaNsAndTheFirstOfEqualValues) {
    EXPECT_EQ(vakAbs(-2.5f), 2.5f);
    EXPECT_TRUE(sameBits(vakAbs(-0.0f), -0.0f));
    EXPECT_TRUE(sameBits(vakAbs(-NAN), -NAN));
    EXPECT_EQ(vakMax(1, 2), 2);
    EXPECT_EQ(vakMax(2, 1), 2);
    EXPECT_TRUE(sameBits(vakMax(-0.0f, 0.0f), -0.0f));
    EXPECT_TRUE(sameBits(vakMax(0.0f, -0.0f), 0.0f));
    EXPECT_EQ(vakMax(1, NAN), 1);
    EXPECT_TRUE(isnan(vakMax(NAN, 1)));
}

TEST(ScaleUniform, MultipliesVerticesOnly) {
    Model* model = modelWith({{1, -2, 0.5f}, {3, 4, -5}});
    model->numnormals = 1;
    model->normals = vakAllocVectors(1, 3);
    model->normals[5] = 1;
    vakScaleUniform(model, 1);
    expectVec(vertex(model, 1), {1, -2, 0.5f});
    vakScaleUniform(model, 2);
    expectVec(vertex(model, 1), {2, -4, 1});
    expectVec(vertex(model, 2), {6, 8, -10});
    EXPECT_EQ(model->normals[5], 1);
    vakFreeModel(model);
}

// Two triangles with every index distinct, facet normals, and vertex normals and texture
// coordinates that the counts include only as asked: the arrays are there either way.
Model* windingModel(bool countNormals, bool countTexcoords) {
    // Gives count vectors of evenly spaced values: run(1.5f, 0.5f, 2) is {1.5, 2, 2.5}, {3, 3.5,
    // 4}. No value is 0 or repeated, so a component left unnegated or moved shows up, and the
    // steps are exact in float.
    auto run = [](float first, float step, uint32_t count) {
        std::vector<Vec3> vectors;
        for (uint32_t i = 0; i < count; i++, first += 3 * step)
            vectors.push_back({first, first + step, first + 2 * step});
        return vectors;
    };
    Model* model =
        vaktest::ModelBuilder()
            .vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}})
            .triangles({{{1, 2, 3}, {1, 2, 3}, {4, 5, 6}, 1}, {{2, 4, 3}, {4, 5, 6}, {1, 2, 3}, 2}})
            .facetnorms(run(1.5f, 0.5f, 2))
            .normals(run(-0.75f, -0.25f, 6))
            .texcoords(std::vector<vaktest::Vec2>(6))
            .build();
    model->numnormals = countNormals ? 6 : 0;
    model->numtexcoords = countTexcoords ? 6 : 0;
    return model;
}

struct FlipCase {
    const char* name;
    bool countNormals, countTexcoords;
    // Compared byte for byte, in the order vindex, nindex, tindex, findex.
    Triangle first; // triangle 0 afterwards
};

// The counts, not the array pointers, decide which indices are exchanged and which normals
// negated; corner 1 and findex stay.
const FlipCase kFlipCases[] = {
    {"normals and texture coordinates", true, true, {{3, 2, 1}, {3, 2, 1}, {6, 5, 4}, 1}},
    {"texture coordinates only", false, true, {{3, 2, 1}, {1, 2, 3}, {6, 5, 4}, 1}},
    {"normals only", true, false, {{3, 2, 1}, {3, 2, 1}, {4, 5, 6}, 1}},
    {"neither", false, false, {{3, 2, 1}, {1, 2, 3}, {4, 5, 6}, 1}},
};

TEST(FlipWinding, ExchangesCornersZeroAndTwoAndNegatesCountedNormals) {
    for (const FlipCase& c : kFlipCases) {
        SCOPED_TRACE(c.name);
        Model* model = windingModel(c.countNormals, c.countTexcoords);
        // The flip works in place, so a second model built alike keeps the values to compare with.
        Model* original = windingModel(c.countNormals, c.countTexcoords);
        vakFlipWinding(model);
        EXPECT_EQ(memcmp(&model->triangles[0], &c.first, sizeof(Triangle)), 0);
        // Six normals and the unused slot 0 make 21 floats; two facet normals and theirs make 9,
        // hence the inner bound on k. Facet normals are negated whatever the counts say, vertex
        // normals only when counted, and slot 0 stays as it was.
        for (int k = 0; k < 21; k++) {
            bool negated = k >= 3 && c.countNormals;
            if (k < 9) {
                EXPECT_EQ(model->facetnorms[k], k >= 3 ? -original->facetnorms[k] : 0) << k;
            }
            EXPECT_EQ(model->normals[k], negated ? -original->normals[k] : original->normals[k])
                << k;
        }
        // Exchanging and negating twice must restore the arrays bit for bit.
        vakFlipWinding(model);
        EXPECT_EQ(memcmp(model->triangles, original->triangles, 2 * sizeof(Triangle)), 0);
        EXPECT_EQ(memcmp(model->facetnorms, original->facetnorms, 9 * sizeof(float)), 0);
        EXPECT_EQ(memcmp(model->normals, original->normals, 21 * sizeof(float)), 0);
        vakFreeModel(model);
        vakFreeModel(original);
    }
}

// Each EXPECT_DEATH runs its call in a child process, so model is still valid here and is freed
// once at the end. The messages are matched as assert prints them, so the library must be built
// with assertions on.
TEST(TransformDeathTest, PreconditionsNameTheFailedExpression) {
    Model empty = {};
    float dimensions[3];
    Model* model = modelWith({{1, 2, 3}});
    EXPECT_DEATH(vakExtent(nullptr, dimensions), "Assertion `model' failed");
    EXPECT_DEATH(vakExtent(&empty, dimensions), "Assertion `model->vertices' failed");
    EXPECT_DEATH(vakExtent(model, nullptr), "Assertion `dimensions' failed");
    EXPECT_DEATH(vakFitUnitCube(nullptr), "Assertion `model' failed");
    EXPECT_DEATH(vakFitUnitCube(&empty), "Assertion `model->vertices' failed");
    EXPECT_DEATH(vakFlipWinding(nullptr), "Assertion `model' failed");
    vakFreeModel(model);
}

} // namespace
