// Vector helpers, facet normals and vertex normals, checked bit for bit against a reference that
// follows the definition step by step.
#include "vak.h"
#include "support.h"
#include "vak.h"

#include <gmock/gmock.h>

#include <float.h>
#include <malloc.h>
#include <math.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

namespace {

using vaktest::Vec3;

struct Corners {
    uint32_t a, b, c;
};

// A model with the given vertices and triangles, owned by the caller (vakFreeModel). Every
// normal index starts at a value no operation would write, so a corner left alone shows.
Model* meshModel(const std::vector<Vec3>& vertices, const std::vector<Corners>& triangles) {
    std::vector<Triangle> records;
    for (const Corners& c : triangles)
        records.push_back({{c.a, c.b, c.c}, {0xdead, 0xdead, 0xdead}, {}, 0});
    return vaktest::ModelBuilder().vertices(vertices).triangles(records).build();
}

// Replaces the model's facet normals by the given ones, facet k + 1 for triangle k.
void setFacets(Model* model, const std::vector<Vec3>& facets) {
    free(model->facetnorms);
    model->numfacetnorms = (uint32_t)facets.size();
    model->facetnorms = vakAllocVectors(facets.size(), 3);
    memcpy(&model->facetnorms[3], facets.data(), facets.size() * sizeof(Vec3));
    for (uint32_t t = 0; t < model->numtriangles; t++)
        model->triangles[t].findex = t + 1;
}

Vec3 vectorAt(const float* vectors, uint32_t i) {
    return {vectors[3 * i], vectors[3 * i + 1], vectors[3 * i + 2]};
}

bool sameBits(Vec3 a, Vec3 b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; i++)
        all += text;
    return all;
}

const char kUnused[] = "vakVertexNormals(): vertex w/o a triangle\n";

// ---- The reference: the definition written out one stored value at a time ----

