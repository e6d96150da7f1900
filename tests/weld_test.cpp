// Vertex welding: the tolerance test, the collection of distinct vectors and the merge of a
// model's vertices, held to the quadratic first-match definition.
#include "support.h"
#include "vak.h"
#include "weld.h"
#include "weld_reference.h"

#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using vaktest::Vec3;

const float kInf = INFINITY;
const float kNaN = NAN;
const float kTiny = FLT_TRUE_MIN;

bool sameBits(const float* a, const float* b, size_t count) {
    return memcmp(a, b, count * sizeof(float)) == 0;
}

// A 1-based array of triples holding vectors.
std::vector<float> oneBased(const std::vector<Vec3>& vectors) {
    std::vector<float> array(3, 0.0f);
    for (const Vec3& v : vectors)
        array.insert(array.end(), {v.x, v.y, v.z});
    return array;
}

// A model with the given vertices and one triangle per vindex triple, owned by the caller.
Model* modelWith(const std::vector<Vec3>& vertices,
                 const std::vector<std::vector<uint32_t>>& corners) {
    std::vector<Triangle> triangles(corners.size());
    for (size_t t = 0; t < corners.size(); t++)
        for (int k = 0; k < 3; k++)
            triangles[t].vindex[k] = corners[t][k];
    return vaktest::ModelBuilder().vertices(vertices).triangles(triangles).build();
}

std::vector<uint32_t> cornersOf(const Model* model) {
    std::vector<uint32_t> corners;
    for (uint32_t t = 0; t < model->numtriangles; t++)
        corners.insert(corners.end(), model->triangles[t].vindex, model->triangles[t].vindex + 3);
    return corners;
}

struct EqualCase {
    const char* name;
    Vec3 u, v;
    float epsilon;
    bool equal;
};

const EqualCase kEqualCases[] = {
    {"identical", {1, 2, 3}, {1, 2, 3}, 0.5f, true},
    {"within on every axis", {1, 2, 3}, {1.4f, 1.6f, 3.49f}, 0.5f, true},
    {"exactly epsilon apart", {1, 2, 3}, {1, 2, 3.5f}, 0.5f, false},
    {"beyond on the last axis", {1, 2, 3}, {1, 2, 4}, 0.5f, false},
    {"epsilon 0", {1, 2, 3}, {1, 2, 3}, 0, false},
    {"negative epsilon", {1, 2, 3}, {1, 2, 3}, -1, false},
    {"NaN epsilon", {1, 2, 3}, {1, 2, 3}, kNaN, false},
    {"NaN coordinate", {kNaN, 2, 3}, {kNaN, 2, 3}, 1, false},
    {"equal infinities", {kInf, 2, 3}, {kInf, 2, 3}, kInf, false},
    {"infinite epsilon", {-1e30f, 2, 3}, {1e30f, 2, 3}, kInf, true},
    {"overflowing difference", {-FLT_MAX, 0, 0}, {FLT_MAX, 0, 0}, kInf, false},
    {"signed zeros", {0.0f, -0.0f, 0}, {-0.0f, 0.0f, 0}, kTiny, true},
    // 0.5 - (-0.5 + 2^-26) is 1 - 2^-26, below epsilon, but rounds to 1 as a float.
    {"difference rounded up to epsilon", {0.5f, 0, 0}, {-0.5f + 0x1p-26f, 0, 0}, 1, false},
    {"subnormal difference within", {2 * kTiny, 0, 0}, {kTiny, 0, 0}, 2 * kTiny, true},
    {"subnormal difference at epsilon", {2 * kTiny, 0, 0}, {kTiny, 0, 0}, kTiny, false},
};

TEST(NearlyEqual, StrictPerAxisOnTheRoundedDifference) {
    for (const EqualCase& c : kEqualCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vakNearlyEqual(&c.u.x, &c.v.x, c.epsilon), c.equal);
        EXPECT_EQ(vakNearlyEqual(&c.v.x, &c.u.x, c.epsilon), c.equal);
        EXPECT_EQ(vaktest::referenceNearlyEqual(&c.u.x, &c.v.x, c.epsilon), c.equal);
    }
}

struct MergeCase {
    const char* name;
    std::vector<Vec3> before;
    float epsilon;
    std::vector<std::vector<uint32_t>> corners;
    std::vector<Vec3> after;
    std::vector<uint32_t> renumbered;
};

const Vec3 kA = {1, 1, 1}, kB = {2, 1, 1}, kC = {1, 2, 1};

