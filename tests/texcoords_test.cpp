// Planar and sphere-mapped texture coordinates, held bit for bit to the mapping written out
// step by step, and the texture indices of grouped triangles.
#include "support.h"
#include "vak.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using vaktest::Vec3;

struct Pair {
    float s, t;
};

// A model with the given vertices, normals and triangles, owned by the caller.
Model* modelWith(const std::vector<Vec3>& vertices, const std::vector<Vec3>& normals = {},
                 const std::vector<Triangle>& triangles = {}) {
    return vaktest::ModelBuilder().vertices(vertices).normals(normals).triangles(triangles).build();
}

Pair pairOf(const Model* model, uint32_t i) {
    return {model->texcoords[2 * i], model->texcoords[2 * i + 1]};
}

bool sameBits(Pair a, Pair b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

// The sphere-mapped pair of one normal, each step rounded where the definition stores it.
Pair referenceSphere(Vec3 n) {
    float zz = n.z * n.z, yy = n.y * n.y;
    float projected = zz + yy;
    float r = (float)sqrt((double)projected);
    float rr = r * r, xx = n.x * n.x;
    float full = rr + xx;
    float rho = (float)sqrt((double)full);
    float polar = 0, azimuth = 0;
    if (r != 0.0f) {
        if (n.x == 0.0f) {
            polar = 1.5707964f;
        } else {
            float ratio = n.x / rho;
            polar = (float)acos((double)ratio);
        }
        if (n.y == 0.0f) {
            azimuth = 1.5707961f;
        } else {
            float ratio = n.y / r;
            double angle = asin((double)ratio);
            azimuth = (float)(angle + 1.570796325);
        }
    }
    const double pi = 3.14159265;
    return {(float)(azimuth / pi), (float)(polar / pi)};
}

// The planar pairs of a model's vertices: the sizes |max| + |min| per axis from a scan that
// starts at vertex 1, the factor 2 over the largest, then x and z scaled and moved to 0..1.
std::vector<Pair> referencePlanar(const std::vector<Vec3>& vertices) {
    float max[3], min[3];
    memcpy(max, &vertices[0], sizeof max);
    memcpy(min, &vertices[0], sizeof min);
    for (const Vec3& v : vertices) {
        const float* c = &v.x;
        for (int k = 0; k < 3; k++) {
            if (max[k] < c[k])
                max[k] = c[k];
            if (min[k] > c[k])
                min[k] = c[k];
        }
    }
    float sizes[3];
    for (int k = 0; k < 3; k++)
        sizes[k] = fabsf(max[k]) + fabsf(min[k]);
    float largest = sizes[0];
    if (sizes[1] > largest)
        largest = sizes[1];
    if (sizes[2] > largest)
        largest = sizes[2];
    float scale = (float)(2.0 / largest);
    std::vector<Pair> pairs;
    for (const Vec3& v : vertices) {
        float x = scale * v.x;
        float z = scale * v.z;
        pairs.push_back({(float)((x + 1.0) / 2.0), (float)((z + 1.0) / 2.0)});
    }
    return pairs;
}

struct SphereCase {
    Vec3 normal;
    Pair pair;
};

const SphereCase kSphereCases[] = {
    {{0, 1, 0}, {1, 0.5f}},
    {{0, 0, 1}, {0.49999994f, 0.5f}},
    {{0, 0, -1}, {0.49999994f, 0.5f}},
    {{1, 0, 0}, {0, 0}},
    {{-1, 0, 0}, {0, 0}},
    {{0, 0, 0}, {0, 0}},
    {{0, 5, 0}, {1, 0.5f}},
};

TEST(SphereMapTexCoords, ListedValues) {
    std::vector<Vec3> normals;
    for (const SphereCase& c : kSphereCases)
        normals.push_back(c.normal);
    normals.push_back({0, -1, 0});
    Model* model = modelWith({}, normals);
    vakSphereMapTexCoords(model);
    ASSERT_EQ(model->numtexcoords, normals.size());
    for (uint32_t i = 0; i < sizeof kSphereCases / sizeof kSphereCases[0]; i++) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(sameBits(pairOf(model, i + 1), kSphereCases[i].pair));
        EXPECT_TRUE(sameBits(pairOf(model, i + 1), referenceSphere(normals[i])));
    }
    // (0, -1, 0): the arc sine of -1 plus a constant slightly below pi / 2.
    Pair down = pairOf(model, model->numnormals);
    EXPECT_TRUE(sameBits(down, referenceSphere({0, -1, 0})));
    EXPECT_LT(down.s, 0);
    EXPECT_NEAR(down.s, -5.7e-10, 0.1e-10);
    EXPECT_EQ(down.t, 0.5f);
    vakFreeModel(model);
}