namespace ref {

bool inRange(uint32_t index, uint32_t count) {
    return index >= 1 && index <= count;
}

// The unit vector of (x, y, z) in double, rounded to float; zero stays zero. The library's
// answer where float cannot normalize.
Vec3 unitInDouble(double x, double y, double z) {
    double length = sqrt(x * x + y * y + z * z);
    if (length == 0)
        return {0, 0, 0};
    return {(float)(x / length), (float)(y / length), (float)(z / length)};
}

// vakNormalize: the squared length and the length stored as floats, three divisions.
bool normalize(Vec3& n) {
    float xx = n.x * n.x;
    float yy = n.y * n.y;
    float zz = n.z * n.z;
    float sum = xx + yy;
    float squared = sum + zz;
    float length = (float)sqrt((double)squared);
    if (!(length > 0 && length <= FLT_MAX))
        return false;
    n.x = n.x / length;
    n.y = n.y / length;
    n.z = n.z / length;
    return true;
}

// One product and one difference at a time.
float difference(float a, float b, float c, float d) {
    float ab = a * b;
    float cd = c * d;
    return ab - cd;
}

Vec3 facetNormal(const Vec3& a, const Vec3& b, const Vec3& c) {
    float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    float vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    Vec3 n;
    n.x = difference(uy, vz, uz, vy);
    n.y = difference(uz, vx, ux, vz);
    n.z = difference(ux, vy, uy, vx);
    if (normalize(n))
        return n;
    double dux = (double)b.x - a.x, duy = (double)b.y - a.y, duz = (double)b.z - a.z;
    double dvx = (double)c.x - a.x, dvy = (double)c.y - a.y, dvz = (double)c.z - a.z;
    return unitInDouble(duy * dvz - duz * dvy, duz * dvx - dux * dvz, dux * dvy - duy * dvx);
}

float dot(const Vec3& u, const Vec3& v) {
    float xx = u.x * v.x;
    float yy = u.y * v.y;
    float zz = u.z * v.z;
    float sum = xx + yy;
    return sum + zz;
}

struct Result {
    std::vector<Vec3> facets; // facet normal k at k - 1
    std::vector<uint32_t> findex;
    std::vector<Vec3> normals; // normal k at k - 1
    std::vector<uint32_t> nindex;
    int unused = 0;
};

void facetNormals(const Model* model, Result& result) {
    const float* vertices = model->vertices;
    for (uint32_t t = 0; t < model->numtriangles; t++) {
        const uint32_t* v = model->triangles[t].vindex;
        result.findex.push_back(t + 1);
        if (!inRange(v[0], model->numvertices) || !inRange(v[1], model->numvertices) ||
            !inRange(v[2], model->numvertices)) {
            result.facets.push_back({0, 0, 0});
            continue;
        }
        result.facets.push_back(facetNormal(vectorAt(vertices, v[0]), vectorAt(vertices, v[1]),
                                            vectorAt(vertices, v[2])));
    }
}

struct Node {
    uint32_t triangle;
    int corner; // the corner the node was made for
    bool smoothed;
    Node* next;
};

void vertexNormals(const Model* model, float angle, Result& result) {
    uint32_t numtriangles = model->numtriangles;
    const Triangle* triangles = model->triangles;
    float threshold = (float)cos(angle * 3.14159265 / 180.0);
    result.nindex.assign(3 * numtriangles, 0);
    std::vector<Node*> heads(model->numvertices + 1, nullptr);
    for (uint32_t t = 0; t < numtriangles; t++) {
        for (int c = 0; c < 3; c++) {
            uint32_t v = triangles[t].vindex[c];
            if (!inRange(v, model->numvertices))
                continue;
            Node* node = (Node*)malloc(sizeof(Node));
            *node = {t, c, false, heads[v]};
            heads[v] = node;
        }
    }
    auto facet = [&](uint32_t t) { return result.facets[result.findex[t] - 1]; };
    for (uint32_t i = 1; i <= model->numvertices; i++) {
        if (!heads[i]) {
            result.unused++;
            continue;
        }
        Vec3 reference = facet(heads[i]->triangle);
        Vec3 average = {0, 0, 0};
        bool averaged = false;
        for (Node* node = heads[i]; node; node = node->next) {
            Vec3 f = facet(node->triangle);
            float d = dot(f, reference);
            node->smoothed = d > threshold;
            if (node->smoothed) {
                average.x = average.x + f.x;
                average.y = average.y + f.y;
                average.z = average.z + f.z;
                averaged = true;
            }
        }
        uint32_t averagedIndex = 0;
        if (averaged) {
            if (!normalize(average))
                average = unitInDouble(average.x, average.y, average.z);
            result.normals.push_back(average);
            averagedIndex = (uint32_t)result.normals.size();
        }
        for (Node* node = heads[i]; node; node = node->next) {
            const uint32_t* v = triangles[node->triangle].vindex;
            int corner = v[0] == i ? 0 : v[1] == i ? 1 : 2;
            // A triangle naming vertex i at several corners: each node fills its own corner.
            if ((v[0] == i) + (v[1] == i) + (v[2] == i) > 1)
                corner = node->corner;
            uint32_t& nindex = result.nindex[3 * node->triangle + corner];
            if (node->smoothed) {
                nindex = averagedIndex;
            } else {
                result.normals.push_back(facet(node->triangle));
                nindex = (uint32_t)result.normals.size();
            }
        }
    }
    for (uint32_t i = 1; i <= model->numvertices; i++) {
        while (heads[i]) {
            Node* node = heads[i];
            heads[i] = node->next;
            free(node);
        }
    }
}

Result compute(const Model* model, float angle) {
    Result result;
    facetNormals(model, result);
    vertexNormals(model, angle, result);
    return result;
}

} // namespace ref