const std::vector<MergeCase> kMergeCases = {
    {"distinct", {kA, kB, kC}, 0.5f, {{1, 2, 3}}, {kA, kB, kC}, {1, 2, 3}},
    {"A B A'",
     {kA, kB, {1.1f, 0.9f, 1.2f}},
     0.5f,
     {{1, 2, 3}, {3, 3, 2}},
     {kA, kB},
     {1, 2, 1, 1, 1, 2}},
    // B is near A and C near B but not A: C is compared with collected vectors only.
    {"chain",
     {{0, 0, 0}, {0.6f, 0, 0}, {1.2f, 0, 0}},
     1,
     {{1, 2, 3}},
     {{0, 0, 0}, {1.2f, 0, 0}},
     {1, 1, 2}},
    {"exactly epsilon apart",
     {{0, 0, 0}, {0, 0.5f, 0}},
     0.5f,
     {{1, 2, 2}},
     {{0, 0, 0}, {0, 0.5f, 0}},
     {1, 2, 2}},
    {"epsilon 0", {kA, kA}, 0, {{1, 2, 1}}, {kA, kA}, {1, 2, 1}},
    {"negative epsilon", {kA, kA}, -1, {{2, 1, 2}}, {kA, kA}, {2, 1, 2}},
    // The first of a cluster keeps its exact position, unaveraged.
    {"first stands",
     {{1.2f, 1, 1}, kA, {0.8f, 1, 1}},
     0.5f,
     {{3, 2, 1}},
     {{1.2f, 1, 1}},
     {1, 1, 1}},
    // Near both collected vectors, nearer the second: the earlier collected wins.
    {"earliest collected wins",
     {{0, 0, 0}, {1, 0, 0}, {0.9f, 0, 0}},
     1,
     {{3, 3, 3}},
     {{0, 0, 0}, {1, 0, 0}},
     {1, 1, 1}},
    {"triangle collapses", {kA, {1.1f, 1, 1}, {1, 1.1f, 1}}, 0.5f, {{1, 2, 3}}, {kA}, {1, 1, 1}},
    // 0 and indices past the array name no vertex and stay or become 0.
    {"corners naming nothing",
     {kA, kA},
     0.5f,
     {{0, 2, 3}, {UINT32_MAX, 1, 0}},
     {kA},
     {0, 1, 0, 0, 1, 0}},
    {"no vertices", {}, 0.5f, {{0, 1, 0}}, {}, {0, 0, 0}},
};

TEST(MergeVertices, EdgeCases) {
    for (const MergeCase& c : kMergeCases) {
        SCOPED_TRACE(c.name);
        Model* model = modelWith(c.before, c.corners);
        vakMergeVertices(model, c.epsilon);
        std::vector<float> after = oneBased(c.after);
        ASSERT_EQ(model->numvertices, c.after.size());
        EXPECT_TRUE(sameBits(model->vertices, after.data(), after.size()));
        EXPECT_EQ(model->numtriangles, c.corners.size());
        EXPECT_EQ(cornersOf(model), c.renumbered);
        vakFreeModel(model);
    }
}

TEST(MergeVertices, LeavesEverythingButPositionsAndVertexIndices) {
    Model* model = modelWith({kA, kA, kB}, {{1, 2, 3}});
    model->numnormals = 1;
    model->normals = vakAllocVectors(1, 3);
    model->normals[3] = 1;
    model->numtexcoords = 2;
    model->texcoords = vakAllocVectors(2, 2);
    model->texcoords[4] = 0.25f;
    model->numfacetnorms = 1;
    model->facetnorms = vakAllocVectors(1, 3);
    model->facetnorms[5] = -1;
    Triangle& triangle = model->triangles[0];
    triangle = {{1, 2, 3}, {1, 1, 1}, {2, 1, 2}, 1};
    Group* group = vakAddGroup(model, "default");
    group->numtriangles = 1;
    group->triangles = (uint32_t*)vakAlloc(1, sizeof(uint32_t));

    vakMergeVertices(model, 0.5f);

    EXPECT_EQ(model->numvertices, 2u);
    Triangle expected = {{1, 1, 2}, {1, 1, 1}, {2, 1, 2}, 1};
    EXPECT_EQ(memcmp(&triangle, &expected, sizeof expected), 0);
    EXPECT_EQ(model->numnormals, 1u);
    EXPECT_EQ(model->normals[3], 1);
    EXPECT_EQ(model->numtexcoords, 2u);
    EXPECT_EQ(model->texcoords[4], 0.25f);
    EXPECT_EQ(model->numfacetnorms, 1u);
    EXPECT_EQ(model->facetnorms[5], -1);
    EXPECT_EQ(model->numgroups, 1u);
    EXPECT_EQ(group->numtriangles, 1u);
    vakFreeModel(model);
}

