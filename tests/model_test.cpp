// The model record's lookups and lifetime.
#include "private.h"
#include "support.h"
#include "vak.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace {

// The caller owns the result and releases it with vakFreeModel. The tests below count on it
// starting without groups.
Model* emptyModel() {
    return vaktest::ModelBuilder().build();
}

// Lists the names from the head of the list on, copied into strings, so the result stays valid
// after the model is freed.
std::vector<std::string> groupNames(const Model* model) {
    std::vector<std::string> names;
    for (const Group* group = model->groups; group; group = group->next)
        names.push_back(group->name);
    return names;
}

TEST(AddGroup, PutsNewGroupsAtTheHeadAndFindsExistingOnes) {
    Model* model = emptyModel();
    Group* fallback = vakAddGroup(model, "default");
    for (const char* name : {"a", "b", "c"})
        vakAddGroup(model, name);
    // A repeated name must give back the same pointer and leave the count at 4; a second node
    // would show up in both checks below.
    EXPECT_EQ(vakAddGroup(model, "default"), fallback);
    EXPECT_EQ(model->numgroups, 4u);
    EXPECT_THAT(groupNames(model), testing::ElementsAre("c", "b", "a", "default"));
    vakFreeModel(model);
}

TEST(FindGroup, ComparesWholeNamesByteForByte) {
    Model* model = emptyModel();
    vakAddGroup(model, "body");
    vakAddGroup(model, "Body");
    vakAddGroup(model, " body");
    EXPECT_EQ(model->numgroups, 3u);
    EXPECT_STREQ(vakFindGroup(model, " body")->name, " body");
    // Neither a part of a name nor a name that goes on past it.
    EXPECT_EQ(vakFindGroup(model, "bod"), nullptr);
    EXPECT_EQ(vakFindGroup(model, "body2"), nullptr);
    EXPECT_EQ(vakFindGroup(model, ""), nullptr);
    // Adding must not settle for the existing "body", a prefix of the new name: the count goes
    // from 3 to 4.
    Group* longer = vakAddGroup(model, "body2");
    EXPECT_STREQ(longer->name, "body2");
    EXPECT_EQ(model->numgroups, 4u);
    vakFreeModel(model);
}

TEST(FindMaterial, FirstMatchWinsAndMissingNamesWarn) {
    Model* model = emptyModel();
    // The repeated "red" at 1 and 2 shows that the lower index wins. The names sit in 8-byte
    // buffers, which "default" fills exactly with its terminator.
    Material materials[5] = {};
    char names[5][8] = {"default", "red", "red", "blue", "Blue"};
    for (int i = 0; i < 5; i++)
        materials[i].name = names[i];
    model->materials = materials;
    model->nummaterials = 5;
    // Every position, the last one too; neither a part of a name nor one that goes on past it.
    const std::pair<const char*, uint32_t> kFound[] = {
        {"default", 0}, {"red", 1}, {"blue", 3}, {"Blue", 4}};
    for (const auto& found : kFound)
        EXPECT_EQ(vakFindMaterial(model, found.first), found.second) << found.first;
    // Index 0 is the answer both for a found "default" and for a missing name, so only the warning
    // tells the two apart.
    vaktest::Capture out(1);
    for (const char* missing : {"bl", "blue2", ""})
        EXPECT_EQ(vakFindMaterial(model, missing), 0u) << missing;
    EXPECT_EQ(out.take(), "vakFindMaterial():  can't find material \"bl\".\n"
                          "vakFindMaterial():  can't find material \"blue2\".\n"
                          "vakFindMaterial():  can't find material \"\".\n");
    // The array and its names are locals of this test, so they are detached before vakFreeModel
    // could take them for the model's own memory.
    model->materials = nullptr;
    model->nummaterials = 0;
    vakFreeModel(model);
}

// With no array at all, even "default" is reported missing, though the index returned is the same
// 0 that a match would give.
TEST(FindMaterial, ModelWithoutMaterialsAlwaysWarns) {
    Model* model = emptyModel();
    vaktest::Capture out(1);
    EXPECT_EQ(vakFindMaterial(model, "default"), 0u);
    EXPECT_EQ(out.take(), "vakFindMaterial():  can't find material \"default\".\n");
    vakFreeModel(model);
}

struct DirCase {
    const char* path;
    const char* dir;
};
// Windows ends a directory at a backslash and at a drive letter's colon too.
const DirCase kDirCases[] = {{"bronco.obj", ""},
                             {"models/car.obj", "models/"},
                             {"/m.obj", "/"},
                             {"a/b/", "a/b/"},
                             {"models\\car.obj", vaktest::kWindows ? "models\\" : ""},
                             {"C:car.obj", vaktest::kWindows ? "C:" : ""},
                             {"C:\\m\\a/b.obj", "C:\\m\\a/"},
                             {"", ""}};