// Normals of every scale, with zero, signed zero and equal components, against the reference.
// Where the reference's rounding takes a ratio past 1 (squares in the subnormal range) it gives
// NaN; the library brings the ratio back to 1 and stays finite.
TEST(SphereMapTexCoords, MatchesTheDefinitionBitForBit) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::uniform_int_distribution<int> exponent(-70, 70);
    std::vector<Vec3> normals;
    for (int i = 0; i < 20000; i++) {
        float scale = powf(2, (float)exponent(random) / (i % 4 ? 8.0f : 1.0f));
        float c[3];
        for (float& component : c) {
            int kind = (int)(random() % 8);
            component = kind == 0 ? 0.0f : kind == 1 ? -0.0f : unit(random) * scale;
        }
        if (i % 5 == 0)
            c[2] = c[1];
        normals.push_back({c[0], c[1], c[2]});
        normals.push_back({c[0], c[1], -c[2]});
    }
    Model* model = modelWith({}, normals);
    vakSphereMapTexCoords(model);
    int repaired = 0;
    for (uint32_t i = 0; i < normals.size(); i++) {
        Pair pair = pairOf(model, i + 1), expected = referenceSphere(normals[i]);
        SCOPED_TRACE(testing::Message()
                     << normals[i].x << " " << normals[i].y << " " << normals[i].z);
        if (isnan(expected.s) || isnan(expected.t)) {
            repaired++;
            EXPECT_TRUE(pair.s >= -1e-9f && pair.s <= 1 && pair.t >= 0 && pair.t <= 1);
        } else {
            ASSERT_TRUE(sameBits(pair, expected));
        }
        // The sign of z plays no part.
        if (i % 2) {
            ASSERT_TRUE(sameBits(pair, pairOf(model, i)));
        }
    }
    EXPECT_GT(repaired, 0);
    vakFreeModel(model);
}

TEST(SphereMapTexCoords, OnlyTheDirectionMatters) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(-1, 1);
    for (int i = 0; i < 1000; i++) {
        Vec3 n = {unit(random), unit(random), unit(random)};
        Model* model =
            modelWith({}, {n, {n.x * 8, n.y * 8, n.z * 8}, {n.x / 64, n.y / 64, n.z / 64}});
        vakSphereMapTexCoords(model);
        ASSERT_TRUE(sameBits(pairOf(model, 1), pairOf(model, 2)));
        ASSERT_TRUE(sameBits(pairOf(model, 1), pairOf(model, 3)));
        vakFreeModel(model);
    }
}

struct PlanarCase {
    const char* name;
    std::vector<Vec3> vertices;
    std::vector<Pair> pairs;
};