// Runs both operations on model and expects every bit of the reference's result.
void expectReference(Model* model, float angle) {
    ref::Result expected = ref::compute(model, angle);
    vakComputeFacetNormals(model);
    vaktest::Capture err(2);
    vakVertexNormals(model, angle);
    EXPECT_EQ(err.take(), repeated(kUnused, expected.unused));

    ASSERT_EQ(model->numfacetnorms, model->numtriangles);
    EXPECT_TRUE(sameBits(vectorAt(model->facetnorms, 0), {0, 0, 0}));
    EXPECT_EQ(memcmp(&model->facetnorms[3], expected.facets.data(),
                     expected.facets.size() * sizeof(Vec3)),
              0);
    ASSERT_EQ(model->numnormals, expected.normals.size());
    EXPECT_TRUE(sameBits(vectorAt(model->normals, 0), {0, 0, 0}));
    EXPECT_EQ(
        memcmp(&model->normals[3], expected.normals.data(), expected.normals.size() * sizeof(Vec3)),
        0);
    int wrongIndices = 0;
    for (uint32_t t = 0; t < model->numtriangles; t++) {
        wrongIndices += model->triangles[t].findex != expected.findex[t];
        for (int c = 0; c < 3; c++)
            wrongIndices += model->triangles[t].nindex[c] != expected.nindex[3 * t + c];
    }
    EXPECT_EQ(wrongIndices, 0);
}

// A random mesh over a jittered grid with every kind of trouble the operations meet: shared
// vertices, creases, vertices at equal positions, collinear and coincident corners, corners that
// repeat a vertex, vertices no triangle uses and corners that name no vertex.
Model* randomMesh(std::mt19937& random, uint32_t side) {
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    std::uniform_int_distribution<int> percent(0, 99);
    std::vector<Vec3> vertices;
    for (uint32_t y = 0; y < side; y++) {
        for (uint32_t x = 0; x < side; x++) {
            // Steps in height make creases; some vertices repeat the previous position.
            if (!vertices.empty() && percent(random) < 5) {
                vertices.push_back(vertices.back());
                continue;
            }
            float height = (float)(percent(random) % 4) * (percent(random) < 50 ? 1.0f : 0.25f);
            vertices.push_back({x + jitter(random), y + jitter(random), height});
        }
    }
    uint32_t count = (uint32_t)vertices.size();
    std::uniform_int_distribution<uint32_t> anyVertex(1, count);
    std::vector<Corners> triangles;
    for (uint32_t y = 0; y + 1 < side; y++) {
        for (uint32_t x = 0; x + 1 < side; x++) {
            uint32_t v = y * side + x + 1;
            int kind = percent(random);
            if (kind < 8) // leaves vertices unused
                continue;
            if (kind < 12)
                triangles.push_back({v, v, v + side});
            else if (kind < 14)
                triangles.push_back({v, v + side, v});
            else if (kind < 15)
                triangles.push_back({v, v, v});
            else if (kind < 17)
                triangles.push_back({v, kind < 16 ? 0 : UINT32_MAX, v + 1});
            else if (kind < 19)
                triangles.push_back({v, anyVertex(random), anyVertex(random)});
            triangles.push_back({v, v + 1, v + side + 1});
            triangles.push_back({v, v + side + 1, v + side});
        }
    }
    // Collinear corners, exactly representable: a zero cross product.
    vertices.push_back({0, 0, 0});
    vertices.push_back({1, 1, 1});
    vertices.push_back({2, 2, 2});
    triangles.push_back({count + 1, count + 2, count + 3});
    return meshModel(vertices, triangles);
}

TEST(VertexNormals, MatchTheStepByStepDefinitionOnRandomMeshes) {
    std::mt19937 random(20261222);
    const float angles[] = {90, 30, 0, 180, 60.5f, 135, 359};
    for (int run = 0; run < 28; run++) {
        float angle = angles[run % 7];
        SCOPED_TRACE("run " + std::to_string(run) + ", angle " + std::to_string(angle));
        Model* model = randomMesh(random, 4 + run);
        expectReference(model, angle);
        vakFreeModel(model);
    }
}

// A model as the reader makes it, quads split into fans, normals from the file replaced.
class ReadModelNormals : public vaktest::TempDir {};