TEST(UniqueVectors, HandsIndicesBackThroughX) {
    std::vector<float> vectors = oneBased({kA, kB, {1.1f, 1, 1}, kC, kB});
    uint32_t count = 5;
    float* collected = vakUniqueVectors(vectors.data(), &count, 0.5f);
    ASSERT_EQ(count, 3u);
    std::vector<float> expected = oneBased({kA, kB, kC});
    EXPECT_TRUE(sameBits(collected, expected.data(), expected.size()));
    const float kIndices[] = {0, 1, 2, 1, 3, 2};
    for (uint32_t i = 1; i <= 5; i++)
        EXPECT_EQ(vectors[3 * i], kIndices[i]) << i;
    // Only x carries the index; y and z are as they were.
    EXPECT_EQ(vectors[3 * 3 + 1], 1);
    EXPECT_EQ(vectors[3 * 4 + 1], 2);
    free(collected);
}

// Random inputs of the kinds that break spatial hashes: clusters and chains around a few
// centres, offsets of exactly and nearly the tolerance, signed zeros, NaN and infinite
// coordinates, huge coordinates with tiny tolerances, subnormals, and every kind of tolerance.
class Generator {
  public:
    explicit Generator(uint32_t seed) : random(seed) {}

    float epsilon() {
        static const float kChoices[] = {1,     0.25f,   1e-3f, 0.1f, 3e-7f, kTiny, 1e-40f, FLT_MIN,
                                         1e30f, FLT_MAX, kInf,  0,    -0.0f, -1,    kNaN};
        if (pick(3) == 0)
            return std::uniform_real_distribution<float>(1e-4f, 2)(random);
        return kChoices[pick(sizeof kChoices / sizeof kChoices[0])];
    }

    // count vectors as a 1-based array, coordinates drawn around a few centres per axis.
    std::vector<float> vectors(uint32_t count, float epsilon) {
        float unit = isfinite(epsilon) && epsilon > 0 ? epsilon : 1;
        float scale = unit * std::vector<float>{1, 1e3f, 1e6f, 1e9f, 1e20f}[pick(5)];
        std::vector<float> centres;
        uint32_t numcentres = 1 + pick(6);
        for (uint32_t c = 0; c < numcentres; c++)
            centres.push_back(centre(scale, unit));
        std::vector<float> array(3, 0.0f);
        for (uint32_t i = 0; i < 3 * count; i++)
            array.push_back(coordinate(centres[pick((uint32_t)centres.size())], unit));
        return array;
    }

  private:
    uint32_t pick(uint32_t n) {
        return (uint32_t)(random() % n);
    }

    float centre(float scale, float unit) {
        switch (pick(6)) {
        case 0:
            return 0;
        case 1: // a multiple of the tolerance, on a face of any cell grid built from it
            return unit * (float)((int)pick(33) - 16) * std::vector<float>{1, 2, 4, 8}[pick(4)];
        case 2:
            return std::uniform_real_distribution<float>(-1e38f, 1e38f)(random);
        case 3:
            return (float)((int)pick(200) - 100) * kTiny;
        default:
            return std::uniform_real_distribution<float>(-8, 8)(random) * scale;
        }
    }

    float coordinate(float centre, float unit) {
        switch (pick(24)) {
        case 0:
            return kNaN;
        case 1:
            return pick(2) ? kInf : -kInf;
        case 2:
            return pick(2) ? 0.0f : -0.0f;
        case 3: // a few floats away
            return nextafterf(nextafterf(centre, kInf), pick(2) ? kInf : -kInf);
        case 4:
            return pick(2) ? FLT_MAX : -FLT_MAX;
        default: {
            // Offsets of exactly, nearly and half the tolerance, chained up to 3 steps, or any.
            static const float kSteps[] = {0, 0.3f,  0.5f,         0.99f,
                                           1, 1.01f, 1 - 0x1p-24f, 1 + 0x1p-23f};
            float step =
                pick(4) ? kSteps[pick(8)] : std::uniform_real_distribution<float>(0, 1.5f)(random);
            float offset = step * unit * (float)(1 + pick(3)) * (pick(2) ? 1 : -1);
            return centre + offset;
        }
        }
    }

    std::mt19937 random;
};

