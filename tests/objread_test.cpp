// Reading OBJ files: statements, faces and fans, groups and their materials, messages, and the
// files whose two passes would disagree.
#include "read_passes.h"
#include "scan.h"
#include "support.h"
#include "vak.h"

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Indices = std::array<uint32_t, 3>;

// One triangle's indices, vertex, texture coordinate and normal.
struct Corners {
    Indices v, t, n;
    bool operator==(const Corners& other) const {
        return v == other.v && t == other.t && n == other.n;
    }
};

std::vector<Corners> triangles(const Model* model) {
    std::vector<Corners> result;
    for (uint32_t i = 0; i < model->numtriangles; i++) {
        const Triangle& t = model->triangles[i];
        result.push_back({{t.vindex[0], t.vindex[1], t.vindex[2]},
                          {t.tindex[0], t.tindex[1], t.tindex[2]},
                          {t.nindex[0], t.nindex[1], t.nindex[2]}});
    }
    return result;
}

std::vector<float> floats(const float* array, uint32_t count, int width) {
    return array ? std::vector<float>(array, array + (count + 1) * width) : std::vector<float>();
}

// Every group as "name:material:triangle,triangle,...", head first.
std::vector<std::string> groups(const Model* model) {
    std::vector<std::string> result;
    for (const Group* g = model->groups; g; g = g->next) {
        std::string text = std::string(g->name) + ":" + std::to_string(g->material) + ":";
        for (uint32_t i = 0; i < g->numtriangles; i++)
            text += (i ? "," : "") + std::to_string(g->triangles[i]);
        result.push_back(text);
    }
    return result;
}

// Everything a reader stores, for comparing two reads.
std::string dump(const Model* model) {
    std::string text;
    auto add = [&](const std::vector<float>& values) {
        for (float f : values)
            text += std::to_string(f) + " ";
        text += "\n";
    };
    add(floats(model->vertices, model->numvertices, 3));
    add(floats(model->normals, model->numnormals, 3));
    add(floats(model->texcoords, model->numtexcoords, 2));
    for (const Corners& c : triangles(model))
        for (const Indices& i : {c.v, c.t, c.n})
            text += std::to_string(i[0]) + "," + std::to_string(i[1]) + "," + std::to_string(i[2]) +
                    " ";
    text += "\n";
    for (const std::string& g : groups(model))
        text += g + "\n";
    for (uint32_t t = 0; model->facematerials && t < model->numtriangles; t++)
        text += std::to_string(model->facematerials[t]) + " ";
    text += "\n";
    add(floats(model->colors, model->numvertices, 3));
    for (uint32_t i = 0; i < model->nummaterials; i++) {
        const Material& m = model->materials[i];
        text += std::string(m.name) + " " + std::to_string(m.diffuse[3]) + " " +
                std::to_string(m.illum) + " " + std::to_string(m.ior) + "\n";
        for (uint32_t k = 0; k < m.nummaps; k++)
            text += std::string(m.maps[k].keyword) + "|" + m.maps[k].options + "|" +
                    m.maps[k].file + "\n";
        text += m.statements ? m.statements : "";
    }
    return text;
}

class ReadOBJ : public vaktest::ReadsOBJ {
  protected:
    // The model written under mode and read back, as dump gives it.
    std::string readBack(const Model* model, uint32_t mode) {
        std::string written = path("w.obj");
        vakWriteOBJ(model, written.c_str(), mode);
        Model* back = vaktest::readOBJ(written);
        std::string text = dump(back);
        vakFreeModel(back);
        return text;
    }
};

const char kRedMtl[] = "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n";

