// Reading the statements beyond faces: objects, smoothing groups, polylines and points, each with
// the group, material and object in effect.
#include "read_passes.h"
#include "support.h"
#include "vak.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace {

using testing::ElementsAre;

// Checks how polylines, points, object names and smoothing groups in OBJ text end up in the model.
// A test passes text to read(), which also expects the resulting model to be consistent; free
// helpers then flatten the model's arrays and group lists into strings or vectors that compare in
// one expectation. The tests free each model with vakFreeModel(). The table-driven tests put a
// varying statement into fixed surrounding text, and the last test bypasses read() to give the
// counting and filling passes different files.
class ReadElements : public vaktest::ReadsOBJ {
  protected:
    // Reads as ReadsOBJ does and expects the model to be consistent.
    Model* read(const std::string& obj, const std::string& mtl = "") {
        Model* model = ReadsOBJ::read(obj, mtl);
        // EXPECT rather than ASSERT, because a gtest ASSERT can't be used in a function that
        // returns a value; the test goes on with the model either way.
        EXPECT_TRUE(vaktest::isConsistent(model));
        return model;
    }
};

// Names are numbered from 1 and slot 0 holds null, so the loop starts at 1 and includes
// numobjects. A model without objects has a null array and gives an empty list.
std::vector<std::string> objects(const Model* model) {
    std::vector<std::string> names;
    for (uint32_t i = 1; model->objects && i <= model->numobjects; i++)
        names.push_back(model->objects[i]);
    return names;
}

// Copies one value per triangle. A null array gives an empty vector, so a missing field shows as a
// failed match instead of a read through null.
std::vector<uint32_t> perFace(const Model* model, const uint32_t* values) {
    return values ? std::vector<uint32_t>(values, values + model->numtriangles)
                  : std::vector<uint32_t>();
}

// Each segment as "v-v t-t material object".
std::vector<std::string> segments(const Model* model) {
    // A texture index of 0 means the corner had none: "l 1/1 2/2 3" gives "1-2 1-2 0 0" and then
    // "2-3 2-0 0 0".
    std::vector<std::string> result;
    for (uint32_t i = 0; i < model->numsegments; i++) {
        const Segment& s = model->segments[i];
        result.push_back(std::to_string(s.vindex[0]) + "-" + std::to_string(s.vindex[1]) + " " +
                         std::to_string(s.tindex[0]) + "-" + std::to_string(s.tindex[1]) + " " +
                         std::to_string(s.material) + " " + std::to_string(s.object));
    }
    return result;
}

// Each point as "v material object".
std::vector<std::string> points(const Model* model) {
    std::vector<std::string> result;
    for (uint32_t i = 0; i < model->numpoints; i++) {
        const PointElement& p = model->points[i];
        result.push_back(std::to_string(p.vindex) + " " + std::to_string(p.material) + " " +
                         std::to_string(p.object));
    }
    return result;
}

// Every group as "name:segments:points", head first.
std::vector<std::string> groupElements(const Model* model) {
    std::vector<std::string> result;
    for (const Group* g = model->groups; g; g = g->next) {
        std::string text = std::string(g->name) + ":";
        // The numbers listed are positions in the model's segments and points arrays, not vertex
        // indices.
        for (uint32_t i = 0; i < g->numsegments; i++)
            text += (i ? "," : "") + std::to_string(g->segments[i]);
        text += ":";
        for (uint32_t i = 0; i < g->numpoints; i++)
            text += (i ? "," : "") + std::to_string(g->points[i]);
        result.push_back(text);
    }
    return result;
}

const char kQuad[] = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

TEST_F(ReadElements, ObjectsAreNamedOnceAndMarkEachTriangle) {
    Model* model = read(std::string(kQuad) + "f 1 2 3\no  Cube Left \r\nf 1 2 3 4\n"
                                             "o Lamp\nf 1 2 3\no Cube Left\nf 1 2 3\n");
    EXPECT_EQ(printed, "");
    EXPECT_EQ(model->numobjects, 2u);
    EXPECT_EQ(model->objects[0], nullptr);
    EXPECT_THAT(objects(model), ElementsAre("Cube Left", "Lamp"));
    // The face before any "o" gets 0, the quad gives two triangles of object 1, and returning to
    // "Cube Left" gives 1 again rather than a third object. The name matches although it was first
    // written with extra blanks and a CR around it.
    EXPECT_THAT(perFace(model, model->faceobjects), ElementsAre(0, 1, 1, 2, 1));
    // Groups are what they were: every face in "default".
    EXPECT_EQ(model->numgroups, 1u);
    EXPECT_EQ(model->groups->numtriangles, 5u);
    vakFreeModel(model);
}

