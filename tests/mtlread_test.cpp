// Reading MTL libraries: defaults, the statements and their keywords, names, the library's path
// and the words the two passes see differently.
#include "internal.h"
#include "support.h"
#include "vak.h"

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using testing::ElementsAre;

// The shininess an Ns value gives, converted as the reader converts it: each step stored.
float shininess(float previous) {
    float value = (float)(previous / 1000.0);
    return (float)(value * 128.0);
}

class ReadMTL : public vaktest::TempDir {
  protected:
    void TearDown() override {
        if (model)
            vakFreeModel(model);
        vaktest::TempDir::TearDown();
    }
    // Reads mtl as the library of an OBJ file at objPath (relative to the directory).
    Model* read(const std::string& mtl, const std::string& objPath = "m.obj",
                const std::string& name = "m.mtl") {
        size_t slash = objPath.rfind('/');
        if (slash != std::string::npos)
            mkdir(path(objPath.substr(0, slash)).c_str(), 0755);
        write(slash == std::string::npos ? name : objPath.substr(0, slash + 1) + name, mtl);
        if (!model) {
            model = (Model*)vakAlloc(1, sizeof(Model));
            model->path = vakStrdup(path(objPath).c_str());
        }
        vakReadMTL(model, name.c_str());
        return model;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (uint32_t i = 0; i < model->nummaterials; i++)
            result.push_back(model->materials[i].name);
        return result;
    }
    Model* model = nullptr;
};