// Compares vakUniqueVectors and vakMergeVertices with the definition on one input.
void expectDefinition(const std::vector<float>& input, uint32_t count, float epsilon) {
    vaktest::ReferenceWeld reference = vaktest::referenceWeld(input.data(), count, epsilon);
    uint32_t distinct = (uint32_t)(reference.collected.size() / 3 - 1);

    std::vector<float> vectors = input;
    uint32_t numvectors = count;
    float* collected = vakUniqueVectors(vectors.data(), &numvectors, epsilon);
    ASSERT_EQ(numvectors, distinct);
    EXPECT_TRUE(sameBits(collected + 3, reference.collected.data() + 3, 3 * (size_t)distinct));
    for (uint32_t i = 1; i <= count; i++)
        ASSERT_EQ(vectors[3 * i], (float)reference.remap[i]) << "vector " << i;
    free(collected);

    std::vector<std::vector<uint32_t>> corners;
    for (uint32_t i = 0; i <= count + 1; i += 3)
        corners.push_back({i, std::min(i + 1, count), std::min(i + 2, count)});
    std::vector<uint32_t> renumbered;
    for (const std::vector<uint32_t>& triangle : corners)
        for (uint32_t index : triangle)
            renumbered.push_back(index <= count ? reference.remap[index] : 0);
    Model* model = modelWith({}, corners);
    free(model->vertices);
    model->vertices = vakAllocVectors(count, 3);
    memcpy(model->vertices, input.data(), input.size() * sizeof(float));
    model->numvertices = count;
    // Every vertex a colour of its own; each kept vertex keeps the colour of the first vertex of
    // its cluster, the one the definition collects.
    model->colors = vakAllocVectors(count, 3);
    for (uint32_t i = 1; i <= count; i++)
        for (int k = 0; k < 3; k++)
            model->colors[3 * i + k] = (float)(3 * i + k);
    std::vector<float> colours(3 * ((size_t)distinct + 1), 0.0f);
    for (uint32_t i = count; i >= 1; i--)
        for (int k = 0; k < 3; k++)
            colours[3 * reference.remap[i] + k] = (float)(3 * i + k);
    vakMergeVertices(model, epsilon);
    ASSERT_EQ(model->numvertices, distinct);
    EXPECT_TRUE(sameBits(model->vertices, reference.collected.data(), reference.collected.size()));
    EXPECT_EQ(cornersOf(model), renumbered);
    EXPECT_EQ(std::vector<float>(model->colors, model->colors + colours.size()), colours);
    vakFreeModel(model);
}

// Runs of equal vertices one after another, each of a colour of its own: the first of a run
// keeps its colour, wherever the run lies and however long it is.
TEST(Weld, ConsecutiveDuplicatesKeepTheFirstOnesColour) {
    std::mt19937 random(5);
    for (uint32_t trial = 0; trial < 200; trial++) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        std::vector<Vec3> vertices;
        while (vertices.size() < 1 + trial % 60) {
            Vec3 v = {(float)(random() % 4), (float)(random() % 3), 0.5f * (float)(random() % 2)};
            for (uint32_t n = 1 + random() % 4; n > 0; n--)
                vertices.push_back(v);
        }
        expectDefinition(oneBased(vertices), (uint32_t)vertices.size(), 0.25f);
        if (HasFatalFailure())
            return;
    }
}

TEST(Weld, MatchesTheQuadraticDefinitionOnRandomInputs) {
    for (uint32_t trial = 0; trial < 3000; trial++) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        Generator generator(trial);
        float epsilon = generator.epsilon();
        uint32_t count = 1 + trial % 250;
        expectDefinition(generator.vectors(count, epsilon), count, epsilon);
        if (HasFatalFailure())
            return;
    }
}

// Keys under which neighbouring cells have neighbouring homes and equal tags, or all cells one
// home, so that the runs of different cells run into each other and only positions tell their
// vectors apart: searches that stop early in a run must still find the first match.
const uint64_t kStep = uint64_t(1) << 55; // at most one home apart in tables of these counts
const VakWeldKey kSharedRunKeys[] = {
    {{0, 0, 0}, 0}, {{kStep, kStep, kStep}, 0}, {{kStep, 2 * kStep, 4 * kStep}, 3 * kStep}};