TEST_F(ReadModelNormals, MatchTheDefinition) {
    std::string file = write("crease.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                                           "v 0 0 1\nv 0 1 1\nv 0.5 0.5 0.2\n"
                                           "vn 0 0 1\n"
                                           "f 1//1 2//1 3//1 4//1\nf 1 4 6 5\nf 2 7 3\nf 7 4 3\n");
    for (float angle : {90.0f, 45.0f, 180.0f}) {
        Model* model = vakReadOBJ(file.c_str());
        ASSERT_NE(model, nullptr);
        vakFitUnitCube(model);
        expectReference(model, angle);
        vakFreeModel(model);
    }
}

TEST(VertexNormals, NormalsOfTheBundledModelMatchTheDefinition) {
    const char* path = VAK_SOURCE_DIR "/assets/bronco.obj";
    // A missing file would end the whole test program.
    ASSERT_EQ(access(path, R_OK), 0) << path;
    Model* model = vaktest::readOBJ(path);
    ASSERT_NE(model, nullptr);
    ASSERT_GT(model->numtriangles, 0u);
    vakFitUnitCube(model);
    expectReference(model, 90);
    vakFreeModel(model);
}

TEST(VertexNormals, CallingTwiceGivesTheSameNormalsAndIndices) {
    std::mt19937 random(7);
    Model* model = randomMesh(random, 12);
    vakComputeFacetNormals(model);
    vaktest::Capture err(2);
    vakVertexNormals(model, 70);
    std::vector<float> normals(model->normals, model->normals + 3 * (model->numnormals + 1));
    std::vector<Triangle> triangles(model->triangles, model->triangles + model->numtriangles);
    vakVertexNormals(model, 70);
    ASSERT_EQ(model->numnormals + 1, normals.size() / 3);
    EXPECT_EQ(memcmp(model->normals, normals.data(), normals.size() * sizeof(float)), 0);
    EXPECT_EQ(memcmp(model->triangles, triangles.data(), triangles.size() * sizeof(Triangle)), 0);
    vakFreeModel(model);
}

// Computing again writes over the arrays it made when they keep their sizes, and recomputes
// every value: heights that move and keep the creases where they are (the same counts), that
// move the creases (other counts), and a vertex taken out of use (reported, so new normals).
TEST(VertexNormals, ComputingAgainAfterAnEditMatchesTheDefinition) {
    const uint32_t side = 9;
    std::vector<Vec3> vertices;
    for (uint32_t y = 0; y < side; y++)
        for (uint32_t x = 0; x < side; x++)
            vertices.push_back({(float)x, (float)y, (float)((x * 7 + y * 3) % 5)});
    std::vector<Corners> triangles;
    for (uint32_t y = 0; y + 1 < side; y++) {
        for (uint32_t x = 0; x + 1 < side; x++) {
            uint32_t v = y * side + x + 1;
            triangles.push_back({v, v + 1, v + side + 1});
            triangles.push_back({v, v + side + 1, v + side});
        }
    }
    Model* model = meshModel(vertices, triangles);
    expectReference(model, 60);
    const float* facetnorms = model->facetnorms;
    const float* normals = model->normals;

    for (uint32_t i = 1; i <= model->numvertices; i++)
        model->vertices[3 * i + 2] *= 1.5f;
    expectReference(model, 60);
    EXPECT_EQ(model->facetnorms, facetnorms);
    EXPECT_EQ(model->normals, normals);

    for (uint32_t i = 1; i <= model->numvertices; i++)
        model->vertices[3 * i + 2] = (float)(i % 3);
    expectReference(model, 60);

    // Vertex side, the last of the first row, is named only by the first triangle of the last
    // cell of that row.
    Triangle* last = &model->triangles[2 * (side - 2)];
    ASSERT_EQ(last->vindex[1], side);
    last->vindex[1] = last->vindex[0];
    normals = model->normals;
    expectReference(model, 60);
    EXPECT_NE(model->normals, normals);
    vakFreeModel(model);
}