void expectDefaults(const Material& m) {
    EXPECT_THAT(m.diffuse, ElementsAre(0.8f, 0.8f, 0.8f, 1.0f));
    EXPECT_THAT(m.ambient, ElementsAre(0.2f, 0.2f, 0.2f, 1.0f));
    EXPECT_THAT(m.specular, ElementsAre(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(m.shininess, 65.0f);
}

TEST_F(ReadMTL, LibraryWithoutMaterialsGivesTheDefault) {
    for (const char* text : {"", "# only\n# comments\n", "illum 2\nd 0.5\nKe 1 1 1\nK 1 1 1\n"}) {
        SCOPED_TRACE(text);
        read(text);
        EXPECT_THAT(names(), ElementsAre("default"));
        expectDefaults(model->materials[0]);
    }
}

TEST_F(ReadMTL, ReadsColoursAndShininessOfEachMaterial) {
    read("Ka 0.1 0.1 0.1\n"
         "newmtl red\nKd 0.5 0.25 0.125\nKa 1 0.5 0\nKs 0.25\n0.5\n\n0.75\nNs 1000\n"
         "newmtl dark chrome\nNs 500\n"
         "newmtl dull\nNs 0 # matte\n"
         "newmtl glass\nNs 100\nNi 1.5\n"
         "newmtl empty\nNs\nKd 1 1 1\n");
    EXPECT_THAT(names(), ElementsAre("default", "red", "chrome", "dull", "glass", "empty"));
    const Material* m = model->materials;
    EXPECT_THAT(m[0].ambient, ElementsAre(0.1f, 0.1f, 0.1f, 1.0f));
    EXPECT_THAT(m[1].diffuse, ElementsAre(0.5f, 0.25f, 0.125f, 1.0f));
    EXPECT_THAT(m[1].ambient, ElementsAre(1.0f, 0.5f, 0.0f, 1.0f));
    EXPECT_THAT(m[1].specular, ElementsAre(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_EQ(m[1].shininess, 128.0f);
    EXPECT_EQ(m[2].shininess, 64.0f);
    EXPECT_EQ(m[3].shininess, 0.0f);
    // Ni is the optical density, not a shininess.
    EXPECT_EQ(m[4].shininess, shininess(100.0f));
    EXPECT_EQ(m[5].shininess, shininess(65.0f));
    EXPECT_THAT(m[5].diffuse, ElementsAre(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_THAT(m[2].diffuse, ElementsAre(0.8f, 0.8f, 0.8f, 1.0f));
}

// Only newmtl opens a material and only Ns sets the shininess, in both passes; a long comment is
// dropped whole, so a newmtl in its tail opens nothing.
TEST_F(ReadMTL, OnlyWholeKeywordsOpenMaterialsAndSetShininess) {
    const std::string cut = "# " + std::string(200, 'x');
    read("newmtl default\nnonsense word\nnorm bump.png\nnewmtl\n" + cut +
         " newmtl nested\nnewmtl a\r\nNs 500\nNi 1.45\nNsx 10\nnewmtlx b\n" +
         std::string(300, 'n') + " newmtl c\n");
    EXPECT_THAT(names(), ElementsAre("default", "default", "", "a"));
    EXPECT_EQ(model->materials[3].shininess, 64.0f);
    EXPECT_EQ(vakFindMaterial(model, "default"), 0u);
}

// Words the counting pass dropped with a line, or that a number read swallowed, must not make
// the reading pass index past the counted materials or leave a material without a name.
TEST_F(ReadMTL, ReadingPassStaysWithinTheCountedMaterials) {
    struct Case {
        const char* text;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        // The statements of a material that was not counted go with it, not to material 0.
        {"Kd 1 1 1 newmtl hidden\nKs 0.5 0.5 0.5\n", {"default"}},
        {"newmtl a\nNs 10 newmtl b newmtl c\nKd\nnewmtl d\n", {"default", "a", "newmtl"}},
        // As with fscanf, a failed number read takes the "ne" of newmtl for the start of "nan".
        {"Kd\nnewmtl a\n", {"default", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        read(c.text);
        EXPECT_EQ(names(), c.names);
        vakFreeModel(model);
        model = nullptr;
    }
    read("Kd 1 1 1 newmtl hidden\nKs 0.5 0.5 0.5\n");
    EXPECT_THAT(model->materials[0].diffuse, ElementsAre(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_THAT(model->materials[0].specular, ElementsAre(0.0f, 0.0f, 0.0f, 1.0f));
}

TEST_F(ReadMTL, SecondLibraryReleasesTheFirst) {
    read("newmtl a\nnewmtl b\n");
    read("newmtl c\n", "m.obj", "second.mtl");
    EXPECT_THAT(names(), ElementsAre("default", "c"));
}

TEST_F(ReadMTL, ByteOrderMarkDoesNotHideTheFirstStatement) {
    read("\xEF\xBB\xBFnewmtl a\n");
    EXPECT_THAT(names(), ElementsAre("default", "a"));
}

TEST_F(ReadMTL, LibraryIsFoundInTheDirectoryOfTheModel) {
    read("newmtl here\n", "models/car.obj", "car.mtl");
    EXPECT_THAT(names(), ElementsAre("default", "here"));
    vakFreeModel(model);
    model = nullptr;
    // A backslash is an ordinary character: the library sits beside "models\car.obj".
    read("newmtl beside\n", "models\\car.obj", "car.mtl");
    EXPECT_THAT(names(), ElementsAre("default", "beside"));
}

TEST_F(ReadMTL, BareModelNameFindsTheLibraryInTheWorkingDirectory) {
    write("car.mtl", "newmtl here\n");
    char* saved = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    model = (Model*)vakAlloc(1, sizeof(Model));
    model->path = vakStrdup("car.obj");
    vakReadMTL(model, "car.mtl");
    ASSERT_EQ(chdir(saved), 0);
    free(saved);
    EXPECT_THAT(names(), ElementsAre("default", "here"));
}

TEST_F(ReadMTL, MissingLibraryEndsTheProcess) {
    Model m = {};
    std::string obj = path("models/car.obj");
    m.path = &obj[0];
    EXPECT_EXIT(vakReadMTL(&m, "car.mtl"), testing::ExitedWithCode(1),
                testing::Eq("vakReadMTL() failed: can't open material file \"" +
                            path("models/car.mtl") + "\".\n"));
}

} // namespace