TEST_F(ReadElements, WithoutTheStatementsTheirFieldsAreNull) {
    // Keywords that merely begin with the letters are other statements, skipped as before.
    Model* model = read(std::string(kQuad) + "f 1 2 3\nlod 1\nsp 1 2\noo x\nparm u 0 1\nl1 2\n");
    EXPECT_EQ(model->numobjects, 0u);
    EXPECT_EQ(model->objects, nullptr);
    EXPECT_EQ(model->faceobjects, nullptr);
    EXPECT_EQ(model->facesmoothing, nullptr);
    EXPECT_EQ(model->numsegments + model->numpoints, 0u);
    EXPECT_EQ(model->segments, nullptr);
    EXPECT_EQ(model->points, nullptr);
    // The default group exists here, and its own lists must be null as well.
    EXPECT_EQ(model->groups->segments, nullptr);
    EXPECT_EQ(model->groups->points, nullptr);
    vakFreeModel(model);
}

struct SmoothingCase {
    const char* statement;
    uint32_t group;
};
// Anything but a whole number that fits 32 bits turns smoothing off: 4294967295 is kept, while
// 4294967296, "-1" and "2x" all give 0.
const SmoothingCase kSmoothingCases[] = {
    {"s 1", 1},
    {"s 7 # seven", 7},
    {"s off", 0},
    {"s 0", 0},
    {"s 4294967295", 4294967295u},
    {"s 4294967296", 0},
    {"s on", 0},
    {"s", 0},
    {"s -1", 0},
    {"s 2x", 0},
    {"s\t12\r", 12},
};

TEST_F(ReadElements, SmoothingGroupMarksTheTrianglesAfterIt) {
    for (const SmoothingCase& c : kSmoothingCases) {
        SCOPED_TRACE(c.statement);
        Model* model =
            read(std::string(kQuad) + "f 1 2 3\ns 3\nf 1 2 3 4\n" + c.statement + "\nf 1 2 3\n");
        // The "s 3" before the tested statement tells a reset from a statement that was ignored:
        // an ignored "s off" would leave the last triangle at 3, not 0.
        EXPECT_THAT(perFace(model, model->facesmoothing), ElementsAre(0, 3, 3, c.group));
        vakFreeModel(model);
    }
}

TEST_F(ReadElements, PolylineOfNCornersGivesNMinusOneSegments) {
    Model* model = read(std::string(kQuad) + "vt 0 0\nvt 1 1\n"
                                             "l 1 2 3 4 1\nl 2\nl 1/1 2/2 3\nl -1 -4\n");
    EXPECT_EQ(printed, "");
    // Five corners give four segments, the lone corner of "l 2" gives none, and with four vertices
    // "-1 -4" resolves to 4 and 1.
    EXPECT_THAT(segments(model),
                ElementsAre("1-2 0-0 0 0", "2-3 0-0 0 0", "3-4 0-0 0 0", "4-1 0-0 0 0",
                            "1-2 1-2 0 0", "2-3 2-0 0 0", "4-1 0-0 0 0"));
    EXPECT_EQ(model->numtriangles, 0u);
    EXPECT_THAT(groupElements(model), ElementsAre("default:0,1,2,3,4,5,6:"));
    vakFreeModel(model);
}

TEST_F(ReadElements, LinesAndPointsKeepTheirGroupMaterialAndObject) {
    Model* model = read("mtllib m.mtl\n" + std::string(kQuad) +
                            "p 1 2\ng wire\nusemtl blue\nl 1 2 3\no Probe\np 4\n"
                            "g dots\nusemtl red\np -1 -2\ng wire\nl 4 1\n",
                        "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n");
    EXPECT_EQ(printed, "");
    // Materials are numbered in library order, red 1 and blue 2, with 0 before any usemtl. The
    // last segment is red because a "g" statement leaves the current material alone.
    EXPECT_THAT(segments(model), ElementsAre("1-2 0-0 2 0", "2-3 0-0 2 0", "4-1 0-0 1 1"));
    EXPECT_THAT(points(model), ElementsAre("1 0 0", "2 0 0", "4 2 1", "4 1 1", "3 1 1"));
    // New groups go to the head of the list, and their names keep the blank after "g". Naming
    // "wire" again reopens it, so segment 2 joins segments 0 and 1.
    EXPECT_THAT(groupElements(model), ElementsAre(" dots::3,4", " wire:0,1,2:2", "default::0,1"));
    EXPECT_THAT(objects(model), ElementsAre("Probe"));
    vakFreeModel(model);
}