// Two triangles meeting at a right angle along the edge from vertex 1 to vertex 2: triangle 0
// faces +z, triangle 1 faces +x.
Model* foldedModel() {
    return meshModel({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}}, {{1, 3, 2}, {1, 2, 4}});
}

TEST(VertexNormals, PerpendicularFacetsStayApartAtNinetyDegrees) {
    Model* model = foldedModel();
    vakComputeFacetNormals(model);
    EXPECT_TRUE(sameBits(vectorAt(model->facetnorms, 1), {0, 0, 1}));
    EXPECT_TRUE(sameBits(vectorAt(model->facetnorms, 2), {1, 0, 0}));
    vakVertexNormals(model, 90);
    // Vertex by vertex: the average first (here the reference, triangle 1's facet), then a copy
    // per corner left out; vertices 3 and 4 belong to one triangle each.
    const Vec3 expected[] = {{1, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 1}, {1, 0, 0}};
    ASSERT_EQ(model->numnormals, 6u);
    for (uint32_t i = 1; i <= 6; i++)
        EXPECT_TRUE(sameBits(vectorAt(model->normals, i), expected[i - 1])) << i;
    EXPECT_THAT(model->triangles[0].nindex, testing::ElementsAre(2u, 5u, 4u));
    EXPECT_THAT(model->triangles[1].nindex, testing::ElementsAre(1u, 3u, 6u));
    vakFreeModel(model);
}

TEST(VertexNormals, FacetsWithinTheAngleShareOneAveragedNormal) {
    Model* model = foldedModel();
    vakComputeFacetNormals(model);
    vakVertexNormals(model, 91);
    float half = 1 / sqrtf(2);
    ASSERT_EQ(model->numnormals, 4u);
    EXPECT_TRUE(sameBits(vectorAt(model->normals, 1), {half, 0, half}));
    EXPECT_TRUE(sameBits(vectorAt(model->normals, 2), {half, 0, half}));
    EXPECT_THAT(model->triangles[0].nindex, testing::ElementsAre(1u, 3u, 2u));
    EXPECT_THAT(model->triangles[1].nindex, testing::ElementsAre(1u, 2u, 4u));
    vakFreeModel(model);
}

// Three triangles around vertex 1 with facets set by hand: the reference is triangle 2's, the
// highest-numbered one.
Model* fanWithFacets(const std::vector<Vec3>& facets) {
    Model* model = meshModel({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}},
                             {{1, 2, 3}, {1, 3, 4}, {1, 4, 5}});
    setFacets(model, facets);
    return model;
}

uint32_t nindexAtVertex1(const Model* model, uint32_t t) {
    return model->triangles[t].nindex[0];
}

Vec3 atDegrees(double degrees) {
    return {(float)cos(degrees * M_PI / 180), (float)sin(degrees * M_PI / 180), 0};
}

struct FanCase {
    const char* name;
    std::vector<Vec3> facets; // of triangles 0, 1, 2
    float angle;
    uint32_t nindex[3]; // vertex 1's normal index in triangles 2, 1, 0: its list order
};

const FanCase kFanCases[] = {
    // Facet 0 lies within the angle of facet 1 but not of the reference.
    {"membership against the reference only",
     {atDegrees(100), atDegrees(50), {1, 0, 0}},
     60,
     {1, 1, 2}},
    {"equal facets left out get a copy each", {{0, 1, 0}, {0, 1, 0}, {1, 0, 0}}, 45, {1, 2, 3}},
    // The cosine of 90 degrees taken with 3.14159265, a little below pi, is about 1.8e-9: a
    // dot product of 1e-9 stays out, one of 3e-9 gets in, and 0 stays out.
    {"the library's value of pi", {{1e-9f, 1, 0}, {3e-9f, 1, 0}, {1, 0, 0}}, 90, {1, 1, 2}},
    {"perpendicular at 90 degrees", {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}, 90, {1, 2, 3}},
    // At 180 degrees the threshold is -1: only the exactly opposite facet stays apart.
    {"half a turn", {{-1, 0, 0}, {-0.6f, 0.8f, 0}, {1, 0, 0}}, 180, {1, 1, 2}},
};