const std::vector<PlanarCase> kPlanarCases = {
    {"centred, largest size 4",
     {{-2, 0, 0}, {2, 0, 0}, {0, 0, -2}, {0, 0, 2}, {0, 0, 0}, {1, 1, -1}},
     {{0, 0.5f}, {1, 0.5f}, {0.5f, 0}, {0.5f, 1}, {0.5f, 0.5f}, {0.75f, 0.25f}}},
    {"y plays no part", {{1, -3, 1}, {1, 3, 1}}, {{2 / 3.0f, 2 / 3.0f}, {2 / 3.0f, 2 / 3.0f}}},
    // Sizes 5, 0, 0 by the |max| + |min| measure: not clamped to 0..1.
    {"x from 2 to 3",
     {{2, 0, 0}, {2.5f, 0, 0}, {3, 0, 0}},
     {{0.9f, 0.5f}, {1, 0.5f}, {1.1f, 0.5f}}},
    // 2 over the size is beyond every float; the factor stays in double.
    {"subnormal size", {{-FLT_TRUE_MIN, 0, 0}, {FLT_TRUE_MIN, 0, 0}}, {{0, 0.5f}, {1, 0.5f}}},
    {"all at the origin", {{0, 0, 0}, {-0.0f, -0.0f, -0.0f}}, {{0.5f, 0.5f}, {0.5f, 0.5f}}},
};

TEST(PlanarTexCoords, Examples) {
    for (const PlanarCase& c : kPlanarCases) {
        SCOPED_TRACE(c.name);
        Model* model = modelWith(c.vertices);
        vakPlanarTexCoords(model);
        ASSERT_EQ(model->numtexcoords, c.vertices.size());
        for (uint32_t i = 0; i < c.pairs.size(); i++) {
            EXPECT_FLOAT_EQ(pairOf(model, i + 1).s, c.pairs[i].s) << i;
            EXPECT_FLOAT_EQ(pairOf(model, i + 1).t, c.pairs[i].t) << i;
        }
        vakFreeModel(model);
    }
}

// A centred model whose extent overflows float, or whose factor only a subnormal float would
// hold, still maps every vertex within 0..1, its ends to 0 and 1.
TEST(PlanarTexCoords, CentredModelsOfExtremeSizeMapWithinTheUnitSquare) {
    const float extents[] = {3e38f, FLT_MAX, 1.5e38f, 1.7e38f, 1e38f, FLT_MIN, 1e-40f};
    for (float extent : extents) {
        SCOPED_TRACE(extent);
        std::vector<Vec3> vertices = {{-extent, 0, extent}, {extent, 0, -extent}, {0, 0, 0}};
        std::mt19937 random(5);
        std::uniform_real_distribution<float> coordinate(-1, 1);
        for (int i = 0; i < 200; i++)
            vertices.push_back({coordinate(random) * extent, 0, coordinate(random) * extent});
        Model* model = modelWith(vertices);
        vakPlanarTexCoords(model);
        EXPECT_EQ(pairOf(model, 1).s, 0.0f);
        EXPECT_EQ(pairOf(model, 1).t, 1.0f);
        EXPECT_EQ(pairOf(model, 2).s, 1.0f);
        EXPECT_EQ(pairOf(model, 3).s, 0.5f);
        for (uint32_t i = 1; i <= model->numtexcoords; i++) {
            Pair pair = pairOf(model, i);
            ASSERT_TRUE(pair.s >= 0 && pair.s <= 1 && pair.t >= 0 && pair.t <= 1) << i;
        }
        vakFreeModel(model);
    }
}

TEST(PlanarTexCoords, MatchesTheDefinitionBitForBit) {
    std::mt19937 random(11);
    for (int trial = 0; trial < 200; trial++) {
        float scale = powf(10, (float)(trial % 13 - 6));
        float offset = trial % 3 ? 0 : scale * 3;
        std::uniform_real_distribution<float> coordinate(-scale, scale);
        std::vector<Vec3> vertices;
        for (int i = 0; i < 100; i++)
            vertices.push_back({coordinate(random) + offset, coordinate(random) * (trial % 4),
                                coordinate(random) - offset});
        Model* model = modelWith(vertices);
        vakPlanarTexCoords(model);
        std::vector<Pair> expected = referencePlanar(vertices);
        for (uint32_t i = 0; i < vertices.size(); i++)
            ASSERT_TRUE(sameBits(pairOf(model, i + 1), expected[i]))
                << "trial " << trial << ", " << i;
        vakFreeModel(model);
    }
}