TEST_F(ReadOBJ, ReadsEveryArrayGroupAndMaterial) {
    Model* model = read("mtllib m.mtl\n"
                        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0.5\n"
                        "vt 0 0\nvt 1 0\nvt 1 1\n"
                        "vn 0 0 1\n"
                        "f 1/1/1 2/2/1 3/3/1\n"
                        "g body\nusemtl red\n"
                        "f 1/1/1 3/3/1 4/1/1\n",
                        kRedMtl);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(model->path, path("m.obj"));
    EXPECT_STREQ(model->mtllib, "m.mtl");
    EXPECT_EQ(floats(model->vertices, model->numvertices, 3),
              (std::vector<float>{0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0.5f}));
    EXPECT_EQ(floats(model->texcoords, model->numtexcoords, 2),
              (std::vector<float>{0, 0, 0, 0, 1, 0, 1, 1}));
    EXPECT_EQ(floats(model->normals, model->numnormals, 3), (std::vector<float>{0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(triangles(model), (std::vector<Corners>{{{1, 2, 3}, {1, 2, 3}, {1, 1, 1}},
                                                      {{1, 3, 4}, {1, 3, 1}, {1, 1, 1}}}));
    EXPECT_THAT(groups(model), testing::ElementsAre(" body:1:1", "default:0:0"));
    EXPECT_EQ(model->numgroups, 2u);
    EXPECT_EQ(model->nummaterials, 3u);
    EXPECT_EQ(model->numfacetnorms, 0u);
    EXPECT_EQ(model->facetnorms, nullptr);
    EXPECT_THAT(model->position, testing::ElementsAre(0.0f, 0.0f, 0.0f));
    vakFreeModel(model);
}

TEST_F(ReadOBJ, EmptyFileGivesTheEmptyDefaultGroup) {
    Model* model = read("");
    EXPECT_EQ(model->numvertices + model->numnormals + model->numtexcoords, 0u);
    EXPECT_EQ(model->numtriangles, 0u);
    EXPECT_EQ(floats(model->vertices, 0, 3), (std::vector<float>{0, 0, 0}));
    EXPECT_NE(model->triangles, nullptr);
    EXPECT_EQ(model->normals, nullptr);
    EXPECT_EQ(model->texcoords, nullptr);
    EXPECT_EQ(model->materials, nullptr);
    EXPECT_EQ(model->mtllib, nullptr);
    EXPECT_EQ(model->facematerials, nullptr);
    EXPECT_EQ(model->colors, nullptr);
    EXPECT_THAT(groups(model), testing::ElementsAre("default:0:"));
    vakFreeModel(model);
}

struct FaceCase {
    const char* faces;
    std::vector<Corners> triangles;
    unsigned unset; // indices the reader set to 0
};

// Five of each element precede every face text.
const FaceCase kFaceCases[] = {
    {"f 1 2 3 4\n", {{{1, 2, 3}, {}, {}}, {{1, 3, 4}, {}, {}}}, 0},
    {"f 1 2 3 4 5\n", {{{1, 2, 3}, {}, {}}, {{1, 3, 4}, {}, {}}, {{1, 4, 5}, {}, {}}}, 0},
    {"f 4 5\n", {{{4, 5, 5}, {}, {}}}, 0},
    {"f 4\n", {{{4, 4, 4}, {}, {}}}, 0},
    {"f 1//2 2//3 3//4\n", {{{1, 2, 3}, {}, {2, 3, 4}}}, 0},
    {"f 1/2 2/3 3/4\n", {{{1, 2, 3}, {2, 3, 4}, {}}}, 0},
    {"f 1/2/3 2/3/4 3/4/5 4/5/1\n",
     {{{1, 2, 3}, {2, 3, 4}, {3, 4, 5}}, {{1, 3, 4}, {2, 4, 5}, {3, 5, 1}}},
     0},
    // Corners go on across line ends, and a missing number keeps the previous corner's.
    {"f 1 2\n3\n4 # end\n", {{{1, 2, 3}, {}, {}}, {{1, 3, 4}, {}, {}}}, 0},
    {"f 1/2/3 2 3/4\n", {{{1, 2, 3}, {2, 2, 4}, {3, 3, 3}}}, 0},
    {"f 1/2/x 2/3 3/4\n", {{{1, 2, 3}, {2, 3, 4}, {}}}, 0},
    {"f x 2 3\n", {{{0, 2, 3}, {}, {}}}, 1},
    // Negative indices count back from the last element read; what names nothing becomes 0.
    {"f -1 -2 -5\n", {{{5, 4, 1}, {}, {}}}, 0},
    {"f -1/-2/-3 1/1/1 2/2/2\n", {{{5, 1, 2}, {4, 1, 2}, {3, 1, 2}}}, 0},
    {"f 0 6 -6\n", {{{0, 0, 0}, {}, {}}}, 3},
    {"f 0/0/0 1/1/1 2/2/2 3/3/3\n",
     {{{0, 1, 2}, {0, 1, 2}, {0, 1, 2}}, {{0, 2, 3}, {0, 2, 3}, {0, 2, 3}}},
     6},
    {"f 2147483647 -2147483648 99999999999\n", {{{0, 0, 0}, {}, {}}}, 3},
};

TEST_F(ReadOBJ, BuildsFansInEachFaceForm) {
    const std::string elements = "v 1 1 1\nv 2 2 2\nv 3 3 3\nv 4 4 4\nv 5 5 5\n"
                                 "vt 1 1\nvt 2 2\nvt 3 3\nvt 4 4\nvt 5 5\n"
                                 "vn 1 0 0\nvn 2 0 0\nvn 3 0 0\nvn 4 0 0\nvn 5 0 0\n";
    for (const FaceCase& c : kFaceCases) {
        SCOPED_TRACE(c.faces);
        Model* model = read(elements + c.faces);
        EXPECT_EQ(triangles(model), c.triangles);
        std::string warning = "vakReadOBJ() warning: " + std::to_string(c.unset) +
                              " face indices name no element and were set to 0.\n";
        EXPECT_EQ(printed, c.unset ? warning : "");
        vakFreeModel(model);
    }
}

TEST_F(ReadOBJ, NegativeIndicesCountFromTheElementsReadSoFar) {
    Model* model = read("v 1 0 0\nv 2 0 0\nf -1 -2 -3\nv 3 0 0\nf -1 -2 -3\n");
    EXPECT_EQ(triangles(model), (std::vector<Corners>{{{2, 1, 0}, {}, {}}, {{3, 2, 1}, {}, {}}}));
    EXPECT_EQ(printed, "vakReadOBJ() warning: 1 face indices name no element and were set to 0.\n");
    vakFreeModel(model);
}

TEST_F(ReadOBJ, IndicesIntoMissingArraysAreSetToZero) {
    Model* model = read("v 0 0 0\nf 1/1/1 1/1/1 1/1/1\n");
    EXPECT_EQ(triangles(model), (std::vector<Corners>{{{1, 1, 1}, {}, {}}}));
    EXPECT_EQ(printed, "vakReadOBJ() warning: 6 face indices name no element and were set to 0.\n");
    vakFreeModel(model);
}

// Free-form geometry's parameter vertices are not read: each vp goes with its line, statements
// after its numbers included, silently, in both passes and in one; the model writes and reads back
// as it was.
TEST_F(ReadOBJ, ParameterVerticesAreSkippedWithTheirLines) {
    Model* model = read("v 0 0 0\nvp 0.5\nv 1 0 0\nvp 0.5 0.5 1 f 1 1 1\nv 0 1 0\nvp\n"
                        "f 1 2 3\nvp 1 2 3 g hidden\n");
    EXPECT_EQ(printed, "");
    EXPECT_EQ(model->numvertices, 3u);
    EXPECT_EQ(model->numgroups, 1u);
    EXPECT_EQ(triangles(model), (std::vector<Corners>{{{1, 2, 3}, {}, {}}}));
    EXPECT_EQ(readBack(model, MODE_NONE), dump(model));
    vakFreeModel(model);
}

// A line whose last character is a backslash goes on with the next one: each continued file
// reads as the file of joined lines, and what it reads writes and reads back as itself.
TEST_F(ReadOBJ, LineEndingInABackslashGoesOnWithTheNext) {
    const std::string square = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
    struct Case {
        std::string continued, joined;
    };
    const Case cases[] = {
        {square + "f 1 2 \\\n3 4\n", square + "f 1 2 3 4\n"},
        {square + "f 1 2\\\r\n 3\\\n\\\n 4\r\n", square + "f 1 2 3 4\n"},
        {square + "f\\\n 1 2 3\n", square + "f 1 2 3\n"},
        {"v 1 \\\n2 3 0.5 \\\n0.5 0.5\nf 1 1 1\n", "v 1 2 3 0.5 0.5 0.5\nf 1 1 1\n"},
        {square + "g left \\\nside\nf 1 2 3\n", square + "g left side\nf 1 2 3\n"},
        {"mtllib \\\nm.mtl\nusemtl \\\nred\n" + square + "f 1 2 3\n",
         "mtllib m.mtl\nusemtl red\n" + square + "f 1 2 3\n"},
        // A comment that goes on takes the next line with it.
        {square + "# note \\\nf 1 2 3\nf 1 3 4\n", square + "f 1 3 4\n"},
        // A backslash anywhere else is a character, and no continuation passes the end.
        {square + "g a\\b\nf 1 2 3 \\", square + "g a\\b\nf 1 2 3 \\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.continued);
        Model* joined = read(c.joined, kRedMtl);
        Model* model = read(c.continued, kRedMtl);
        EXPECT_EQ(printed, "");
        EXPECT_EQ(dump(model), dump(joined));
        EXPECT_EQ(readBack(model, MODE_MATERIAL), dump(model));
        vakFreeModel(model);
        vakFreeModel(joined);
    }
}

struct GroupCase {
    const char* statement;
    const char* name;
};
const GroupCase kGroupCases[] = {
    {"g body\n", " body"},
    {"g  body\n", "  body"},
    {"g\tbody\n", "\tbody"},
    {"g a b\n", " a b"},
    {"g\n", ""},
    {"g body\r\n", " body"},
    {"group body\n", " body"},
    {"v 0 0 0\ng body", " bod"},
};

TEST_F(ReadOBJ, GroupNameIsTheRestOfTheLineLessItsLastCharacter) {
    for (const GroupCase& c : kGroupCases) {
        SCOPED_TRACE(c.statement);
        Model* model = read(std::string(c.statement));
        ASSERT_EQ(model->numgroups, 2u);
        EXPECT_STREQ(model->groups->name, c.name);
        vakFreeModel(model);
    }
}

TEST_F(ReadOBJ, GroupsCollectTheirFacesAndTakeTheirLastMaterial) {
    Model* model = read("usemtl red\nv 0 0 0\nf 1 1 1\n"
                        "mtllib m.mtl\n"
                        "g a\nf 1 1 1\nusemtl blue\nf 1 1 1\n"
                        "g b\nf 1 1 1\n"
                        "usemtl red\ng a\nf 1 1 1 1\n",
                        kRedMtl);
    EXPECT_THAT(groups(model), testing::ElementsAre(" b:1:3", " a:1:1,2,4,5", "default:1:0"));
    EXPECT_EQ(printed, "");
    vakFreeModel(model);
}

struct MaterialCase {
    const char* statements;
    uint32_t material; // of group "default"
    const char* printed;
};
const MaterialCase kMaterialCases[] = {
    {"mtllib m.mtl\nusemtl blue\n", 2, ""},
    {"mtllib other.mtl m.mtl\nusemtl blue\n", 2, ""},
    // Only the whole keywords: maplib, mg, usemap and the like are statements of their own.
    {"mxyz m.mtl\nusemtl blue\n", 0, "vakFindMaterial():  can't find material \"blue\".\n"},
    {"mtllib m.mtl\nmaplib other.mtl\nmg 1 2\nusemtl blue\n", 2, ""},
    {"mtllib m.mtl\nuse blue\n", 0, ""},
    {"mtllib m.mtl\nusemtl blue\nusemap red\n", 2, ""},
    {"mtllib m.mtl\nusemtlx blue\n", 0, ""},
    {"mtllib m.mtl\nusemtl blue # shiny\n", 0, "vakFindMaterial():  can't find material \"#\".\n"},
    {"mtllib m.mtl\nusemtl\n", 0, "vakFindMaterial():  can't find material \"\n\".\n"},
    {"usemtl red\n", 0, "vakFindMaterial():  can't find material \"red\".\n"},
};

TEST_F(ReadOBJ, MaterialUseTakesTheNameArgument) {
    for (const MaterialCase& c : kMaterialCases) {
        SCOPED_TRACE(c.statements);
        Model* model = read(c.statements, kRedMtl);
        EXPECT_EQ(model->groups->material, c.material);
        EXPECT_EQ(printed, c.printed);
        vakFreeModel(model);
    }
}

// The names of each triangle's material, in triangle order.
std::vector<std::string> faceMaterials(const Model* model) {
    std::vector<std::string> names;
    for (uint32_t t = 0; model->facematerials && t < model->numtriangles; t++)
        names.push_back(model->materials[model->facematerials[t]].name);
    return names;
}

TEST_F(ReadOBJ, BlenderCubeReadsWithARedAndABlueFace) {
    Model* model = read(vaktest::kBlenderCube, vaktest::kBlenderMtl);
    EXPECT_EQ(printed, "");
    EXPECT_THAT(faceMaterials(model), testing::ElementsAre("Red", "Red", "Blue"));
    // The group keeps its own meaning: the last material given while it was current.
    EXPECT_THAT(groups(model), testing::ElementsAre("default:1:0,1,2"));
    EXPECT_STREQ(model->materials[2].diffusemap, "/home/me/my textures/red brick.png");
    vakFreeModel(model);
}

struct UseCase {
    const char* text;
    std::vector<std::string> faces;  // each triangle's material
    std::vector<std::string> groups; // as groups() gives them
};
// A usemtl holds until the next one, across g lines; each group still takes the material current
// at its last entry or given while it was current.
const UseCase kUseCases[] = {
    {"usemtl red\ng a\nf 1 1 1\ng b\nf 1 1 1\n",
     {"red", "red"},
     {" b:1:1", " a:1:0", "default:1:"}},
    {"g a\nusemtl red\nf 1 1 1\ng b\nf 1 1 1\nusemtl blue\nf 1 1 1\n",
     {"red", "red", "blue"},
     {" b:2:1,2", " a:1:0", "default:0:"}},
    {"f 1 1 1\nusemtl blue\nf 1 1 1\ng a\nf 1 1 1\nusemtl red\ng b\ng a\nf 1 1 1\n",
     {"default", "blue", "blue", "red"},
     {" b:1:", " a:1:2,3", "default:2:0,1"}},
    {"usemtl missing\nf 1 1 1\n", {"default"}, {"default:0:0"}},
};

TEST_F(ReadOBJ, EachFaceTakesTheMaterialInEffectWhenItIsRead) {
    for (const UseCase& c : kUseCases) {
        SCOPED_TRACE(c.text);
        Model* model = read(std::string("mtllib m.mtl\nv 0 0 0\n") + c.text, kRedMtl);
        EXPECT_EQ(faceMaterials(model), c.faces);
        EXPECT_EQ(groups(model), c.groups);
        vakFreeModel(model);
    }
}

struct ColorCase {
    const char* lines;
    std::vector<float> colors; // elements 0 to the last vertex, or empty for none
};
// Five vertices each time; the first line says which carry colours.
const ColorCase kColorCases[] = {
    {"v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nv 1 1 1\n", {}},
    {"v 0 0 0 1 0 0\nv 1 0 0\nv 0 1 0 0.5 0.25 0.125\nv 0 0 1\nv 1 1 1 0 0 1\n",
     {0, 0, 0, 1, 0, 0, 1, 1, 1, 0.5f, 0.25f, 0.125f, 1, 1, 1, 0, 0, 1}},
    // A fourth number alone (a w), or two, is no colour; a word that is not a number ends one.
    {"v 0 0 0 2\nv 1 0 0 0.5 0.5\nv 0 1 0 1 1 x\nv 0 0 1 0.1 0.2 0.3 1\nv 1 1 1\n",
     {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.1f, 0.2f, 0.3f, 1, 1, 1}},
    // Numbers on the next line are not the vertex's colour.
    {"v 0 0 0\n0.5 0.5 0.5\nv 1 0 0\nv 0 1 0\nv 0 0 1\nv 1 1 1\t0.25\t0.5\t0.75\r\n",
     {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.25f, 0.5f, 0.75f}},
};

TEST_F(ReadOBJ, VertexColorsComeFromTheirVLinesAndDefaultToWhite) {
    for (const ColorCase& c : kColorCases) {
        SCOPED_TRACE(c.lines);
        Model* model = read(std::string(c.lines) + "f 1 2 3\n");
        ASSERT_EQ(model->numvertices, 5u);
        EXPECT_EQ(floats(model->colors, model->numvertices, 3), c.colors);
        EXPECT_EQ(floats(model->vertices, 5, 3),
                  (std::vector<float>{0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1}));
        EXPECT_EQ(model->numtriangles, 1u);
        vakFreeModel(model);
    }
}

// Many names, so the reader's lookup tables grow: each group statement finds its group and each
// usemtl its first material of that name, exactly as the list and array searches do.
TEST_F(ReadOBJ, ManyGroupsAndMaterialsAreFoundByName) {
    const int kNames = 3000;
    std::string mtl, obj = "mtllib m.mtl\nmtllib m.mtl\nv 0 0 0\n";
    for (int i = 0; i < kNames; i++) {
        mtl += "newmtl m" + std::to_string(i) + "\n";
        obj += "g part" + std::to_string(i) + "\nusemtl m" + std::to_string(kNames - 1 - i) +
               "\nf 1 1 1\n";
    }
    mtl += "newmtl m0\n"; // a second m0 is never the one found
    // Entered again, a group takes the current material: that of the last usemtl, m0.
    obj += "g part7\nf 1 1 1\n";
    Model* model = read(obj, mtl);
    EXPECT_EQ(printed, "");
    ASSERT_EQ(model->numgroups, (uint32_t)kNames + 1);
    for (int i = 0; i < kNames; i++) {
        Group* group = vakFindGroup(model, (" part" + std::to_string(i)).c_str());
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->material, i == 7 ? 1u : (uint32_t)(kNames - i));
        EXPECT_EQ(group->numtriangles, i == 7 ? 2u : 1u);
    }
    vakFreeModel(model);
}

TEST_F(ReadOBJ, SecondMaterialLibraryReplacesTheFirst) {
    write("second.mtl", "newmtl green\nnewmtl blue\n");
    Model* model = read("mtllib m.mtl\nusemtl blue\nmtllib second.mtl\n", kRedMtl);
    EXPECT_STREQ(model->mtllib, "second.mtl");
    ASSERT_EQ(model->nummaterials, 3u);
    EXPECT_STREQ(model->materials[1].name, "green");
    EXPECT_EQ(model->groups->material, 2u);
    vakFreeModel(model);
}

TEST_F(ReadOBJ, LineEndsAndByteOrderMarkDoNotChangeTheModel) {
    const std::string obj = "mtllib m.mtl\nv 1 2 3 0.5 0.25 1\nv 3 2 1\nvt 0.5 0.5\nvn 0 1 0\n"
                            "g body\nusemtl red\nf 1/1/1 1/1/1 1/1/1\nusemtl blue\nf 2 2 2\n";
    Model* plain = read(obj, kRedMtl);
    std::string crlf;
    for (char c : obj)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (const std::string& variant : {crlf, "\xEF\xBB\xBF" + obj}) {
        Model* model = read(variant, kRedMtl);
        EXPECT_EQ(dump(model), dump(plain));
        vakFreeModel(model);
    }
    vakFreeModel(plain);
}

// Whatever the reader discards, a comment, an ignored statement, the tail of a long name or of a
// long word, goes whole, however long: none of it comes back as statements.
TEST_F(ReadOBJ, DiscardedTextStaysDiscarded) {
    const std::string longText = std::string(200, 'x');
    struct Case {
        std::string text;
        uint32_t vertices, triangles, groups;
    };
    const Case cases[] = {
        {"v 0 0 0\n# " + longText + " f 1 1 1\n", 1, 0, 1},
        {"# " + longText + " v 1 2 3\nv 0 0 0\n", 1, 0, 1},
        {"# " + longText + " mtllib /nonexistent.mtl\n", 0, 0, 1},
        {"o " + longText + " g named\n", 0, 0, 1},
        {"g " + longText + " v 1 2 3\n", 0, 0, 2},
        {"usemtl " + longText + " f 1 1 1\n", 0, 0, 1},
        {"s" + std::string(300, 'x') + " v 1 2 3\n", 0, 0, 1},
        // The keyword of 300 characters is a face keyword whose rest is dropped with it.
        {"v 0 0 0\n" + std::string(300, 'f') + " 1 1 1\n", 1, 1, 1},
        // A third texture coordinate or fourth vertex number is a statement of its own that
        // skips the rest of its line.
        {"v 0 0 0\nvt 0.5 0.25 0.125 f 1 1 1\n", 1, 0, 1},
        {"v 0 0 0 1 f 1 1 1\n", 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Model* model = read(c.text);
        EXPECT_EQ(model->numvertices, c.vertices);
        EXPECT_EQ(model->numtriangles, c.triangles);
        EXPECT_EQ(model->numgroups, c.groups);
        vakFreeModel(model);
    }
    // A group name is the line's first piece less its last character; the rest is dropped.
    Model* model = read("vt 0.5 0.25 0.125\ng " + longText + " f 1 1 1\n");
    EXPECT_EQ(floats(model->texcoords, 1, 2), (std::vector<float>{0, 0, 0.5f, 0.25f}));
    EXPECT_EQ(model->groups->name, " " + std::string(125, 'x'));
    EXPECT_EQ(model->numtriangles, 0u);
    vakFreeModel(model);
}

// Statements hidden in the tail of a vertex line are skipped by the counting pass and read by
// the filling pass; the model must stay within what was counted and consistent.
TEST_F(ReadOBJ, FillingPassStaysWithinWhatWasCounted) {
    struct Case {
        const char* text;
        std::vector<float> vertices;
        std::vector<Corners> triangles;
        std::vector<std::string> groups;
    };
    const Case cases[] = {
        {"v 1 1 1 f 1 1 1\nv 2 2 2\nf 1 2 2\n",
         {0, 0, 0, 1, 1, 1, 2, 2, 2},
         {{{1, 1, 1}, {}, {}}},
         {"default:0:0"}},
        {"v 1 1 1 v 2 2 2\n", {0, 0, 0, 1, 1, 1}, {}, {"default:0:"}},
        {"v 1 1 1 g hidden\nf 1 1 1\n", {0, 0, 0, 1, 1, 1}, {{{1, 1, 1}, {}, {}}}, {"default:0:0"}},
        {"g a\ng b\nf 1 1 1\nv 1 1 1 g a\nf 1 1 1\n",
         {0, 0, 0, 1, 1, 1},
         {{{1, 1, 1}, {}, {}}},
         {" b:0:0", " a:0:", "default:0:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Model* model = read(c.text);
        EXPECT_EQ(floats(model->vertices, model->numvertices, 3), c.vertices);
        EXPECT_EQ(triangles(model), c.triangles);
        EXPECT_EQ(groups(model), c.groups);
        vakFreeModel(model);
    }
}

using ReadOBJDeath = ReadOBJ;

TEST_F(ReadOBJDeath, MissingFileEndsTheProcess) {
    std::string missing = path("none.obj");
    EXPECT_EXIT(vakReadOBJ(missing.c_str()), testing::ExitedWithCode(1),
                testing::Eq("vakReadOBJ() failed: can't open data file \"" + missing + "\".\n"));
}

TEST_F(ReadOBJDeath, UnknownVertexTokenEndsTheProcess) {
    const std::string tokens[] = {"vp", "v1.0", "vx" + std::string(125, 'x')};
    for (const std::string& token : tokens) {
        std::string file = write("m.obj", "v 0 0 0\n" + token + std::string(50, 'x') + " 1 2\n");
        EXPECT_EXIT((dup2(2, 1), vakReadOBJ(file.c_str())), testing::ExitedWithCode(1),
                    testing::Eq("vakFirstPass(): Unknown token \"" +
                                (token + std::string(50, 'x')).substr(0, 127) + "\".\n"));
    }
}

TEST_F(ReadOBJDeath, MissingLibraryEndsTheProcess) {
    std::string file = write("m.obj", "mtllib none.mtl\n");
    EXPECT_EXIT(vakReadOBJ(file.c_str()), testing::ExitedWithCode(1),
                testing::Eq("vakReadMTL() failed: can't open material file \"" + path("none.mtl") +
                            "\".\n"));
    file = write("m.obj", "mtllib\n");
    EXPECT_EXIT(
        vakReadOBJ(file.c_str()), testing::ExitedWithCode(1),
        testing::Eq("vakReadMTL() failed: can't open material file \"" + path("\n") + "\".\n"));
}

// A file that grows or shrinks between the counting and the filling pass: the filling pass reads
// what it finds into the counted arrays and drops what they have no room for.
TEST_F(ReadOBJ, FileThatChangesBetweenPassesGivesAConsistentModel) {
    write("m.mtl", kRedMtl);
    const std::string small = "v 0 0 0\nf 1 1 1\n";
    const std::string large = "mtllib m.mtl\nv 0 0 0\nv 1 1 1\nvn 0 0 1\nvt 0 0\ng a\n"
                              "usemtl blue\nf 1 2 2 2\nf 1/1/1 2/1/1 2/1/1\ng b\nf -1 -2 3\n";
    struct Case {
        const std::string& counted;
        const std::string& filled;
        uint32_t vertices, triangles, groups;
    };
    // The larger file counted no face in "default", so the smaller one's face has no room there.
    const Case cases[] = {{small, large, 1, 1, 1}, {large, small, 2, 0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counted + " then " + c.filled);
        FILE* counted = fopen(write("counted.obj", c.counted).c_str(), "r");
        FILE* filled = fopen(write("filled.obj", c.filled).c_str(), "r");
        Model* model = vaktest::readPasses(path("m.obj").c_str(), counted, filled);
        fclose(counted);
        fclose(filled);
        EXPECT_TRUE(vaktest::isConsistent(model));
        EXPECT_EQ(model->numvertices, c.vertices);
        EXPECT_EQ(model->numtriangles, c.triangles);
        EXPECT_EQ(model->numgroups, c.groups);
        vakFreeModel(model);
    }
}

// A large file with eight groups, colours on every other vertex and a material each, whose
// arrays grow past every step of the one-pass read's growth.
std::string largeModel() {
    std::string text = "mtllib m.mtl\n";
    for (int i = 0; i < 40000; i++) {
        text += "v " + std::to_string(i % 97) + ".5 " + std::to_string(i % 13) + " -" +
                std::to_string(i % 7) + (i % 2 ? " 0.5 0.25 1\n" : "\n");
        text += "vn 0 0 1\nvt 0." + std::to_string(i % 10) + " 1\n";
    }
    for (int g = 0; g < 8; g++) {
        text += "g part" + std::to_string(g) + "\nusemtl " + (g % 2 ? "red" : "blue") + "\n";
        for (int f = 0; f < 6000; f++) {
            int v = (g * 6000 + f) % 39990 + 1;
            text += f % 3 ? "f " + std::to_string(v) + "/1/1 " + std::to_string(v + 1) + "/2/2 " +
                                std::to_string(v + 2) + "/3/3\n"
                          : "f " + std::to_string(v) + "//" + std::to_string(v) + " " +
                                std::to_string(v + 3) + "//1 " + std::to_string(v + 5) + "//2 " +
                                std::to_string(v + 7) + "//3\n";
        }
    }
    return text;
}

// A polyline, points and smoothing groups over count vertices, which it names before them.
std::string elementsOf(int count) {
    std::string text = "l";
    for (int i = 1; i <= count; i++)
        text += " " + std::to_string(i);
    text += "\n";
    for (int i = 1; i <= count; i++)
        text += (i % 100 ? "" : "s " + std::to_string(i) + "\nusemtl blue\n") + "p " +
                std::to_string(-i) + " " + std::to_string(i) + "\nv " + std::to_string(i) +
                " 0 0\nf " + std::to_string(i) + " 1 2\n";
    return text;
}

// Vector lines of six decimals as exporters write them, and a few faces, in about 60 KB: small
// enough to be read at every read size.
std::string sixDecimalVectors() {
    std::string text;
    char line[128];
    for (int i = 0; i < 1500; i++) {
        snprintf(line, sizeof line, "v %.6f %.6f %.6f\nvt %.6f %.6f\n", i * 0.0137 - 10, i * 0.31,
                 -i * 0.007, i * 0.000667, 1 - i * 0.000667);
        text += line;
    }
    for (int i = 0; i < 500; i++) {
        snprintf(line, sizeof line, "vn %.4f %.4f %.4f\n", i * 0.002 - 0.5, 0.25, -i * 0.001);
        text += line;
    }
    return text + "f 1/1/1 2/2/2 3/3/3\n";
}

// The one-pass read of file, which holds text, from the file and from memory, against the
// counting and the filling pass one after the other: the same model to the byte and the same
// messages, at each read size (0 is the reader's own).
void expectOnePassAsTwoPasses(const std::string& file, const std::string& text,
                              const std::vector<size_t>& readSizes) {
    for (size_t readSize : readSizes) {
        SCOPED_TRACE(readSize);
        vakSetScannerReadSize(readSize);
        auto readWith = [&](auto read) {
            vaktest::Messages messages;
            Model* model = read();
            std::string bytes = model ? vaktest::modelBytes(model) : "failed";
            if (model)
                vakFreeModel(model);
            return std::make_pair(bytes, messages.received);
        };
        auto fromFile = readWith([&] { return vakReadOBJ(file.c_str()); });
        auto fromMemory =
            readWith([&] { return vakReadOBJFromMemory(text.data(), text.size(), file.c_str()); });
        auto inTwoPasses = readWith([&] {
            FILE* counted = fopen(file.c_str(), "r");
            FILE* filled = fopen(file.c_str(), "r");
            Model* model = vaktest::readPasses(file.c_str(), counted, filled);
            fclose(counted);
            fclose(filled);
            return model;
        });
        vakSetScannerReadSize(0);
        EXPECT_TRUE(fromFile.first == inTwoPasses.first);
        EXPECT_TRUE(fromMemory.first == inTwoPasses.first);
        EXPECT_EQ(fromFile.second, inTwoPasses.second);
        EXPECT_EQ(fromMemory.second, inTwoPasses.second);
    }
}

// The one-pass read gives what the counting and the filling pass give one after the other, byte
// for byte and message for message, from a file and from memory, wherever a block ends: on
// files the two passes read alike, and on files whose vector lines they read differently, which
// the one-pass read goes on with in two passes from the line where they part.
TEST_F(ReadOBJ, OnePassGivesWhatTheTwoPassesGive) {
    write("m.mtl", kRedMtl);
    const std::string large = largeModel();
    const std::string texts[] = {
        "",
        "# nothing\n",
        "v 1 2 3",
        "f\n",
        "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nvt 0 0\nusemtl red\nf 1/1/1 2/1/1 "
        "3/1/1\n",
        // Faces before the vertices they name, and indices past every element.
        "f 1 2 3\nf -1 2 3\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\nf 1//4 2//1 3//1\nvn 0 0 1\n",
        "f 1/1 2/5 3/1\nvt 0 0\nf -1/-1 -2/-1 -3/-2\nv 0 0 0\n",
        // Materials: used before their library, missing, the library read twice, none at all.
        "usemtl red\nf 1 1 1\nmtllib m.mtl\ng a\nusemtl none\nf 1 1 1\nusemtl blue\nv 0 0 0\n",
        "mtllib m.mtl\nusemtl blue\nf 1 1 1\nmtllib none.mtl\nusemtl red\nf 1 1 1\nv 0 0 0\n",
        "usemtl red\ng a\nf 1 1 1\nv 0 0 0\n",
        "mtllib m.mtl\nf 1 1 1\nv 0 0 0\n",
        // Groups entered again, and colours from a later vertex on.
        "g a\nf 1 1 1\ng b\nf 1 1 1\ng a\nf 1 1 1\ng\nf 1 1 1\nv 0 0 0\nv 1 1 1 0.5 0 1\nv 2 2 "
        "2\n",
        "v 0 0 0 1 0\nv 1 1 1 1 0 0 extra\nv 2 2 2 x\nv 5\nvn 1 x\nvt\n",
        // Vector lines the two passes read differently: a statement after the numbers, numbers
        // from the next line, a word left on the line, an unknown token after them.
        "v 1 1 1 f 1 1 1\nv 2 2 2\nf 1 2 2\n",
        "v 1 1 1 g hidden\nf 1 1 1\n",
        "g a\ng b\nf 1 1 1\nv 1 1 1 g a\nf 1 1 1\n",
        "v 1 2\n3 4 5\nf 1 1 1\nv 0 0 0\n",
        "v 1 2\n  f 1 1 1\nv 0 0 0\nf 1 2 2\n",
        "v 1 1 1 # comment\nvn 0 0 1 usemtl red\nmtllib m.mtl\nf 1//1 1//1 1//1\n",
        "v 1 1 1 0.5 0.5 0.5 v 2 2 2\nv 3 3 3 0.1 vt 1 1\nf 1 2 3\n",
        "v 0 0 0\nf 1 1 1\nv 1 1 1 mtllib m.mtl\nusemtl red\nf 1 2 2\nv 2 2 2\n",
        "v 0 0 0\nvt 1 1 f 1/1 1/1 1/1\nvp 1 2 3\n",
        "v 0 0 0\nvp 1 2 3\nf 1 1 1\n",
        // Concave faces, their vertices read before them, after them or both; continued lines.
        "v 0 0 0\nv 2 0 0\nv 2 1 0\nf 1 2 3 4 5 6\nv 1 1 0\nv 1 2 0\nv 0 2 0\nf 6 5 4 3 2 1\n",
        "f 1 2 3 4\nv 0 0 0\nv 2 1 0\nv 0 2 0\nv 0.5 1 0\nf 4 1 2 3\nf 1 2 3 4 \\\n",
        // Concave faces naming texture coordinates and normals that no line gives, before a
        // vector line where the passes part: the indices set to 0 are counted on the fans,
        // however the read went (it counted them after some faces were cut otherwise).
        "vt 1 0\nf 1/1/1 2/2/1 3/1/1 4/2/1 5/1/1 6/2/1\nf 7 8 9 10 1 2\nv 0.5 0.5 0\nv 3 3 3\n"
        "v 4 4 4\nf 1 1 2 2\nv 0 1 0\nv 1 1 0\nv 1 2 v 4 4 4\nf 2 4 3 1\nf 1 3 2 4\n"
        "f 2 4 3 1\nf 1 3 2 4\n",
        "v 1 2 \\\n3\nv 4 \\\r\n5 6 7 f 1 1 1\nf 1 \\\n2 2\ng a\\\nb\nf 2 1 2\n",
        // Runs of vector lines, each kind after its own or another: the common ones, with
        // trailing blanks or tabs, and lines that leave the run at each of their parts.
        "v 1.000000 2.000000 3.000000\nv -1.500000 2.250000 -0.125000 \nv\t1\t2\t3\t\nvn "
        "0.1234 -0.5678 1.0000\nvn 1 2 3\nvt 0.500000 0.250000\nvt 1 2\nv 4 5 6\nf 1 2 3\n",
        "v 1 2 3\nv  4 5 6\nv 7 8\nv 1 2 3 4\nv 1.0 2.0 3.0e1\nv 1 2 3\r\nv 0x1 2 3\nv 1 2 3\n",
        "v 1 2 3\nv\nv 4 5 6\nvt 1 2 3\nvt 4 5\nvt 6\n7\nvn 1 2 3\nvn\t1 2 3 g a\nf 1 2 3\n",
        "v 1 2 3\nvx 1 2 3\n",
        "v 1 2 3\nv1 2 3\n",
        "vn 1 2 3\nvn1 2 3\n",
        "vt 1 2\nvt\t1 2\nvt.5 1\n",
        "v 1 2 3\nvn 1 2 3\nv 1 2 3.000000\nv 1 2 3.0000001\nv 1 2 3\f\nv 1 2 3",
        sixDecimalVectors(),
        large,
        large + "v 1 1 1 f 1 2 3\n" + large.substr(13),
        // Objects, smoothing groups, lines and points, and vector lines with them after the
        // numbers; the arrays of lines and points grow past their first steps.
        "o a\ns 1\nv 0 0 0\nf 1 1 1\nl 1 2 1\np 1 -1\ns off\no b\nf 1 1 1\ng x\nl 1/1 1\n",
        "l 1 2 3\np 5\nv 0 0 0\nv 1 1 1\nvt 0 0\nl 1/1 2/2 3/9\n",
        "v 1 1 1 l 1 1\nv 2 2 2 p 1 2\nl 1 2\n",
        "v 1 1 1 o x\nf 1 1 1\no x\nf 1 1 1\n",
        "v 0 0 0\nf 1 1 1\nv 1 1 1 s 1\nf 1 1 1\ns 3\nf 1 1 1\n",
        "o a\nv 0 0 0\nv 1 1 1 o b\no b\nf 1 1 1\ns 2\nv 2 2 2 s 5\nf 1 1 1\n",
        "mtllib m.mtl\nusemtl red\n" + large.substr(13, 300000) + "o lines\n" + elementsOf(3000),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 120));
        expectOnePassAsTwoPasses(write("m.obj", text), text,
                                 text.size() > 100000 ? std::vector<size_t>{0}
                                                      : std::vector<size_t>{0, 1, 3, 64});
    }
}

// Keywords one letter off the ones the reader acts on, and vector lines that end in blanks
// before a line of numbers: what each statement leaves for every later one.
struct NearMissCase {
    const char* text;
    const char* summary; // the library named, the vertices and the material of each face
};

const NearMissCase kNearMissCases[] = {
    {"mtlx m.mtl\nv 1 2 3\nf 1 1 1\n", "none | 1 2 3 |"},
    {"mtl m.mtl\nv 1 2 3\nf 1 1 1\n", "none | 1 2 3 |"},
    {"mtllibx m.mtl\nv 1 2 3\nf 1 1 1\n", "none | 1 2 3 |"},
    {"mtllib m.mtl\nusemtl blue\nusemtlx red\nusemt red\nusemap red\nv 1 2 3\nf 1 1 1\n",
     "m.mtl | 1 2 3 | blue"},
    {"mtllib m.mtl\nusemtlx red\nf 1 1 1\nusemtl red\nf 1 1 1\nv 1 2 3\n",
     "m.mtl | 1 2 3 | default red"},
    {"mtllib m.mtl\nv 1 2 3   \n4 5 6\nf 1 1 1\nusemtl red\nf 1 1 1\n",
     "m.mtl | 1 2 3 | default red"},
    {"v 1 2   \n3 4 5\nv 6 7 8 \t\n9\nf 1 2 2\n", "none | 1 2 3 6 7 8 |"},
    // The numbers go on across lines; a statement after them is read as the filling pass reads
    // it, though the counting pass dropped it with their line.
    {"v 1   \n  2\n3 usemtl red\nmtllib m.mtl\nf 1 1 1\n", "m.mtl | 1 2 3 | red"},
    {"mtllib m.mtl\nv 1 2 3 \nusemtl red\nvn 0 0   \n1 usemtl blue\nf 1//1 1//1 1//1\n",
     "m.mtl | 1 2 3 | blue"},
    {"mtllib m.mtl\nv 1 2 3\t\t\n0.5 0.25 0.125\nusemtl blue\nf 1 1 1\n", "m.mtl | 1 2 3 | blue"},
};

// The library a model names, its vertices and the material of each face, as the table has them.
std::string nearMissSummary(const Model* model) {
    std::ostringstream text;
    text << (model->mtllib ? model->mtllib : "none") << " |";
    for (uint32_t i = 3; i < 3 * (model->numvertices + 1); i++)
        text << " " << model->vertices[i];
    text << " |";
    for (uint32_t t = 0; model->facematerials && t < model->numtriangles; t++)
        text << " " << model->materials[model->facematerials[t]].name;
    return text.str();
}

TEST_F(ReadOBJ, KeywordsOneLetterOffAndNumbersOnTheNextLineReadAsDefined) {
    for (const NearMissCase& c : kNearMissCases) {
        SCOPED_TRACE(c.text);
        Model* model = read(c.text, kRedMtl);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(nearMissSummary(model), c.summary);
        vakFreeModel(model);
        expectOnePassAsTwoPasses(path("m.obj"), c.text, {0, 1, 2, 5});
    }
}

// Random files of statements and their near misses: keywords one letter off, lines of numbers,
// vector lines ending in blanks, words after a vector's numbers. The one-pass read must read
// each as the two passes do.
TEST_F(ReadOBJ, NearMissesReadInOnePassAsInTwo) {
    write("m.mtl", kRedMtl);
    const char* const kPieces[] = {"mtllib m.mtl\n",
                                   "mtlx m.mtl\n",
                                   "mtl m.mtl\n",
                                   "mtllibx m.mtl\n",
                                   "usemtl red\n",
                                   "usemtl blue\n",
                                   "usemtlx blue\n",
                                   "usemtl\n",
                                   "usemap red\n",
                                   "usemt red\n",
                                   "g a\n",
                                   "g\n",
                                   "gx b\n",
                                   "g a b\n",
                                   "v 1 2 3\n",
                                   "v 1 2 3   \n",
                                   "v 1 2   \n",
                                   "v 1 2 3 \t\n",
                                   "v 4\n",
                                   "3 4 5\n",
                                   "7\n",
                                   "-1 2\n",
                                   "vn 0 0 1\n",
                                   "vn 0 1   \n",
                                   "vt 0.5 1\n",
                                   "vt 1  \n",
                                   "f 1 2 3\n",
                                   "f 1/1 2/1 3/1\n",
                                   "f 1//1 2//1 3//1\n",
                                   "f -1 -2 -3 -4\n",
                                   "f 1 2\n",
                                   "fx 1 2 3\n",
                                   "v 1 1 1 0.5 0.5 0.5\n",
                                   "v 1 1 1 0.5\n",
                                   "o x\n",
                                   "s 1\n",
                                   "# v 1 2 3\n",
                                   "\n",
                                   "  \n",
                                   "v 1 2 3 usemtl red\n",
                                   "v 1 2 3 mtllib m.mtl\n",
                                   "v 1 2 3 g b\n",
                                   "v 1 2 3 x\n",
                                   "vn 1 2 3 f 1 1 1\n",
                                   "\tv 1 2 3\n",
                                   "v\t1\t2\t3\n",
                                   "v 1 2 3\r\n"};
    std::mt19937 random(2028);
    for (int round = 0; round < 1500; round++) {
        std::string text = vaktest::randomText(random, kPieces, 10);
        SCOPED_TRACE("round " + std::to_string(round) + ": \"" + text + "\"");
        std::string file = write("m.obj", text);
        expectOnePassAsTwoPasses(file, text, {0, (size_t)(1 + random() % 7)});
        if (HasFailure())
            return;
    }
}

// A group or usemtl line longer than one line piece (its blank and 126 characters): the name is
// the first piece, and the rest of the line, a face that starts right after it, is dropped.
TEST_F(ReadOBJ, LongNameLinesDropAllPastTheirFirstPiece) {
    for (const char* keyword : {"g ", "usemtl ", "g\t"}) {
        SCOPED_TRACE(keyword);
        std::string text = std::string(keyword) + std::string(126, 'a') + " f 1 1 1\nv 0 0 0\n";
        Model* model = read(text, kRedMtl);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->numtriangles, 0u);
        EXPECT_EQ(model->numvertices, 1u);
        vakFreeModel(model);
        expectOnePassAsTwoPasses(path("m.obj"), text, {0, 3});
    }
}

} // namespace