TEST(VertexNormals, AverageTheFacetsWithinTheAngleOfTheReference) {
    for (const FanCase& c : kFanCases) {
        SCOPED_TRACE(c.name);
        Model* model = fanWithFacets(c.facets);
        vakVertexNormals(model, c.angle);
        EXPECT_THAT(std::vector<uint32_t>({nindexAtVertex1(model, 2), nindexAtVertex1(model, 1),
                                           nindexAtVertex1(model, 0)}),
                    testing::ElementsAreArray(c.nindex));
        // Normal 1 is the average of the members, summed in list order; the others are copies.
        float average[3] = {0, 0, 0};
        for (uint32_t t = 3; t-- > 0;) {
            Vec3 facet = c.facets[t];
            if (nindexAtVertex1(model, t) == 1) {
                average[0] += facet.x, average[1] += facet.y, average[2] += facet.z;
            } else {
                EXPECT_TRUE(sameBits(vectorAt(model->normals, nindexAtVertex1(model, t)), facet));
            }
        }
        vakNormalize(average);
        EXPECT_TRUE(sameBits(vectorAt(model->normals, 1), {average[0], average[1], average[2]}));
        vakFreeModel(model);
    }
}

TEST(VertexNormals, SumsThatCancelGiveZeroAndTinySumsAUnitNormal) {
    // Three facets 120 degrees apart sum to (0, 0, z): zero, then 1e-30, too small to square in
    // float.
    float s = sqrtf(3) / 2;
    for (float z : {0.0f, 1e-30f}) {
        SCOPED_TRACE(z);
        Model* model = fanWithFacets({{-0.5f, s, 0}, {-0.5f, -s, 0}, {1, 0, z}});
        vakVertexNormals(model, 170);
        EXPECT_EQ(nindexAtVertex1(model, 0), 1u);
        EXPECT_TRUE(sameBits(vectorAt(model->normals, 1), {0, 0, z == 0 ? 0.0f : 1.0f}));
        vakFreeModel(model);
    }
}

// Vertices are numbered four at a time where they all average; a sum that cancels among them,
// in any of the four places or just after them, still gives the definition's normals.
TEST(VertexNormals, ASumThatCancelsInAnyPlaceAmongFourVertices) {
    float s = sqrtf(3) / 2;
    const std::vector<Vec3> facets = {{-0.5f, s, 0}, {-0.5f, -s, 0}, {1, 0, 0}};
    const Vec3 fan[5] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    for (uint32_t center = 1; center <= 5; center++) {
        SCOPED_TRACE("center " + std::to_string(center));
        // The fan's vertex k gets number id[k]: the centre its place, the rim the others in turn.
        uint32_t id[5] = {center};
        for (uint32_t k = 1, number = 1; k < 5; k++, number++)
            id[k] = number == center ? ++number : number;
        std::vector<Vec3> vertices(5);
        for (uint32_t k = 0; k < 5; k++)
            vertices[id[k] - 1] = fan[k];
        Model* model = meshModel(
            vertices, {{id[0], id[1], id[2]}, {id[0], id[2], id[3]}, {id[0], id[3], id[4]}});
        setFacets(model, facets);
        ref::Result expected;
        expected.facets = facets;
        expected.findex = {1, 2, 3};
        ref::vertexNormals(model, 170, expected);
        vakVertexNormals(model, 170);
        ASSERT_EQ(model->numnormals, expected.normals.size());
        EXPECT_EQ(memcmp(&model->normals[3], expected.normals.data(),
                         expected.normals.size() * sizeof(Vec3)),
                  0);
        for (uint32_t t = 0; t < 3; t++)
            for (int c = 0; c < 3; c++)
                EXPECT_EQ(model->triangles[t].nindex[c], expected.nindex[3 * t + c]) << t << c;
        EXPECT_TRUE(sameBits(vectorAt(model->normals, model->triangles[0].nindex[0]), {0, 0, 0}));
        vakFreeModel(model);
    }
}