TEST(Weld, MatchesTheQuadraticDefinitionUnderKeysWhoseCellsShareRuns) {
    for (const VakWeldKey& key : kSharedRunKeys) {
        for (uint32_t trial = 0; trial < 1000; trial++) {
            SCOPED_TRACE("trial " + std::to_string(trial));
            Generator generator(trial);
            float epsilon = generator.epsilon();
            uint32_t count = 1 + trial % 250;
            vakWeldProbe = {true, key, 0, 0};
            expectDefinition(generator.vectors(count, epsilon), count, epsilon);
            vakWeldProbe = {};
            if (HasFatalFailure())
                return;
        }
    }
}

// Dense vectors crowd cells past what one cell takes, so that later vectors go to narrower cells:
// the search must find the first match among both, under a fresh key and under keys whose cells
// share runs.
TEST(Weld, MatchesTheQuadraticDefinitionOnDenseClusters) {
    // Thousands of vectors in a few tolerances: long chains, many candidates per cell.
    for (uint32_t trial = 0; trial < 4; trial++) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        std::mt19937 random(trial);
        std::uniform_real_distribution<float> within(-3, 3);
        std::vector<float> vectors(3, 0.0f);
        for (int i = 0; i < 3 * 4000; i++)
            vectors.push_back(within(random));
        expectDefinition(vectors, 4000, 0.5f);
        vakWeldProbe = {true, kSharedRunKeys[trial % 3], 0, 0};
        expectDefinition(vectors, 4000, 0.5f);
        vakWeldProbe = {};
    }
}

// side^3 points of the whole-number grid, exactly the tolerance 1 apart, in a fixed random order:
// nothing welds, every cell is as full as it can be.
std::vector<float> shuffledGrid(uint32_t side) {
    std::vector<Vec3> points;
    for (uint32_t i = 0; i < side * side * side; i++)
        points.push_back({(float)(i % side), (float)(i / side % side), (float)(i / side / side)});
    std::shuffle(points.begin(), points.end(), std::mt19937(7));
    return oneBased(points);
}

// The densest cells there are: vectors the tolerance apart on every axis. Wide cells would hold
// thousands of them; crowded cells hand their later vectors to narrow ones, so each search passes
// a bounded number of entries, and vectors exactly the tolerance apart never weld.
TEST(Weld, GridOfTheToleranceMatchesTheDefinitionInBoundedWork) {
    std::vector<float> small = shuffledGrid(16);
    expectDefinition(small, 16 * 16 * 16, 1);

    // The work depends on the key, so the keys are fixed: a weld whose first key serves needs
    // no other, and its work is then the same on every run. One whose first key meets a crowded
    // search draws a fresh key, whose work no run can repeat; few keys may need one.
    const uint32_t side = 30, count = side * side * side;
    std::vector<float> grid = shuffledGrid(side);
    std::mt19937_64 random(2024);
    uint32_t redrawn = 0;
    for (int trial = 0; trial < 8; trial++) {
        SCOPED_TRACE("key " + std::to_string(trial));
        VakWeldKey key = {{random(), random(), random()}, random()};
        std::vector<float> vectors = grid;
        uint32_t numvectors = count;
        vakWeldProbe = {true, key, 0, 0};
        float* collected = vakUniqueVectors(vectors.data(), &numvectors, 1);
        VakWeldProbe probe = vakWeldProbe;
        vakWeldProbe = {};
        free(collected);
        EXPECT_EQ(numvectors, count);
        if (probe.attempts > 1)
            redrawn++;
        else
            EXPECT_LT(probe.steps, 400u * count);
    }
    EXPECT_LE(redrawn, 2u);
}

// More distinct vertices than a float counts exactly: a float transport would send the corner
// naming vertex 2^24 + 1 to 2^24.
// Colours shrink with the vertices, each kept vertex keeping its own, not its cluster's others'.
TEST(MergeVertices, KeepsTheColourOfEachKeptVertex) {
    Model* model = vaktest::ModelBuilder()
                       .vertices({kA, kB, {1.1f, 1, 1}, kC, kB})
                       .colors({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}})
                       .triangles({{{1, 2, 3}, {}, {}, 0}, {{3, 4, 5}, {}, {}, 0}})
                       .build();
    vakMergeVertices(model, 0.5f);
    ASSERT_EQ(model->numvertices, 3u);
    EXPECT_EQ(std::vector<float>(model->colors, model->colors + 12),
              (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}));
    EXPECT_EQ(cornersOf(model), (std::vector<uint32_t>{1, 2, 1, 1, 3, 2}));
    vakFreeModel(model);
}

