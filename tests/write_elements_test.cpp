// Writing objects, smoothing groups, polylines and points back: the exact lines, and files that
// read back as they were written and write again to the same bytes.
#include "read_passes.h"
#include "support.h"
#include "vak.h"

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <string>

namespace {

class WriteElements : public vaktest::TempDir {
  protected:
    // Reads obj beside an m.mtl holding kMtl, quietly.
    Model* read(const std::string& name, const std::string& obj) {
        write("m.mtl", kMtl);
        vaktest::Capture out(1);
        return vakReadOBJ(write(name, obj).c_str());
    }
    // Writes model under name and gives the file's text.
    std::string written(const Model* model, const std::string& name, uint32_t mode) {
        vakWriteOBJ(model, path(name).c_str(), mode);
        return vaktest::readFile(path(name));
    }
    static constexpr const char* kMtl = "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n";
};

// What each group holds, head first, every element with the names of its material and object
// and its smoothing group, in the indices a reader gives them.
std::string describe(const Model* model) {
    auto object = [&](uint32_t i) { return std::string(i ? model->objects[i] : "-"); };
    auto material = [&](uint32_t i) {
        return std::string(model->materials ? model->materials[i].name : "-");
    };
    std::string text;
    for (const Group* g = model->groups; g; g = g->next) {
        text += std::string("g") + g->name + " " + material(g->material) + "\n";
        for (uint32_t i = 0; i < g->numtriangles; i++) {
            uint32_t t = g->triangles[i];
            const Triangle& f = model->triangles[t];
            text += " f " + std::to_string(f.vindex[0]) + " " + std::to_string(f.vindex[1]) + " " +
                    std::to_string(f.vindex[2]) + " " +
                    material(model->facematerials ? model->facematerials[t] : 0) + " " +
                    object(model->faceobjects ? model->faceobjects[t] : 0) + " s" +
                    std::to_string(model->facesmoothing ? model->facesmoothing[t] : 0) + "\n";
        }
        for (uint32_t i = 0; i < g->numsegments; i++) {
            const Segment& s = model->segments[g->segments[i]];
            text += " l " + std::to_string(s.vindex[0]) + "/" + std::to_string(s.tindex[0]) + " " +
                    std::to_string(s.vindex[1]) + "/" + std::to_string(s.tindex[1]) + " " +
                    material(s.material) + " " + object(s.object) + "\n";
        }
        for (uint32_t i = 0; i < g->numpoints; i++) {
            const PointElement& p = model->points[g->points[i]];
            text += " p " + std::to_string(p.vindex) + " " + material(p.material) + " " +
                    object(p.object) + "\n";
        }
    }
    text += "objects:";
    for (uint32_t i = 1; i <= model->numobjects; i++)
        text += std::string(" ") + model->objects[i];
    return text;
}

const char kVertices[] = "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 1\n";

TEST_F(WriteElements, WritesObjectsSmoothingLinesAndPointsWhereTheyChange) {
    Model* model =
        read("in.obj", std::string(kVertices) +
                           "o Body\ns 1\nf 1 2 3\nf 1 3 4\ns off\nf 2 3 4\n"
                           "g wire\nusemtl red\nl 1/1 2/2\nl 2/2 3\nl 3 4\nusemtl blue\n"
                           "l 4 1\no Dots\np 1 2 3 4 1 2 3 4 1 2 3 4 1 2 3 4 1\no Empty\n");
    std::string obj = written(model, "out.obj", MODE_MATERIAL | MODE_TEXTURE);
    EXPECT_THAT(obj, testing::EndsWith("# 3 faces (triangles)\n\n"
                                       "o Body\ns 1\nf 1/0 2/0 3/0\nf 1/0 3/0 4/0\ns off\n"
                                       "f 2/0 3/0 4/0\n\n"
                                       "g wire\nusemtl red\nl 1/1 2/2 3 4\nusemtl blue\nl 4 1\n"
                                       "o Dots\np 1 2 3 4 1 2 3 4 1 2 3 4 1 2 3 4\np 1\n\n"
                                       "o Empty\n"));
    // Without texture coordinates in the file, the lines carry none.
    EXPECT_THAT(written(model, "plain.obj", MODE_NONE),
                testing::HasSubstr("\ng wire\nl 1 2 3 4 1\no Dots\n"));
    vakFreeModel(model);
}

struct RoundTrip {
    const char* name;
    const char* text;
    bool asRead; // the model reads back as it was read, not just the file as it was written
};
const RoundTrip kRoundTrips[] = {
    {"objects", "o a\nf 1 2 3\no b\nf 2 3 4\no a\nf 3 4 1\n", true},
    // Objects in an order that the groups' order changes.
    {"objects out of group order", "g x\ng y\no A\nf 1 2 3\no B\ng x\nf 2 3 4\n", false},
    // Faces of no object after those of one read back in that one.
    {"object 0 after another", "g x\no A\nf 1 2 3\ng y\nf 1 2 3\ng x\nf 2 3 4\n", false},
    {"faces before the first object", "f 1 2 3\no A\nf 2 3 4\n", true},
    {"smoothing across groups",
     "s 1\nf 1 2 3\ng x\nf 1 2 3\ns 4294967295\nf 2 3 4\ng y\ns off\n"
     "f 1 2 4\ng x\ns 2\nf 1 2 3\n",
     true},
    {"lines", "l 1 2 3 4 1\nl 2 3\nl 3/1 4/2\nusemtl red\nl 4 1\nl 1 2\n", true},
    {"lines joined", "l 1 2\nl 2 3\nl 3 4\no b\nl 4 1\n", true},
    {"points", "p 1 2 3 4 1 2 3 4 1 2 3 4 1 2 3 4 1 2\nusemtl blue\np 4\ng q\np 1\n", true},
    {"everything in groups",
     "o a\ns 3\nusemtl red\nf 1 2 3\nl 1 2\np 3\ng q\nusemtl blue\nf 2 3 4\nl 2 3 4\no b\np 1 "
     "2\ng r\nl 1 2\ng q\nusemtl red\np 4\no c\n",
     true},
    {"an unused object", "o lonely\nf 1 2 3\no lonely\no \nf 1 2 3\no never\n", true},
};

TEST_F(WriteElements, FilesReadBackAndWriteAgainToTheSameBytes) {
    ASSERT_EQ(vaktest::makeDirectory(path("one").c_str()) |
                  vaktest::makeDirectory(path("two").c_str()),
              0);
    for (const RoundTrip& c : kRoundTrips) {
        SCOPED_TRACE(c.name);
        Model* model = read("in.obj", std::string(kVertices) + c.text);
        for (uint32_t mode : {MODE_MATERIAL | MODE_TEXTURE, MODE_MATERIAL, MODE_NONE}) {
            SCOPED_TRACE(mode);
            // Two directories, so that the mtllib lines name the same library.
            std::string first = written(model, "one/m.obj", mode);
            Model* back = read("one/m.obj", first);
            EXPECT_TRUE(vaktest::isConsistent(back));
            if (c.asRead && mode == (MODE_MATERIAL | MODE_TEXTURE)) {
                EXPECT_EQ(describe(back), describe(model));
            }
            EXPECT_EQ(written(back, "two/m.obj", mode), first);
            vakFreeModel(back);
        }
        vakFreeModel(model);
    }
}

} // namespace