// The result keeps its separator, as in "models/" for "models/car.obj", so a file name can be
// appended directly. A path without a directory gives an allocated empty string, not NULL, and the
// caller frees either with free.
TEST(PathDir, KeepsEverythingUpToTheLastSlash) {
    for (const DirCase& c : kDirCases) {
        SCOPED_TRACE(c.path);
        char* dir = vakPathDir(c.path);
        ASSERT_NE(dir, nullptr);
        EXPECT_STREQ(dir, c.dir);
        free(dir);
    }
}

// EXPECT_DEATH runs each call in a child process, so one abort does not keep the next call from
// being tested. The pattern is matched against what the child writes to stderr.
TEST(ModelDeath, NullModelStopsWithTheExpression) {
    EXPECT_DEATH(vakFindGroup(nullptr, "default"), "Assertion `model' failed");
    EXPECT_DEATH(vakAddGroup(nullptr, "default"), "Assertion `model' failed");
    EXPECT_DEATH(vakFreeModel(nullptr), "Assertion `model' failed");
}

TEST(NarrowMode, RunsTheSevenTestsInOrder) {
    // Each message is its test's number, so the captured text shows which tests fired and in what
    // order.
    const char* const messages[7] = {"1\n", "2\n", "3\n", "4\n", "5\n", "6\n", "7\n"};
    // A case only chooses which pointers are null; one zeroed buffer serves for whichever arrays
    // it has.
    float vectors[6] = {};
    Material material = {};
    struct Case {
        bool facet, normals, texcoords, materials;
        uint32_t mode, narrowed;
        const char* printed;
    };
    // With everything present, flat and smooth together reach test 4, which leaves smooth. Without
    // normals, test 2 has already removed smooth, so 4 stays silent. With nothing present, 0x3f
    // loses five bits to tests 1, 2, 3, 5 and 6, leaving 32; tests 4 and 7 then find no pair to
    // settle.
    const Case cases[] = {
        {true, true, true, true, MODE_FLAT | MODE_SMOOTH, MODE_SMOOTH, "4\n"},
        {true, false, true, true, MODE_FLAT | MODE_SMOOTH, MODE_FLAT, "2\n"},
        {false, false, false, false, 0x3fu, 32u, "1\n2\n3\n5\n6\n"},
        {true, true, true, true, MODE_COLOR | MODE_MATERIAL, MODE_MATERIAL, "7\n"},
        {false, false, false, false, MODE_NONE, MODE_NONE, ""},
    };
    // The model is a zeroed local that borrows its arrays, so it is not passed to vakFreeModel. A
    // new Capture in each round keeps one case's output out of the next.
    for (const Case& c : cases) {
        Model model = {};
        model.facetnorms = c.facet ? vectors : nullptr;
        model.normals = c.normals ? vectors : nullptr;
        model.texcoords = c.texcoords ? vectors : nullptr;
        model.materials = c.materials ? &material : nullptr;
        vaktest::Capture out(1);
        EXPECT_EQ(vakPrivateNarrowMode(&model, c.mode, messages, nullptr), c.narrowed);
        EXPECT_EQ(out.take(), c.printed);
    }
}

// Drawing's test for vertex colours runs only when its message is given, after the seven; the
// writer, which gives none, leaves the bit alone.
TEST(NarrowMode, RunsTheVertexColourTestLastWhenGivenItsMessage) {
    const char* const messages[7] = {"1\n", "2\n", "3\n", "4\n", "5\n", "6\n", "7\n"};
    float colors[6] = {};
    Model model = {};
    // All six low bits, the vertex colour bit among them.
    const uint32_t all = 0x3fu;
    struct Case {
        float* colors;
        const char* vertexColor;
        uint32_t narrowed;
        const char* printed;
    };
    // Only the first case has neither colours nor a null message, so it alone prints 8 and drops
    // the last bit, ending at MODE_NONE.
    const Case cases[] = {
        {nullptr, "8\n", MODE_NONE, "1\n2\n3\n5\n6\n8\n"},
        {colors, "8\n", MODE_VERTEXCOLOR, "1\n2\n3\n5\n6\n"},
        {nullptr, nullptr, MODE_VERTEXCOLOR, "1\n2\n3\n5\n6\n"},
    };
    // The other arrays stay null throughout, which is why 1, 2, 3, 5 and 6 are printed in each
    // case.
    for (const Case& c : cases) {
        model.colors = c.colors;
        vaktest::Capture out(1);
        EXPECT_EQ(vakPrivateNarrowMode(&model, all, messages, c.vertexColor), c.narrowed);
        EXPECT_EQ(out.take(), c.printed);
    }
}

} // namespace
