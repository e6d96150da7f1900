// Reading MTL libraries: defaults, the statements and their keywords, names, the library's path
// and the words the two passes see differently.
#include "common.h"
#include "files.h"
#include "material.h"
#include "objread.h"
#include "platform.h"
#include "private.h"
#include "scan.h"
#include "support.h"
#include "vak.h"

#include <gmock/gmock.h>

#include <ctype.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using testing::ElementsAre;
using vaktest::Messages;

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
        size_t slash = objPath.find_last_of(vaktest::kWindows ? "/\\" : "/");
        if (slash != std::string::npos)
            vaktest::makeDirectory(path(objPath.substr(0, slash)).c_str());
        write(slash == std::string::npos ? name : objPath.substr(0, slash + 1) + name, mtl);
        if (!model) {
            model = (Model*)vakAlloc(1, sizeof(Model));
            model->path = vakStrdup(path(objPath).c_str());
        }
        vakReadMTL(model, name.c_str());
        expectSameFromMemory(mtl, name);
        return model;
    }
    // Reads the library once more through a file opener that serves mtl from memory into a model
    // of the same path, and expects the same materials to the byte.
    void expectSameFromMemory(const std::string& mtl, const std::string& name) {
        Model* again = (Model*)vakAlloc(1, sizeof(Model));
        again->path = vakStrdup(model->path);
        char* library = vakJoinPath(model->path, name.c_str());
        {
            vaktest::MemoryFiles files({{library, mtl}});
            vakReadMTL(again, name.c_str());
            EXPECT_EQ(files.closed, 1);
        }
        free(library);
        EXPECT_TRUE(vaktest::modelBytes(again) == vaktest::modelBytes(model));
        vakFreeModel(again);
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
    for (const char* text : {"", "# only\n# comments\n"}) {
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
    // Ni is the optical density, kept apart from the shininess.
    EXPECT_EQ(m[4].shininess, shininess(100.0f));
    EXPECT_EQ(m[4].ior, 1.5f);
    EXPECT_EQ(m[5].shininess, shininess(65.0f));
    EXPECT_THAT(m[5].diffuse, ElementsAre(1.0f, 1.0f, 1.0f, 1.0f));
    EXPECT_THAT(m[2].diffuse, ElementsAre(0.8f, 0.8f, 0.8f, 1.0f));
}

// Every map entry of a material as "keyword|options|file".
std::vector<std::string> maps(const Material& m) {
    std::vector<std::string> result;
    for (uint32_t i = 0; i < m.nummaps; i++)
        result.push_back(std::string(m.maps[i].keyword) + "|" + m.maps[i].options + "|" +
                         m.maps[i].file);
    return result;
}

TEST_F(ReadMTL, KeepsEveryStatementOfAMaterial) {
    read("# a comment is not kept\n"
         "Pr 0.25\n"
         "newmtl Body\n"
         "Ns 250.000000\nKa 1 1 1\nKd 0.8 0 0\nKs 0.5 0.5 0.5\n"
         "Ke 0.1 0.2 0.3\nNi 1.450000\nd 0.5\nTr 0.9\nillum 2\n"
         "map_Kd -s 1 1 1 -bm 0.5 my textures/red brick.png  \r\n"
         "Tf  1 1 1\nsharpness 60\n"
         "map_Bump -bm 2 normal.png\nbump bump.png\nrefl -type sphere sky.png\n"
         "map_Kd second.png\n"
         "newmtl glass\nTr 0.75\nKt 1 1 1\n"
         "newmtl bare\n");
    EXPECT_THAT(names(), ElementsAre("default", "Body", "glass", "bare"));
    const Material* m = model->materials;
    EXPECT_STREQ(m[0].statements, "Pr 0.25\n");
    EXPECT_EQ(m[0].nummaps, 0u);
    EXPECT_THAT(m[1].diffuse, ElementsAre(0.8f, 0.0f, 0.0f, 0.5f));
    EXPECT_THAT(m[1].emissive, ElementsAre(0.1f, 0.2f, 0.3f, 1.0f));
    EXPECT_EQ(m[1].shininess, shininess(250.0f));
    EXPECT_EQ(m[1].ior, 1.45f);
    EXPECT_EQ(m[1].illum, 2);
    EXPECT_THAT(maps(m[1]), ElementsAre("map_Kd|-s 1 1 1 -bm 0.5|my textures/red brick.png",
                                        "map_Bump|-bm 2|normal.png", "bump||bump.png",
                                        "refl|-type sphere|sky.png", "map_Kd||second.png"));
    EXPECT_EQ(m[1].diffusemap, m[1].maps[4].file);
    EXPECT_STREQ(m[1].statements, "Tf  1 1 1\nsharpness 60\n");
    // Tr is the complement of d, where no d is given.
    EXPECT_EQ(m[2].diffuse[3], 0.25f);
    EXPECT_STREQ(m[2].statements, "Kt 1 1 1\n");
    EXPECT_EQ(m[2].diffusemap, nullptr);
    for (const Material* plain : {&m[0], &m[3]}) {
        expectDefaults(*plain);
        EXPECT_THAT(plain->emissive, ElementsAre(0.0f, 0.0f, 0.0f, 1.0f));
        EXPECT_EQ(plain->illum, 0);
        EXPECT_EQ(plain->ior, 0.0f);
        EXPECT_EQ(plain->maps, nullptr);
    }
    EXPECT_EQ(m[3].statements, nullptr);
}

struct MapCase {
    const char* line;
    const char* options;
    const char* file;
};
// Options take their words (-o, -s and -t one to three numbers); the first word that is no
// option starts the file name, which runs to the end of the line.
const MapCase kMapCases[] = {
    {"map_Kd wood.png", "", "wood.png"},
    {"map_Kd\t a b  c.png \t", "", "a b  c.png"},
    {"map_Kd -o 0.5 tile.png", "-o 0.5", "tile.png"},
    {"map_Kd -s 2 2 tile.png", "-s 2 2", "tile.png"},
    {"map_Kd -t 1 2 3 4.png", "-t 1 2 3", "4.png"},
    {"map_Kd -clamp on -blendu off -mm 0 1 -imfchan r x.png",
     "-clamp on -blendu off -mm 0 1 -imfchan r", "x.png"},
    {"map_d -texres 512 -cc on -boost 2 -colorspace srgb a.tga",
     "-texres 512 -cc on -boost 2 -colorspace srgb", "a.tga"},
    {"map_Kd -unknown x.png", "", "-unknown x.png"},
    {"map_Kd -clamp", "-clamp", ""},
    {"map_Kd", "", ""},
    {"disp -bm 0.1 d.png", "-bm 0.1", "d.png"},
    {"decal d.png", "", "d.png"},
    {"map_Pr rough.png", "", "rough.png"},
};

TEST_F(ReadMTL, MapStatementsSplitIntoOptionsAndFileName) {
    for (const MapCase& c : kMapCases) {
        SCOPED_TRACE(c.line);
        read(std::string("newmtl m\n") + c.line + "\n");
        ASSERT_EQ(model->materials[1].nummaps, 1u);
        const TextureMap& map = model->materials[1].maps[0];
        EXPECT_EQ(std::string(c.line).substr(0, strlen(map.keyword)), map.keyword);
        EXPECT_STREQ(map.options, c.options);
        EXPECT_STREQ(map.file, c.file);
        EXPECT_EQ(model->materials[1].statements, nullptr);
    }
}

// A line whose last character is a backslash goes on with the next, in every statement.
TEST_F(ReadMTL, LineEndingInABackslashGoesOnWithTheNext) {
    read("newmtl \\\nred\nKd 1 \\\r\n0.5 \\\n0.25\nmap_Kd -s 2 2 \\\nwood.png\n"
         "# note \\\nnewmtl hidden\nTf 1 \\\n1 1\n");
    EXPECT_THAT(names(), ElementsAre("default", "red"));
    const Material& red = model->materials[1];
    EXPECT_THAT(red.diffuse, ElementsAre(1.0f, 0.5f, 0.25f, 1.0f));
    ASSERT_EQ(red.nummaps, 1u);
    EXPECT_STREQ(red.maps[0].options, "-s 2 2");
    EXPECT_STREQ(red.maps[0].file, "wood.png");
    EXPECT_STREQ(red.statements, "Tf 1 1 1\n");
}

TEST_F(ReadMTL, DissolveWinsOverTransparencyInEitherOrder) {
    read("newmtl a\nd 0.5\nTr 0.9\nnewmtl b\nTr 0.9\nd 0.5\nnewmtl c\nTr 0.5\n");
    EXPECT_EQ(model->materials[1].diffuse[3], 0.5f);
    EXPECT_EQ(model->materials[2].diffuse[3], 0.5f);
    EXPECT_EQ(model->materials[3].diffuse[3], 0.5f);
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
    // A backslash is an ordinary character: the library sits beside "models\car.obj". On
    // Windows it ends the directory, as a slash does.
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

// A material keeps only the material statements the record has no field for; any other line is
// dropped, and all of them counted in one warning per library. A file that is no material
// library (another text file, a binary) therefore gives nothing that a write would copy out.
TEST_F(ReadMTL, KeepsOnlyMaterialStatementsAndWarnsOnceOfTheRest) {
    struct Case {
        const char* text;
        const char* statements; // of material 1
        const char* warning;
    };
    const std::string library = path("m.mtl");
    const std::string one = "vakReadMTL() warning: 1 line that is not a material statement was "
                            "skipped in \"" +
                            library + "\".\n";
    const std::string three = "vakReadMTL() warning: 3 lines that are not material statements "
                              "were skipped in \"" +
                              library + "\".\n";
    const Case cases[] = {
        {"newmtl a\nTf 1 1 1\nKt 0.5 0.5 0.5\nsharpness 60\nPr 0.5\nPm 1\nPs 0.1\nPc 0.2\n"
         "Pcr 0.3\naniso 0.4\nanisor 0.5\n",
         "Tf 1 1 1\nKt 0.5 0.5 0.5\nsharpness 60\nPr 0.5\nPm 1\nPs 0.1\nPc 0.2\nPcr 0.3\n"
         "aniso 0.4\nanisor 0.5\n",
         ""},
        {"newmtl a\nnonsense word\nPr 0.5\n", "Pr 0.5\n", one.c_str()},
        {"root:x:0:0:root:/root:/bin/bash\nnewmtl a\nKm 1\ndaemon:x:1:1::/:/bin/sh\n", nullptr,
         three.c_str()},
        {"\x7f"
         "ELF\x02\x01\x01\n\x01\x02 Tf\nnewmtl a\n#!/bin/sh\nrm -rf /\n",
         nullptr, three.c_str()},
        // A word a failed number read left behind is a line of its own, not a statement.
        {"newmtl a\nKa spectral sky.rfl 1.0\n", nullptr, one.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write("m.mtl", c.text);
        Model* m = (Model*)vakAlloc(1, sizeof(Model));
        m->path = vakStrdup(library.c_str());
        {
            vaktest::Capture out(1);
            vakReadMTL(m, "m.mtl");
            EXPECT_EQ(out.take(), c.warning);
        }
        ASSERT_EQ(m->nummaterials, 2u);
        EXPECT_STREQ(m->materials[1].name, "a");
        EXPECT_STREQ(m->materials[1].statements, c.statements);
        EXPECT_EQ(m->materials[0].statements, nullptr);
        vakFreeModel(m);
    }
}

// A library named outside the model's directory (mtllib /etc/passwd, a ../ chain) is still
// looked for, but what a converter writes holds nothing of a file that is no material library.
TEST_F(ReadMTL, AFileThatIsNoLibraryLeaksNothingIntoTheWrittenLibrary) {
    const std::string secret = "root:x:0:0:root:/root:/bin/bash\nsecret-token 1234\n";
    write("passwd", secret);
    vaktest::makeDirectory(path("models").c_str());
    std::string obj = write("models/in.obj", "mtllib ../passwd\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                                             "usemtl root:x:0:0:root:/root:/bin/bash\nf 1 2 3\n");
    Messages quiet;
    Model* read = vakReadOBJ(obj.c_str());
    ASSERT_NE(read, nullptr);
    vakWriteOBJ(read, path("out.obj").c_str(), MODE_MATERIAL);
    EXPECT_EQ(vakLastError(), nullptr);
    vakFreeModel(read);
    std::string written = vaktest::readFile(path("out.mtl"));
    EXPECT_NE(written, "");
    EXPECT_EQ(written.find("secret"), std::string::npos) << written;
    EXPECT_EQ(written.find("bin/bash"), std::string::npos) << written;
    EXPECT_EQ(vaktest::readFile(path("out.obj")).find("secret"), std::string::npos);
}

// Files of /proc claim to be regular and report a size of 0 while reading on without end (the
// page map of a process is hundreds of gigabytes long): one is read no further than its size.
TEST_F(ReadMTL, AFileIsReadNoFurtherThanTheSizeItReports) {
    const char* endless = "/proc/self/pagemap";
    FILE* probe = vak::platform::openRegular(endless);
    if (!probe)
        GTEST_SKIP() << endless << " cannot be opened here";
    fclose(probe);
    Model* m = (Model*)vakAlloc(1, sizeof(Model));
    m->path = vakStrdup("/proc/self/m.obj");
    vakReadMTL(m, "pagemap");
    EXPECT_EQ(m->nummaterials, 1u);
    vakFreeModel(m);
    size_t size = 1;
    void* bytes = vakPrivateReadWholeFile(endless, SIZE_MAX - 1, &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(size, 0u);
    free(bytes);
}

// A file that names its libraries in turns reads each once: the opener is asked for each name
// once, and the model and messages are those of reading the library anew at every mtllib line,
// in the one-pass read and in the two passes alike.
TEST_F(ReadMTL, ALibraryNamedAgainIsReadOnce) {
    const std::string geometry = "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n";
    const std::map<std::string, std::string> libraries = {
        {"/m/a.mtl", "newmtl red\nKd 1 0 0\nmap_Kd red.png\nPr 0.5\njunk\n"},
        {"/m/b.mtl", "newmtl red\nKd 0 0 1\n"},
    };
    std::string turns;
    for (int i = 0; i < 50; i++)
        turns += "mtllib a.mtl\nmtllib missing.mtl\nmtllib b.mtl\n";
    turns += "mtllib a.mtl\n";
    const std::string skipped = "vakReadMTL() warning: 1 line that is not a material statement "
                                "was skipped in \"/m/a.mtl\".\n";
    const std::string missing =
        "vakReadMTL() failed: can't open material file \"/m/missing.mtl\".\n";
    std::vector<Messages::Message> expected;
    for (int i = 0; i < 50; i++) {
        expected.push_back({VAK_WARNING, skipped});
        expected.push_back({VAK_WARNING, missing});
    }
    expected.push_back({VAK_WARNING, skipped});
    auto readServed = [&](const std::string& obj, bool passes, std::vector<std::string>* asked,
                          std::vector<Messages::Message>* messages) {
        std::map<std::string, std::string> files = libraries;
        files["/m/m.obj"] = obj;
        vaktest::MemoryFiles served(files);
        Messages taken;
        Model* model;
        if (passes) {
            model = (Model*)vakAlloc(1, sizeof(Model));
            model->path = vakStrdup("/m/m.obj");
            FILE* file = vaktest::textStream(obj);
            vakFirstPass(model, file);
            vakAllocateArrays(model);
            rewind(file);
            vakSecondPass(model, file);
            fclose(file);
        } else {
            model = vakReadOBJ("/m/m.obj");
        }
        *asked = served.asked;
        *messages = taken.received;
        std::string bytes = vaktest::modelBytes(model);
        vakFreeModel(model);
        return bytes;
    };
    for (bool passes : {false, true}) {
        SCOPED_TRACE(passes ? "two passes" : "one pass");
        std::vector<std::string> asked, onceAsked;
        std::vector<Messages::Message> messages, onceMessages;
        std::string bytes = readServed(turns + geometry, passes, &asked, &messages);
        std::string once =
            readServed("mtllib a.mtl\n" + geometry, passes, &onceAsked, &onceMessages);
        EXPECT_TRUE(bytes == once);
        std::vector<std::string> names = {"/m/a.mtl", "/m/missing.mtl", "/m/b.mtl"};
        if (!passes)
            names.insert(names.begin(), "/m/m.obj");
        EXPECT_EQ(asked, names);
        EXPECT_EQ(messages, expected);
    }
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

namespace {

// What a library defines, read the way the statements are defined on the C library's stream
// functions: "%127s" words (the rest of a longer word dropped), "%f" and "%d" numbers, fgets
// pieces of 128 bytes for a material's name, and the whole line, white space at its end left
// off, for a map or a statement kept as it was. Its materials compare with the reader's field by
// field; a map's options and file are the table's concern above.
struct DefinedMaterial {
    std::string name;
    Material values;
    std::vector<std::string> mapKeywords;
    int diffuseMap = -1; // the last map_Kd among the maps, or -1
    std::string statements;
};

// The rest of the line, whatever its length, with the white space at its end left off.
std::string wholeLine(FILE* file) {
    std::string text;
    int c;
    while ((c = getc(file)) != EOF && c != '\n')
        text += (char)c;
    while (!text.empty() && isspace((unsigned char)text.back()))
        text.pop_back();
    return text;
}

bool isMap(const std::string& word) {
    return word.compare(0, 4, "map_") == 0 || word == "bump" || word == "disp" || word == "decal" ||
           word == "refl" || word == "norm";
}

// The name a newmtl line gives: its second word, its only word, or "" without a word, cut to
// 126 characters.
std::string definedName(const char* line) {
    char first[128] = "", second[128] = "";
    int words = sscanf(line, "%127s %127s", first, second);
    std::string name = words == 2 ? second : words == 1 ? first : "";
    return name.substr(0, 126);
}

std::vector<DefinedMaterial> defineLibrary(FILE* file) {
    char word[128];
    size_t count = 1;
    while (fscanf(file, "%127s%*[^ \t\n\v\f\r]", word) == 1) {
        count += strcmp(word, "newmtl") == 0;
        fscanf(file, "%*[^\n]");
        fgetc(file);
    }
    rewind(file);
    std::vector<DefinedMaterial> materials(count);
    for (DefinedMaterial& material : materials)
        vakDefaultMaterial(&material.values);
    materials[0].name = "default";
    DefinedMaterial scratch;
    vakDefaultMaterial(&scratch.values);
    DefinedMaterial* current = &materials[0];
    size_t index = 0;
    bool dissolve = false;
    while (fscanf(file, "%127s%*[^ \t\n\v\f\r]", word) == 1) {
        Material& m = current->values;
        std::string keyword = word;
        auto reals = [&](float* values) {
            for (int k = 0; k < 3 && fscanf(file, "%f", &values[k]) == 1; k++) {
            }
        };
        float number;
        if (isMap(keyword)) {
            wholeLine(file);
            if (keyword == "map_Kd")
                current->diffuseMap = (int)current->mapKeywords.size();
            current->mapKeywords.push_back(keyword);
        } else if (keyword == "newmtl") {
            current = current != &scratch && index + 1 < count ? &materials[++index] : &scratch;
            char line[128] = "";
            if (!fgets(line, sizeof line, file))
                line[0] = '\0';
            current->name = definedName(line);
            dissolve = false;
        } else if (keyword == "Ns") {
            fscanf(file, "%f", &m.shininess);
            m.shininess = shininess(m.shininess);
        } else if (keyword == "Ni") {
            fscanf(file, "%f", &m.ior);
        } else if (word[0] == '#') {
            fscanf(file, "%*[^\n]");
            fgetc(file);
        } else if (word[0] == 'K' && word[1] == 'a') {
            reals(m.ambient);
        } else if (word[0] == 'K' && word[1] == 'd') {
            reals(m.diffuse);
        } else if (word[0] == 'K' && word[1] == 's') {
            reals(m.specular);
        } else if (keyword == "Ke") {
            reals(m.emissive);
        } else if (keyword == "d") {
            dissolve |= fscanf(file, "%f", &m.diffuse[3]) == 1;
        } else if (keyword == "Tr") {
            if (fscanf(file, "%f", &number) == 1 && !dissolve)
                m.diffuse[3] = 1.0f - number;
        } else if (keyword == "illum") {
            fscanf(file, "%d", &m.illum);
        } else {
            // The MTL format's statements with no field of their own are kept; any other line
            // is dropped whole.
            static const std::set<std::string> kept = {"Tf", "Kt", "sharpness", "Pr",    "Pm",
                                                       "Ps", "Pc", "Pcr",       "aniso", "anisor"};
            std::string rest = wholeLine(file);
            if (kept.count(keyword))
                current->statements += keyword + rest + "\n";
        }
    }
    return materials;
}

// The pieces libraries are made of: every statement with and without its arguments, keywords
// one letter off, numbers where a word is due, a material opened after a statement's numbers.
const char* const kLibraryPieces[] = {"newmtl a\n",
                                      "newmtl\n",
                                      "newmtl b c\n",
                                      " newmtl c\n",
                                      "newmtlx q\n",
                                      "Ka\n",
                                      "Ka 0.1 0.2 0.3\n",
                                      "Kd 0.5\n",
                                      "Kd 1 0 0\n",
                                      "Kdx 0.25\n",
                                      "Ks 0 1\n",
                                      "Ke 1 1 1\n",
                                      "Ke\n",
                                      "Kx 1\n",
                                      "K\n",
                                      "Ns\n",
                                      "Ns 500\n",
                                      "Nsx 3\n",
                                      "Ni 1.5\n",
                                      "Ni\n",
                                      "N 1\n",
                                      "d 0.5\n",
                                      "d\n",
                                      "Tr 0.25\n",
                                      "Tr\n",
                                      "illum 2\n",
                                      "illum\n",
                                      "illum x\n",
                                      "map_Kd a.png\n",
                                      "map_Kd\n",
                                      "map_Ks s.png\n",
                                      "map_Ka -s 1 1 1 a.png\n",
                                      "bump b.png\n",
                                      "norm\n",
                                      "map_Kdx c.png\n",
                                      "Tf 1 1 1\n",
                                      "Tf\n",
                                      "# comment newmtl z\n",
                                      "#\n",
                                      "\n",
                                      "   \n",
                                      "1 2 3\n",
                                      "0.5\n",
                                      "Kd 1 newmtl z\n",
                                      "d 0.5 newmtl y\n",
                                      "Ns 10 Ni 2\n",
                                      "Kd 1 2 3 4 5\n",
                                      "Ns 1e40\n",
                                      "Ns 3e-36\n",
                                      "Ns 7e-42\n",
                                      "Kd nan 1 -inf\n",
                                      "Ka 1e\n",
                                      "illum -3\n",
                                      "map_Kd  two words.png  \n",
                                      "Tr 0.5 d 0.75\n",
                                      "newmtl default\n"};

// Random libraries of the pieces, with and without a last line end, read by the reader and by
// the definition: every material the same in every field.
TEST_F(ReadMTL, StatementSequencesReadAsDefined) {
    std::mt19937 random(2027);
    for (int round = 0; round < 3000; round++) {
        std::string text = vaktest::randomText(random, kLibraryPieces, 8);
        SCOPED_TRACE("round " + std::to_string(round) + ": \"" + text + "\"");
        std::string file = write("m.mtl", text);
        FILE* stream = fopen(file.c_str(), "r");
        std::vector<DefinedMaterial> defined = defineLibrary(stream);
        fclose(stream);
        if (model)
            vakFreeModel(model);
        model = nullptr;
        read(text);
        ASSERT_EQ(model->nummaterials, defined.size());
        for (uint32_t i = 0; i < model->nummaterials; i++) {
            SCOPED_TRACE("material " + std::to_string(i));
            const Material& got = model->materials[i];
            const Material& want = defined[i].values;
            ASSERT_EQ(got.name, defined[i].name);
            ASSERT_THAT(got.diffuse,
                        testing::Pointwise(testing::NanSensitiveFloatEq(), want.diffuse));
            ASSERT_THAT(got.ambient,
                        testing::Pointwise(testing::NanSensitiveFloatEq(), want.ambient));
            ASSERT_THAT(got.specular,
                        testing::Pointwise(testing::NanSensitiveFloatEq(), want.specular));
            ASSERT_THAT(got.emissive,
                        testing::Pointwise(testing::NanSensitiveFloatEq(), want.emissive));
            ASSERT_EQ(got.shininess, want.shininess);
            ASSERT_EQ(got.illum, want.illum);
            ASSERT_EQ(got.ior, want.ior);
            std::vector<std::string> keywords;
            for (uint32_t k = 0; k < got.nummaps; k++)
                keywords.push_back(got.maps[k].keyword);
            ASSERT_EQ(keywords, defined[i].mapKeywords);
            if (defined[i].diffuseMap < 0) {
                ASSERT_EQ(got.diffusemap, nullptr);
            } else {
                ASSERT_EQ(got.diffusemap, got.maps[defined[i].diffuseMap].file);
            }
            ASSERT_EQ(got.statements ? got.statements : "", defined[i].statements);
            ASSERT_EQ(got.statements != nullptr, !defined[i].statements.empty());
        }
    }
}

} // namespace