// Each mapping points the corners of every listed triangle at the pairs of their vertex or
// normal indices, once per listing; an unlisted triangle keeps its texture indices, and a list
// entry past the triangle array is passed over.
TEST(TexCoords, PointGroupedCornersAtTheirPairs) {
    const std::vector<Triangle> triangles = {
        {{1, 2, 3}, {3, 2, 1}, {7, 7, 7}, 0},
        {{0, 4, 2}, {1, 0, 3}, {7, 7, 7}, 0},
        {{4, 3, 1}, {2, 2, 2}, {7, 7, 7}, 0},
    };
    // One normal more than vertices: each mapping makes a pair for each element it maps.
    std::vector<Vec3> vectors = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    std::vector<Vec3> normals = vectors;
    normals.push_back({0, 0.6f, 0.8f});
    struct Mapping {
        void (*map)(Model*);
        uint32_t (Triangle::*source)[3];
        uint32_t pairs;
    };
    for (Mapping mapping : {Mapping{vakPlanarTexCoords, &Triangle::vindex, 4},
                            Mapping{vakSphereMapTexCoords, &Triangle::nindex, 5}}) {
        Model* model = vaktest::ModelBuilder()
                           .vertices(vectors)
                           .normals(normals)
                           .triangles(triangles)
                           .group("default", {0, 1})
                           .group("other", {1, 3, UINT32_MAX})
                           .build();
        model->numtexcoords = 1;
        model->texcoords = vakAllocVectors(1, 2);
        mapping.map(model);
        EXPECT_EQ(model->numtexcoords, mapping.pairs);
        for (uint32_t t = 0; t < 2; t++)
            for (int k = 0; k < 3; k++)
                EXPECT_EQ(model->triangles[t].tindex[k], (model->triangles[t].*mapping.source)[k]);
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(model->triangles[2].tindex[k], 7u);
        vakFreeModel(model);
    }
}

// The ends of a line take the pairs of their vertices from the planar mapping, and none from the
// sphere mapping, as lines have no normals: no index is left past the new pairs.
TEST(TexCoords, PointLineEndsAtTheirVerticesOrAtNone) {
    const char kObj[] = "v 0 0 0\nv 1 0 0\nv 0 0 1\nvn 0 0 1\nvt 0 0\nvt 1 1\nvt 1 0\n"
                        "f 1//1 2//1 3//1\nl 3/3 1/2 2/1\n";
    for (bool planar : {true, false}) {
        Model* model = vakReadOBJFromMemory(kObj, strlen(kObj), "m.obj");
        (planar ? vakPlanarTexCoords : vakSphereMapTexCoords)(model);
        ASSERT_EQ(model->numsegments, 2u);
        std::vector<uint32_t> ends;
        for (uint32_t s = 0; s < 2; s++)
            ends.insert(ends.end(), model->segments[s].tindex, model->segments[s].tindex + 2);
        EXPECT_EQ(ends, planar ? (std::vector<uint32_t>{3, 1, 1, 2})
                               : (std::vector<uint32_t>{0, 0, 0, 0}));
        vakFreeModel(model);
    }
}

TEST(TexCoordsDeathTest, Preconditions) {
    Model empty = {};
    EXPECT_DEATH(vakPlanarTexCoords(nullptr), "Assertion `model' failed");
    EXPECT_DEATH(vakPlanarTexCoords(&empty), "Assertion `model->vertices' failed");
    EXPECT_DEATH(vakSphereMapTexCoords(nullptr), "Assertion `model' failed");
    EXPECT_DEATH(vakSphereMapTexCoords(&empty), "Assertion `model->normals' failed");
}

} // namespace