struct BadCase {
    const char* text;
    std::vector<std::string> segments;
    std::vector<std::string> points;
    // Counts stored indices, not corners: in "l 0 -9 2" the -9 ends one segment and starts the
    // next, so it counts twice and the total is 3.
    uint32_t unset;
};
// Indices that name no element become 0, counted in the reader's one warning, as face indices
// do; a word that is not a number ends the statement, and the rest of its line is dropped.
const BadCase kBadCases[] = {
    {"l 1 9\n", {"1-0 0-0 0 0"}, {}, 1},
    {"l 0 -9 2\n", {"0-0 0-0 0 0", "0-2 0-0 0 0"}, {}, 3},
    {"l 1/5 2/1\n", {"1-2 0-1 0 0"}, {}, 1},
    {"p 0 5 1\n", {}, {"0 0 0", "0 0 0", "1 0 0"}, 2},
    {"l 1 2 x 3\np 4 # 1 2\n", {"1-2 0-0 0 0"}, {"4 0 0"}, 0},
    {"p 1 f 1 2 3\n", {}, {"1 0 0"}, 0},
    // Indices past the vertices read so far name vertices that come later.
    {"l 1 6\np 6 7\nv 1 1 1\nv 2 2 2\n", {"1-6 0-0 0 0"}, {"6 0 0", "0 0 0"}, 1},
};

TEST_F(ReadElements, BadIndicesAreHandledAsInFaces) {
    for (const BadCase& c : kBadCases) {
        SCOPED_TRACE(c.text);
        // The single "vt" makes texture index 1 valid and 5 not, which "l 1/5 2/1" relies on.
        Model* model = read(std::string(kQuad) + "vt 0 0\n" + c.text);
        EXPECT_EQ(model->numtriangles, 0u);
        EXPECT_EQ(segments(model), c.segments);
        EXPECT_EQ(points(model), c.points);
        // The warning speaks of face indices even when, as here, the text yields no faces.
        std::string warning = c.unset ? "vakReadOBJ() warning: " + std::to_string(c.unset) +
                                            " face indices name no element and were set to 0.\n"
                                      : "";
        EXPECT_EQ(printed, warning);
        vakFreeModel(model);
    }
}

TEST_F(ReadElements, PointCloudIsAModelThatFits) {
    Model* model = read("v 2 0 0\nv 4 2 0\nv 3 1 8\np 1 2 3\n");
    EXPECT_EQ(model->numpoints, 3u);
    float size[3];
    vakExtent(model, size);
    EXPECT_THAT(size, ElementsAre(6.0f, 2.0f, 8.0f));
    // The largest size, 8, is scaled to 2 units, from -1 to 1: 2 / 8 = 0.25.
    EXPECT_FLOAT_EQ(vakFitUnitCube(model), 0.25f);
    // Vertices count from 1, so the first three floats are skipped. The centre is (3, 1, 4), so
    // the first vertex becomes ((2 - 3) / 4, (0 - 1) / 4, (0 - 4) / 4).
    EXPECT_THAT(std::vector<float>(model->vertices + 3, model->vertices + 12),
                ElementsAre(-0.25f, -0.25f, -1.0f, 0.25f, 0.25f, -1.0f, 0.0f, 0.0f, 1.0f));
    vakFreeModel(model);
}

// The counting pass run on one text and the filling pass on another stay consistent: what the
// filling pass meets beyond the counted room is dropped, and an object the counting pass did not
// name leaves the current one.
TEST_F(ReadElements, PassesOverChangedTextsStayConsistent) {
    // The first case fills three segments where one was counted. The second also goes the other
    // way, with one segment where two were counted, and the third meets statements that the
    // counting pass never saw.
    const std::pair<std::string, std::string> kCases[] = {
        {"l 1 2\np 1\n", "l 1 2 3 4\np 1 2 3\no x\nf 1 2 3\n"},
        {"o x\ns 1\nf 1 2 3\nl 1 2 3\n", "o y\nf 1 2 3\ns 2\nf 1 2 3\no x\nl 1 2\n"},
        {"f 1 2 3\n", "s 4\no x\nf 1 2 3\np 1\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.first + " then " + c.second);
        FILE* counted = fopen(write("counted.obj", kQuad + c.first).c_str(), "r");
        FILE* filled = fopen(write("filled.obj", kQuad + c.second).c_str(), "r");
        Model* model = vaktest::readPasses(path("m.obj").c_str(), counted, filled);
        fclose(counted);
        fclose(filled);
        // Only consistency is expected, not particular contents.
        EXPECT_TRUE(vaktest::isConsistent(model));
        vakFreeModel(model);
    }
}

} // namespace