TEST(VertexNormals, ModelWithoutTrianglesReportsEveryVertex) {
    Model* model = meshModel({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {});
    vakComputeFacetNormals(model);
    EXPECT_EQ(model->numfacetnorms, 0u);
    vaktest::Capture err(2);
    vakVertexNormals(model, 90);
    EXPECT_EQ(err.take(), repeated(kUnused, 3));
    EXPECT_EQ(model->numnormals, 0u);
    EXPECT_NE(model->normals, nullptr);
    vakFreeModel(model);
}

// A triangle naming one vertex at several corners, and corners naming no vertex (0, the reader's
// mark, or beyond the count): every corner ends with a valid index, or 0 when it names nothing.
TEST(VertexNormals, RepeatedAndMissingVerticesGetValidIndices) {
    Model* model = meshModel({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                             {{1, 2, 3}, {1, 1, 2}, {3, 3, 3}, {0, 2, 3}, {1, 2, 4}});
    vakComputeFacetNormals(model);
    EXPECT_TRUE(sameBits(vectorAt(model->facetnorms, 2), {0, 0, 0}));
    EXPECT_TRUE(sameBits(vectorAt(model->facetnorms, 4), {0, 0, 0}));
    EXPECT_TRUE(sameBits(vectorAt(model->facetnorms, 5), {0, 0, 0}));
    vakVertexNormals(model, 90);
    for (uint32_t t = 0; t < 3; t++)
        for (uint32_t n : model->triangles[t].nindex)
            EXPECT_TRUE(n >= 1 && n <= model->numnormals) << t;
    EXPECT_EQ(model->triangles[3].nindex[0], 0u);
    EXPECT_EQ(model->triangles[4].nindex[2], 0u);
    EXPECT_GE(model->triangles[3].nindex[1], 1u);
    vakFreeModel(model);
}

// A facet index that names no facet normal reads as a zero facet, never beyond the array.
TEST(VertexNormals, FacetIndicesOutOfRangeReadAsZero) {
    Model* model = fanWithFacets({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    model->triangles[0].findex = 0;
    model->triangles[1].findex = 4;
    vakVertexNormals(model, 90);
    EXPECT_EQ(nindexAtVertex1(model, 2), 1u);
    EXPECT_EQ(nindexAtVertex1(model, 1), 2u);
    EXPECT_EQ(nindexAtVertex1(model, 0), 3u);
    EXPECT_TRUE(sameBits(vectorAt(model->normals, 2), {0, 0, 0}));
    vakFreeModel(model);
}

// The normals array holds what is used, not one normal per corner.
TEST(VertexNormals, AllocatesTheNormalsAtTheirExactCount) {
    std::vector<Vec3> vertices = {{0, 0, 0}};
    std::vector<Corners> triangles;
    for (uint32_t k = 0; k < 16; k++) {
        vertices.push_back({(float)cos(k * M_PI / 8), (float)sin(k * M_PI / 8), 0});
        triangles.push_back({1, k + 2, (k + 1) % 16 + 2});
    }
    Model* model = meshModel(vertices, triangles);
    vakComputeFacetNormals(model);
    vakVertexNormals(model, 90);
    ASSERT_EQ(model->numnormals, 17u);
    EXPECT_LT(malloc_usable_size(model->normals), 3 * 16 * 3 * sizeof(float));
    vakFreeModel(model);
}

TEST(FacetNormals, FollowTheRightHandRuleAndReplaceEarlierOnes) {
    Model* model = meshModel({{0, 0, 0}, {2, 0, 0}, {0, 3, 0}}, {{1, 2, 3}, {1, 3, 2}});
    vakComputeFacetNormals(model);
    vakComputeFacetNormals(model);
    ASSERT_EQ(model->numfacetnorms, 2u);
    EXPECT_TRUE(sameBits(vectorAt(model->facetnorms, 1), {0, 0, 1}));
    EXPECT_TRUE(sameBits(vectorAt(model->facetnorms, 2), {0, 0, -1}));
    EXPECT_EQ(model->triangles[1].findex, 2u);
    vakFreeModel(model);
}

// Finite triangles whose products overflow or underflow in float still get their unit normal;
// a zero-area one gets a zero normal, never NaN. Each stands in every place of five triangles
// among ordinary ones, as one of four done at once or as one left over.
TEST(FacetNormals, AreFiniteForEveryFiniteTriangle) {
    struct Case {
        const char* name;
        float scale;
        Vec3 expected;
    };
    const Case cases[] = {{"huge", 1e30f, {0, 0, 1}},
                          {"beyond FLT_MAX", 3e38f, {0, 0, 1}},
                          {"tiny", 1e-30f, {0, 0, 1}},
                          {"zero area", 0, {0, 0, 0}}};
    for (const Case& c : cases)
        for (uint32_t place = 0; place < 5; place++) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(place));
            std::vector<Corners> triangles(5, {4, 5, 6});
            triangles[place] = {1, 2, 3};
            Model* model = meshModel({{-c.scale, 0, 0},
                                      {c.scale, 0, 0},
                                      {0, c.scale, 0},
                                      {0, 0, 0},
                                      {2, 0, 0},
                                      {0, 2, 0},
                                      // The last vertex, which only one at a time is read as.
                                      {0, 0, 0}},
                                     triangles);
            vakComputeFacetNormals(model);
            for (uint32_t t = 0; t < 5; t++)
                EXPECT_TRUE(sameBits(vectorAt(model->facetnorms, t + 1),
                                     t == place ? c.expected : Vec3{0, 0, 1}))
                    << "triangle " << t;
            vakFreeModel(model);
        }
}

TEST(VectorHelpers, ComputeInTheDefinedOrder) {
    float u[3] = {1, 2, 3}, v[3] = {4, 5, 6}, n[3];
    vakCross(u, v, n);
    EXPECT_THAT(n, testing::ElementsAre(-3, 6, -3));
    // Stored component by component, so an output that is v feeds the later components.
    vakCross(u, v, v);
    EXPECT_THAT(v, testing::ElementsAre(-3, -15, -9));
    // Summed from the first product on: 1e8 + 1 rounds back to 1e8 before -1e8 comes.
    float big[3] = {1e8f, 1, -1e8f}, ones[3] = {1, 1, 1};
    EXPECT_EQ(vakDot(big, ones), 0.0f);
    float w[3] = {3, 0, 4};
    vakNormalize(w);
    EXPECT_THAT(w, testing::ElementsAre(0.6f, 0, 0.8f));
}

TEST(NormalsDeathTest, PreconditionsNameTheFailedExpression) {
    Model empty = {};
    float u[3] = {1, 0, 0};
    EXPECT_DEATH(vakComputeFacetNormals(nullptr), "Assertion `model' failed");
    EXPECT_DEATH(vakComputeFacetNormals(&empty), "Assertion `model->vertices' failed");
    EXPECT_DEATH(vakVertexNormals(nullptr, 90), "Assertion `model' failed");
    EXPECT_DEATH(vakVertexNormals(&empty, 90), "Assertion `model->facetnorms' failed");
    EXPECT_DEATH(vakCross(nullptr, u, u), "Assertion `u' failed");
    EXPECT_DEATH(vakCross(u, nullptr, u), "Assertion `v' failed");
    EXPECT_DEATH(vakCross(u, u, nullptr), "Assertion `n' failed");
    EXPECT_DEATH(vakNormalize(nullptr), "Assertion `v' failed");
    EXPECT_DEATH(vakDot(nullptr, u), "Assertion `u' failed");
    EXPECT_DEATH(vakDot(u, nullptr), "Assertion `v' failed");
}

} // namespace
