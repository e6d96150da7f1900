// Shaping faces of four or more corners, held to the definition: convex faces keep their fan;
// the triangles of any other simple face lie inside it, none turned over, and their areas sum to
// its area; faces without a plane, and those of many corners, keep their fan. Then the same
// through the reader, whichever pass reads the face and wherever its vertices stand.
#include "read_passes.h"
#include "support.h"
#include "triangulate.h"
#include "vak.h"

#include <gtest/gtest.h>

#include <math.h>

#include <array>
#include <string>
#include <vector>

namespace {

// π, which <math.h> names only where the C library's extensions are on.
const double kPi = 3.14159265358979323846;

struct Point {
    double x, y;
};
using Polygon = std::vector<Point>;
using Corners = std::array<uint32_t, 3>;

double turn(const Point& a, const Point& b, const Point& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

double area(const Polygon& polygon) {
    double twice = 0.0;
    for (size_t i = 0; i < polygon.size(); i++) {
        const Point& a = polygon[i];
        const Point& b = polygon[(i + 1) % polygon.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return twice / 2.0;
}

// How many times the polygon winds about p, by the crossings of the ray from p to the right.
int winding(const Polygon& polygon, const Point& p) {
    int wind = 0;
    for (size_t i = 0; i < polygon.size(); i++) {
        const Point& a = polygon[i];
        const Point& b = polygon[(i + 1) % polygon.size()];
        if (a.y <= p.y && b.y > p.y && turn(a, b, p) > 0)
            wind++;
        else if (a.y > p.y && b.y <= p.y && turn(a, b, p) < 0)
            wind--;
    }
    return wind;
}

std::vector<Corners> fan(size_t count) {
    std::vector<Corners> triangles;
    for (uint32_t i = 1; i + 1 < count; i++)
        triangles.push_back({0, i, i + 1});
    return triangles;
}

// The polygon's corners in space: turned about a slanted axis and moved, or left in the plane
// z = 0 where a turn would round collinear corners off their line.
std::vector<std::array<float, 3>> place(const Polygon& polygon, bool slanted) {
    const double c = cos(0.7), s = sin(0.7);
    std::vector<std::array<float, 3>> corners;
    for (const Point& p : polygon) {
        if (!slanted) {
            corners.push_back({(float)p.x, (float)p.y, 0.0f});
            continue;
        }
        // About x, then about z.
        double y = p.y * c, z = p.y * s;
        corners.push_back(
            {(float)(p.x * c - y * s + 5), (float)(p.x * s + y * c - 2), (float)(z + 3)});
    }
    return corners;
}

// The triangles of the polygon placed in space: the fan where earClip keeps it.
std::vector<Corners> shaped(const Polygon& polygon, bool slanted, bool* clipped) {
    std::vector<std::array<float, 3>> corners = place(polygon, slanted);
    vak::PolygonWork work;
    for (const std::array<float, 3>& corner : corners)
        work.positions.push_back(corner.data());
    *clipped = vak::earClip(work, (uint32_t)polygon.size());
    if (!*clipped)
        return fan(polygon.size());
    std::vector<Corners> triangles;
    for (size_t i = 0; i < work.triangles.size(); i += 3)
        triangles.push_back({work.triangles[i], work.triangles[i + 1], work.triangles[i + 2]});
    return triangles;
}

// The triangulation of a simple polygon, by the definition: count - 2 triangles of its corners,
// none turned over, whose areas sum to the polygon's and whose inner points lie inside it.
void expectTriangulates(const Polygon& polygon, const std::vector<Corners>& triangles) {
    double whole = fabs(area(polygon));
    double sign = area(polygon) > 0 ? 1.0 : -1.0;
    ASSERT_EQ(triangles.size(), polygon.size() - 2);
    double sum = 0.0;
    for (const Corners& t : triangles) {
        SCOPED_TRACE(testing::Message() << t[0] << " " << t[1] << " " << t[2]);
        ASSERT_TRUE(t[0] < polygon.size() && t[1] < polygon.size() && t[2] < polygon.size());
        const Point &a = polygon[t[0]], &b = polygon[t[1]], &c = polygon[t[2]];
        double part = sign * turn(a, b, c) / 2.0;
        EXPECT_GE(part, -1e-9 * whole);
        sum += part;
        if (part < 1e-6 * whole)
            continue;
        for (const std::array<double, 3>& w : std::vector<std::array<double, 3>>{
                 {1 / 3.0, 1 / 3.0, 1 / 3.0}, {0.8, 0.1, 0.1}, {0.1, 0.8, 0.1}, {0.1, 0.1, 0.8}}) {
            Point p = {w[0] * a.x + w[1] * b.x + w[2] * c.x, w[0] * a.y + w[1] * b.y + w[2] * c.y};
            EXPECT_EQ(winding(polygon, p), (int)sign) << p.x << " " << p.y;
        }
    }
    EXPECT_NEAR(sum, whole, 1e-9 * whole);
}

Polygon reversed(Polygon polygon) {
    return Polygon(polygon.rbegin(), polygon.rend());
}

// Starting at another corner.
Polygon rotated(Polygon polygon, size_t by) {
    std::rotate(polygon.begin(), polygon.begin() + (long)by, polygon.end());
    return polygon;
}

Polygon star(int points, double inner) {
    Polygon polygon;
    for (int i = 0; i < 2 * points; i++) {
        double angle = kPi * i / points, radius = i % 2 ? inner : 1.0;
        polygon.push_back({radius * cos(angle), radius * sin(angle)});
    }
    return polygon;
}

Polygon comb(int teeth) {
    Polygon polygon = {{0, 0}, {2.0 * teeth, 0}};
    for (int i = teeth - 1; i >= 0; i--) {
        polygon.push_back({2.0 * i + 1, 3});
        polygon.push_back({2.0 * i + 1, 1});
        polygon.push_back({2.0 * i, 1});
        if (i > 0)
            polygon.push_back({2.0 * i, 3});
    }
    polygon.push_back({0, 3});
    return polygon;
}

// A band that winds outward about the origin for turns turns, steps corners a turn.
Polygon spiral(int turns, int steps) {
    Polygon outer, inner;
    for (int i = 0; i <= turns * steps; i++) {
        double angle = 2 * kPi * i / steps, radius = 1.0 + (double)i / steps;
        outer.push_back({(radius + 0.5) * cos(angle), (radius + 0.5) * sin(angle)});
        inner.push_back({radius * cos(angle), radius * sin(angle)});
    }
    Polygon polygon(inner.begin(), inner.end());
    polygon.insert(polygon.end(), outer.rbegin(), outer.rend());
    return polygon;
}

const Polygon kL = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};

struct ShapeCase {
    const char* name;
    Polygon polygon;
};

const std::vector<ShapeCase> kConcave = {
    {"L", kL},
    {"L from its inner corner", rotated(kL, 3)},
    {"L turning the other way", reversed(kL)},
    {"L with collinear corners",
     {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 1.5}, {1, 2}, {0, 2}, {0, 1}}},
    {"L with repeated corners", {{0, 0}, {2, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 1}, {1, 2}, {0, 2}}},
    {"arrow", {{0, 0}, {2, 1}, {0, 2}, {0.5, 1}}},
    {"arrow from its notch", {{0.5, 1}, {0, 0}, {2, 1}, {0, 2}}},
    {"star", star(5, 0.4)},
    {"star from an inner corner", rotated(star(5, 0.4), 1)},
    {"star of many points", star(40, 0.9)},
    {"comb", comb(6)},
    {"comb from a tooth", rotated(comb(6), 7)},
    {"spiral", spiral(3, 24)},
    {"spiral of the most corners clipped", spiral(5, 25)},
};

TEST(EarClip, CutsEveryConcaveFaceIntoTrianglesInsideIt) {
    for (const ShapeCase& c : kConcave) {
        for (bool slanted : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (slanted ? ", slanted" : ""));
            ASSERT_LE(c.polygon.size(), vak::kEarClipCorners);
            bool clipped;
            expectTriangulates(c.polygon, shaped(c.polygon, slanted, &clipped));
        }
    }
}

const std::vector<ShapeCase> kKeepTheFan = {
    {"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
    {"hexagon", rotated(star(3, 1.0), 2)},
    {"square with collinear corners", {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {0, 2}, {0, 1}}},
    {"square with repeated corners", {{0, 0}, {0, 0}, {1, 0}, {1, 1}, {1, 1}, {0, 1}, {0, 0}}},
    {"collinear corners alone", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
    {"one corner repeated", {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}}},
    {"a figure of eight", {{0, 0}, {1, 1}, {1, 0}, {0, 1}}},
};

// Convex faces keep their fan, triangle for triangle; so do faces with no plane of their own.
TEST(EarClip, KeepsTheFanOfConvexFacesAndOfFacesWithoutAPlane) {
    for (const ShapeCase& c : kKeepTheFan) {
        SCOPED_TRACE(c.name);
        bool clipped;
        shaped(c.polygon, false, &clipped);
        EXPECT_FALSE(clipped);
    }
    for (const char* name : {"square", "hexagon"}) {
        SCOPED_TRACE(name);
        bool clipped;
        const Polygon& polygon = name[0] == 's' ? kKeepTheFan[0].polygon : kKeepTheFan[1].polygon;
        for (const Polygon& p : {polygon, reversed(polygon)}) {
            shaped(p, true, &clipped);
            EXPECT_FALSE(clipped);
        }
    }
}

// A face that crosses itself has no inside to keep the triangles in: they are count - 2 all the
// same, of its own corners, as the fan or as cut.
TEST(EarClip, GivesAFaceThatCrossesItselfAsManyTriangles) {
    // A pentagram: its corners in the order of a five-pointed star drawn in one line.
    Polygon pentagram;
    for (int i = 0; i < 5; i++)
        pentagram.push_back({cos(4 * kPi * i / 5), sin(4 * kPi * i / 5)});
    const Polygon crossing[] = {
        {{0, 0}, {2, 0}, {0, 1}, {2, 1}},
        {{0, 0}, {4, 0}, {4, 4}, {1, 4}, {1, -1}, {3, -1}, {3, 2}, {0, 2}},
        pentagram,
    };
    for (const Polygon& polygon : crossing) {
        bool clipped;
        std::vector<Corners> triangles = shaped(polygon, true, &clipped);
        ASSERT_EQ(triangles.size(), polygon.size() - 2);
        for (const Corners& t : triangles)
            for (uint32_t k : t)
                EXPECT_LT(k, polygon.size());
    }
}

class ShapeFaces : public vaktest::TempDir {};

std::string obj(const Polygon& polygon) {
    std::string text;
    for (const Point& p : polygon)
        text += "v " + std::to_string(p.x) + " " + std::to_string(p.y) + " 0\n";
    return text;
}

std::vector<Corners> vertexTriangles(const Model* model, uint32_t from = 0) {
    std::vector<Corners> triangles;
    for (uint32_t i = from; i < model->numtriangles; i++) {
        const uint32_t* v = model->triangles[i].vindex;
        triangles.push_back({v[0] - 1, v[1] - 1, v[2] - 1});
    }
    return triangles;
}

// Through the reader: a concave face in each form, its vertices before or after it, read in one
// pass, in two, and from memory, gives triangles inside it, each corner keeping its texture
// coordinate and normal, in its group and material; written and read back it stays so.
TEST_F(ShapeFaces, ConcaveFacesReadAsTrianglesInsideThem) {
    write("m.mtl", "newmtl red\nKd 1 0 0\n");
    // Each form with whether it carries texture coordinates and normals.
    struct Form {
        std::string corners;
        bool texture, normal;
    };
    Form forms[4] = {{"", false, false}, {"", true, false}, {"", false, true}, {"", true, true}};
    for (uint32_t i = 1; i <= 6; i++) {
        std::string n = std::to_string(i);
        forms[0].corners += " " + n;
        forms[1].corners += " " + n + "/" + n;
        forms[2].corners += " " + n + "//" + n;
        forms[3].corners += " " + n + "/" + n + "/" + n;
    }
    std::string elements = obj(kL);
    for (uint32_t i = 1; i <= 6; i++)
        elements += "vt " + std::to_string(i) + " 0\nvn 0 0 " + std::to_string(i) + "\n";
    for (const Form& form : forms) {
        std::string faces = "mtllib m.mtl\ng shape\nusemtl red\nf 1 2 3\nf" + form.corners + "\n";
        for (const std::string& text : {elements + faces, faces + elements}) {
            SCOPED_TRACE(text);
            std::string file = write("m.obj", text);
            Model* model = vaktest::readOBJ(file);
            ASSERT_EQ(model->numtriangles, 5u);
            std::vector<Corners> triangles = vertexTriangles(model, 1);
            expectTriangulates(kL, triangles);
            for (uint32_t i = 1; i < 5; i++) {
                const Triangle& t = model->triangles[i];
                for (int k = 0; k < 3; k++) {
                    EXPECT_EQ(t.tindex[k], form.texture ? t.vindex[k] : 0u);
                    EXPECT_EQ(t.nindex[k], form.normal ? t.vindex[k] : 0u);
                }
                EXPECT_EQ(model->facematerials[i], 1u);
            }
            EXPECT_EQ(model->groups->numtriangles, 5u);
            Model* passes = vaktest::readPasses(file);
            EXPECT_TRUE(vaktest::modelBytes(passes) == vaktest::modelBytes(model));
            vakFreeModel(passes);
            std::string written = path("w.obj");
            vakWriteOBJ(model, written.c_str(), MODE_MATERIAL);
            Model* back = vaktest::readOBJ(written);
            EXPECT_EQ(vertexTriangles(back), vertexTriangles(model));
            vakFreeModel(back);
            vakFreeModel(model);
        }
    }
}

// A face of more corners than ear clipping takes keeps its fan, so that a face of a million
// corners reads in time linear in them; one of as many as it takes is cut.
TEST_F(ShapeFaces, FacesOfMoreCornersThanEarClippingTakesKeepTheirFan) {
    for (uint32_t corners : {vak::kEarClipCorners, vak::kEarClipCorners + 1}) {
        SCOPED_TRACE(corners);
        Polygon polygon = star((int)corners / 2, 0.5);
        if (polygon.size() < corners)
            polygon.push_back({0.75, 0.0});
        polygon = rotated(polygon, 1);
        std::string text = obj(polygon) + "f";
        for (uint32_t i = 1; i <= corners; i++)
            text += " " + std::to_string(i);
        Model* model = vaktest::readOBJ(write("m.obj", text + "\n"));
        std::vector<Corners> triangles = vertexTriangles(model);
        if (corners <= vak::kEarClipCorners)
            expectTriangulates(polygon, triangles);
        else
            EXPECT_EQ(triangles, fan(corners));
        vakFreeModel(model);
    }
}

} // namespace
