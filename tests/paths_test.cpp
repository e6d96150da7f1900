// Where the readers look for the files models name: the name as written, then with backslashes as
// separators, its last component beside the model, and the one entry that matches ignoring case;
// on the disk and through the file opener, for material libraries read with a model.
#include "paths.h"
#include "support.h"
#include "vak.h"

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

std::vector<std::string> paths(const char* dir, const char* name, bool absoluteAsWritten) {
    std::vector<std::string> found;
    vakNamedFilePaths(dir, name, absoluteAsWritten, &found);
    return found;
}

struct PathCase {
    const char* name;
    bool absoluteAsWritten;
    std::vector<std::string> paths; // each after the directory "d/", but absolute ones
};
const PathCase kPathCases[] = {
    {"m.mtl", false, {"d/m.mtl"}},
    {"textures\\wood.png", true, {"d/textures\\wood.png", "d/textures/wood.png", "d/wood.png"}},
    {".\\wal67ar_small.jpg",
     true,
     {"d/.\\wal67ar_small.jpg", "d/./wal67ar_small.jpg", "d/wal67ar_small.jpg"}},
    {"C:\\Users\\me\\a.png", true, {"d/C:\\Users\\me\\a.png", "d/C:/Users/me/a.png", "d/a.png"}},
    {"maps/a.png", true, {"d/maps/a.png", "d/a.png"}},
    {"/home/me/a.png", true, {"/home/me/a.png", "d/a.png"}},
    {"/home/me/a.png", false, {"d//home/me/a.png", "d/a.png"}},
    {"\\maps\\a.png", true, {"d/\\maps\\a.png", "/maps/a.png", "d/a.png"}},
    {"maps/", true, {"d/maps/"}},
    {"", false, {"d/"}},
};

TEST(NamedFilePaths, TryTheNameAsWrittenThenWithSlashesThenItsLastComponentBesideTheModel) {
    for (const PathCase& c : kPathCases) {
        SCOPED_TRACE(c.name);
        EXPECT_THAT(paths("d/", c.name, c.absoluteAsWritten), ElementsAreArray(c.paths));
    }
}

class NamedFiles : public vaktest::TempDir {};

// The last place is the one entry beside the model that matches the name's last component
// ignoring case; with two such entries, or a file opener installed, there is none.
TEST_F(NamedFiles, LastComesTheOneEntryThatMatchesIgnoringCase) {
    std::string here = dir + "/";
    write("Wood.PNG", "");
    EXPECT_THAT(paths(here.c_str(), "tex\\wood.png", true),
                ElementsAre(here + "tex\\wood.png", here + "tex/wood.png", here + "wood.png",
                            here + "Wood.PNG"));
    EXPECT_THAT(paths(here.c_str(), "Wood.PNG", true), ElementsAre(here + "Wood.PNG"));
    {
        vaktest::MemoryFiles files({});
        EXPECT_THAT(paths(here.c_str(), "wood.png", true), ElementsAre(here + "wood.png"));
    }
    // A file system that ignores case, as Windows' does, holds only one of two such names.
    if (vaktest::kWindows)
        return;
    write("WOOD.png", "");
    EXPECT_THAT(paths(here.c_str(), "wood.png", true), ElementsAre(here + "wood.png"));
}

// A model made on Windows names its library with backslashes or in another case: it is found
// beside the model, the model keeps the name as written, and a library found nowhere is named in
// the message as written.
TEST_F(NamedFiles, MaterialLibrariesMadeOnOtherSystemsAreFoundBesideTheModel) {
    const std::string mtl = "newmtl red\nKd 1 0 0\n";
    const std::string faces = "v 0 0 0\nusemtl red\nf 1 1 1\n";
    vaktest::makeDirectory(path("mats").c_str());
    write("mats/lib.mtl", mtl);
    write("Car.MTL", mtl);
    for (const char* name : {"mats\\lib.mtl", "C:\\models\\car.mtl", "car.mtl", ".\\CAR.mtl"}) {
        SCOPED_TRACE(name);
        std::string obj = write("m.obj", std::string("mtllib ") + name + "\n" + faces);
        vaktest::Capture out(1);
        Model* model = vaktest::readOBJ(obj);
        EXPECT_EQ(out.take(), "");
        EXPECT_STREQ(model->mtllib, name);
        ASSERT_EQ(model->nummaterials, 2u);
        EXPECT_EQ(model->facematerials[0], 1u);
        // Written and read back, the model names the library written beside it.
        std::string written = path("w.obj");
        vakWriteOBJ(model, written.c_str(), MODE_MATERIAL);
        Model* back = vaktest::readOBJ(written);
        EXPECT_EQ(back->nummaterials, 2u);
        EXPECT_STREQ(back->materials[1].name, "red");
        vakFreeModel(back);
        vakFreeModel(model);
    }
    vaktest::Messages messages;
    std::string obj = write("m.obj", "mtllib mats\\none.mtl\n" + faces);
    Model* model = vakReadOBJ(obj.c_str());
    ASSERT_EQ(messages.received.size(), 2u);
    EXPECT_EQ(messages.received[0].text, "vakReadMTL() failed: can't open material file \"" +
                                             path("mats\\none.mtl") + "\".\n");
    vakFreeModel(model);
}

// Through a file opener the same places are asked for, in order, but for the case-insensitive
// match, which needs a listing the opener cannot give.
TEST(NamedFilesOpened, GoThroughTheFileOpener) {
    struct Case {
        const char* name;
        const char* served;
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {"sub\\m.mtl", "/d/sub/m.mtl", {"/d/m.obj", "/d/sub\\m.mtl", "/d/sub/m.mtl"}},
        {"sub\\m.mtl", "/d/m.mtl", {"/d/m.obj", "/d/sub\\m.mtl", "/d/sub/m.mtl", "/d/m.mtl"}},
        {"m.mtl", "/d/M.mtl", {"/d/m.obj", "/d/m.mtl"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vaktest::MemoryFiles files(
            {{"/d/m.obj", std::string("mtllib ") + c.name + "\n"}, {c.served, "newmtl red\n"}});
        vaktest::Messages messages;
        Model* model = vakReadOBJ("/d/m.obj");
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(files.asked, c.asked);
        EXPECT_EQ(model->nummaterials, messages.received.empty() ? 2u : 0u);
        vakFreeModel(model);
    }
}

} // namespace