// Lines and points are renumbered with the triangles; an index past the vertices becomes 0.
TEST(MergeVertices, RenumbersLinesAndPoints) {
    const char kObj[] = "v 0 0 0\nv 1 0 0\nv 0 0 0.1\nv 1 0.1 0\nf 1 2 3\nl 3 4 1\np 4 2 3\n";
    Model* model = vakReadOBJFromMemory(kObj, strlen(kObj), "m.obj");
    model->points[1].vindex = 9;
    vakMergeVertices(model, 0.5f);
    ASSERT_EQ(model->numvertices, 2u);
    EXPECT_EQ(cornersOf(model), (std::vector<uint32_t>{1, 2, 1}));
    std::vector<uint32_t> ends, points;
    for (uint32_t s = 0; s < model->numsegments; s++)
        ends.insert(ends.end(), model->segments[s].vindex, model->segments[s].vindex + 2);
    for (uint32_t p = 0; p < model->numpoints; p++)
        points.push_back(model->points[p].vindex);
    EXPECT_EQ(ends, (std::vector<uint32_t>{1, 2, 2, 1}));
    EXPECT_EQ(points, (std::vector<uint32_t>{2, 0, 1}));
    vakFreeModel(model);
}

TEST(MergeVertices, KeepsExactIndicesBeyondFloatRange) {
    const uint32_t count = (1u << 24) + 2;
    Model* model = modelWith({}, {{(1u << 24) + 1, count, count + 1}});
    free(model->vertices);
    model->vertices = vakAllocVectors(count, 3);
    model->numvertices = count;
    // Points of a unit grid, far apart for the tolerance: one probe and one candidate each.
    for (uint32_t i = 1; i <= count; i++) {
        model->vertices[3 * i + 0] = (float)(i % 4096) + 0.5f;
        model->vertices[3 * i + 1] = (float)(i / 4096) + 0.5f;
        model->vertices[3 * i + 2] = 0.5f;
    }
    // The last vertex repeats vertex 2^24, so 2^24 + 1 distinct remain.
    memcpy(&model->vertices[3 * count], &model->vertices[3 * (count - 2)], 3 * sizeof(float));
    vakMergeVertices(model, 0.01f);
    EXPECT_EQ(model->numvertices, count - 1);
    EXPECT_EQ(cornersOf(model), (std::vector<uint32_t>{(1u << 24) + 1, 1u << 24, 0}));
    vakFreeModel(model);
}

// An attacker who knew the key would place vectors in cells that all share one bucket, so that
// each vector is compared with every one collected before it. The key below gives every cell
// the same hash. The weld must notice the crowd, draw a key of its own and stay linear: the
// quadratic search would test some 4 * 10^8 candidates here.
TEST(Weld, CellsCrowdedIntoOneBucketUnderItsKeyCostLinearWork) {
    const uint32_t side = 200, cells = side * side / 2, count = 2 * cells;
    const float epsilon = 1;
    const VakWeldKey kEveryCellAlike = {{0, 0, 0}, 0};
    // Vectors 8 tolerances apart, then a near twin of each.
    std::vector<Vec3> vertices;
    for (int twin = 0; twin < 2; twin++)
        for (uint32_t c = 0; c < cells; c++)
            vertices.push_back({8.0f * (float)(c % side) + 4 + 0.25f * (float)twin,
                                8.0f * (float)(c / side) + 4, 4});
    std::vector<std::vector<uint32_t>> corners;
    std::vector<uint32_t> renumbered;
    for (uint32_t i = 1; i <= count; i++) {
        ASSERT_EQ(vakWeldHome(kEveryCellAlike, count, epsilon, &vertices[i - 1].x), 0u);
        if (i % 3 == 1)
            corners.push_back({});
        corners.back().push_back(i);
        renumbered.push_back(i <= cells ? i : i - cells);
    }
    for (; corners.back().size() < 3; renumbered.push_back(0))
        corners.back().push_back(0);
    Model* model = modelWith(vertices, corners);

    vakWeldProbe = {true, kEveryCellAlike, 0, 0};
    vakMergeVertices(model, epsilon);
    VakWeldProbe probe = vakWeldProbe;
    vakWeldProbe = {};
    EXPECT_GT(probe.attempts, 1u);
    EXPECT_LT(probe.steps, 400u * count);
    ASSERT_EQ(model->numvertices, cells);
    std::vector<float> expected = oneBased({vertices.begin(), vertices.begin() + cells});
    EXPECT_TRUE(sameBits(model->vertices, expected.data(), expected.size()));
    EXPECT_EQ(cornersOf(model), renumbered);
    vakFreeModel(model);
}

} // namespace
