// The vak command as a user runs it: the built program in a directory of its own, judged by its
// exit status, what it prints on stdout and stderr, and the files it writes.
#include "support.h"

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <sys/wait.h>

namespace {

struct Outcome {
    int status = -1; // the exit status, or -1 when the program did not exit
    std::string out, err;
};

class Tool : public vaktest::TempDir {
  protected:
    // Runs vak with arguments in the test's directory.
    Outcome vak(const std::vector<std::string>& arguments) const {
        std::vector<std::string> words = {"vak"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(&word[0]);
        argv.push_back(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            int out = open(path(".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(path(".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0 || chdir(dir.c_str()) != 0)
                _exit(127);
            dup2(out, 1);
            dup2(err, 2);
            // As for the viewer: in the sanitizer build the GL driver unloads at exit before the
            // leak check, so what it held looks lost. The library's own leaks are checked in
            // the other commands and its own tests.
            if (!arguments.empty() && arguments[0] == "render") {
                const char* options = getenv("ASAN_OPTIONS");
                setenv("ASAN_OPTIONS",
                       (std::string(options ? options : "") + ":detect_leaks=0").c_str(), 1);
            }
            execv(VAK_BINARY_DIR "/vak", argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        Outcome run;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = vaktest::readFile(path(".out"));
        run.err = vaktest::readFile(path(".err"));
        unlink(path(".out").c_str());
        unlink(path(".err").c_str());
        return run;
    }
    // Runs vak and expects status and exactly err on stderr; returns stdout.
    std::string expect(const std::vector<std::string>& arguments, int status,
                       const std::string& err = "") const {
        Outcome run = vak(arguments);
        EXPECT_EQ(run.status, status) << run.err;
        EXPECT_EQ(run.err, err);
        return run.out;
    }
    bool exists(const std::string& name) const {
        struct stat status;
        return stat(path(name).c_str(), &status) == 0;
    }
};

// A quad in two groups and two materials, one missing; a texture found and one not.
const char kBox[] = "mtllib box.mtl\n"
                    "v -1 0 0\nv 3 0 0\nv 3 2 0.5\nv -1 2 0.5\n"
                    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                    "g front\nusemtl wood\nf 1/1 2/2 3/3\n"
                    "g back\nusemtl nowhere\nf 1/1 3/3 4/4\n";
const char kBoxLibrary[] = "newmtl wood\nKd 0.5 0.3 0.1\nmap_Kd wood.png\nbump gone.png\n";

class Info : public Tool {
  protected:
    void SetUp() override {
        Tool::SetUp();
        write("box.obj", kBox);
        write("box.mtl", kBoxLibrary);
        write("wood.png", "not looked into");
    }
};

TEST_F(Info, PrintsCountsBoundsGroupsMaterialsTexturesAndWarnings) {
    EXPECT_EQ(expect({"info", "box.obj"}, 0), "file: box.obj\n"
                                              "vertices: 4\n"
                                              "normals: 0\n"
                                              "texcoords: 4\n"
                                              "triangles: 2\n"
                                              "segments: 0\n"
                                              "points: 0\n"
                                              "bounds: min -1 0 0, max 3 2 0.5\n"
                                              "groups: 3\n"
                                              "  \"default\": 0 triangles, material \"default\"\n"
                                              "  \" front\": 1 triangles, material \"wood\"\n"
                                              "  \" back\": 1 triangles, material \"default\"\n"
                                              "objects: 0\n"
                                              "materials: 2\n"
                                              "  \"default\"\n"
                                              "  \"wood\"\n"
                                              "textures found: 1\n"
                                              "  wood.png\n"
                                              "textures missing: 1\n"
                                              "  gone.png\n"
                                              "warnings: 1\n"
                                              "  vakFindMaterial():  can't find material "
                                              "\"nowhere\".\n");
}

// Each line of stdout parsed as JSON and written back with sorted keys, by Python's parser.
std::string throughJSON(const std::string& dir, const std::string& text) {
    std::string file = dir + "/.json";
    std::ofstream(file) << text;
    std::string command = "python3 -c 'import json, sys\nfor line in sys.stdin: "
                          "print(json.dumps(json.loads(line), sort_keys=True))' < " +
                          file;
    FILE* pipe = popen(command.c_str(), "r");
    std::string parsed;
    char chunk[4096];
    size_t n;
    while (pipe && (n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        parsed.append(chunk, n);
    EXPECT_EQ(pipe ? pclose(pipe) : -1, 0) << text;
    return parsed;
}

// One object per file and line: a file that cannot be read gives its error, and the others are
// still read. Names of every kind come back as written, blanks, quotes and all.
TEST_F(Info, JsonGivesOneObjectPerFileThatReadsBack) {
    write("odd.obj", "g \"quoted\" \\ back\tslash\nv 0.1 -2.5e-3 7\nf 1 1 1\n");
    Outcome run = vak({"info", "--json", "box.obj", "missing.obj", "odd.obj"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "vakReadOBJ() failed: can't open data file \"missing.obj\".\n");
    EXPECT_EQ(throughJSON(dir, run.out),
              "{\"bounds\": {\"max\": [3.0, 2.0, 0.5], \"min\": [-1.0, 0.0, 0.0]}, "
              "\"file\": \"box.obj\", \"groups\": [{\"material\": \"default\", \"name\": "
              "\"default\", \"triangles\": 0}, {\"material\": \"wood\", \"name\": \" front\", "
              "\"triangles\": 1}, {\"material\": \"default\", \"name\": \" back\", "
              "\"triangles\": 1}], \"materials\": [\"default\", \"wood\"], \"normals\": 0, "
              "\"objects\": [], \"points\": 0, \"segments\": 0, \"texcoords\": 4, \"textures\": "
              "{\"found\": [\"wood.png\"], \"missing\": "
              "[\"gone.png\"]}, \"triangles\": 2, \"vertices\": 4, \"warnings\": "
              "[\"vakFindMaterial():  can't find material \\\"nowhere\\\".\"]}\n"
              "{\"error\": \"vakReadOBJ() failed: can't open data file \\\"missing.obj\\\".\", "
              "\"file\": \"missing.obj\", \"warnings\": []}\n"
              "{\"bounds\": {\"max\": [0.1, -0.0025, 7.0], \"min\": [0.1, -0.0025, 7.0]}, "
              "\"file\": \"odd.obj\", \"groups\": [{\"material\": \"\", \"name\": \"default\", "
              "\"triangles\": 0}, {\"material\": \"\", \"name\": \" \\\"quoted\\\" \\\\ "
              "back\\tslash\", \"triangles\": 1}], \"materials\": [], \"normals\": 0, "
              "\"objects\": [], \"points\": 0, \"segments\": 0, \"texcoords\": 0, \"textures\": "
              "{\"found\": [], \"missing\": []}, \"triangles\": "
              "1, \"vertices\": 1, \"warnings\": []}\n");
}

TEST_F(Info, AModelWithoutVerticesHasNoBounds) {
    write("empty.obj", "# nothing\n");
    EXPECT_THAT(expect({"info", "empty.obj"}, 0), testing::HasSubstr("\nbounds: none\n"));
    EXPECT_THAT(throughJSON(dir, expect({"info", "--json", "empty.obj"}, 0)),
                testing::HasSubstr("\"bounds\": null"));
}

// Objects in the order first named, however often o returns to one; lines and points counted
// by their segments and points.
TEST_F(Info, GivesTheObjectsAndTheCountsOfSegmentsAndPoints) {
    write("parts.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 1\n"
                       "o wheel\nf 1 2 3\nl 1 2 3\no body\np 1 4\nl 4 1\no wheel\nf 1 3 4\n");
    EXPECT_EQ(expect({"info", "parts.obj"}, 0), "file: parts.obj\n"
                                                "vertices: 4\n"
                                                "normals: 0\n"
                                                "texcoords: 0\n"
                                                "triangles: 2\n"
                                                "segments: 3\n"
                                                "points: 2\n"
                                                "bounds: min 0 0 0, max 1 1 1\n"
                                                "groups: 1\n"
                                                "  \"default\": 2 triangles, material \"\"\n"
                                                "objects: 2\n"
                                                "  \"wheel\"\n"
                                                "  \"body\"\n"
                                                "materials: 0\n"
                                                "textures found: 0\n"
                                                "textures missing: 0\n"
                                                "warnings: 0\n");
    EXPECT_EQ(throughJSON(dir, expect({"info", "--json", "parts.obj"}, 0)),
              "{\"bounds\": {\"max\": [1.0, 1.0, 1.0], \"min\": [0.0, 0.0, 0.0]}, \"file\": "
              "\"parts.obj\", \"groups\": [{\"material\": \"\", \"name\": \"default\", "
              "\"triangles\": 2}], \"materials\": [], \"normals\": 0, \"objects\": [\"wheel\", "
              "\"body\"], \"points\": 2, \"segments\": 3, \"texcoords\": 0, \"textures\": "
              "{\"found\": [], \"missing\": []}, \"triangles\": 2, \"vertices\": 4, "
              "\"warnings\": []}\n");
}

// Texture files are looked for where the library looks for them: a name made on another system
// is found by its backslashes read as slashes, by its last component beside the model, and by
// that component matched ignoring case; each listed as the material names it.
TEST_F(Info, FindsTexturesWhereTheLibraryLooksForThem) {
    write("art.obj", "mtllib art.mtl\nusemtl art\nv 0 0 0\nf 1 1 1\n");
    write("art.mtl", "newmtl art\nmap_Kd maps\\wood.png\nmap_Ks C:\\art\\Stone.PNG\n"
                     "map_Ka /nowhere/dirt.png\nbump maps\\gone.png\n");
    ASSERT_EQ(vaktest::makeDirectory(path("maps").c_str()), 0);
    write("maps/wood.png", "not looked into");
    write("stone.png", "not looked into");
    write("dirt.png", "not looked into");
    EXPECT_THAT(expect({"info", "art.obj"}, 0),
                testing::HasSubstr("\ntextures found: 3\n  maps\\wood.png\n  C:\\art\\Stone.PNG\n"
                                   "  /nowhere/dirt.png\ntextures missing: 1\n  maps\\gone.png\n"
                                   "warnings: 0\n"));
}

// ---- Help and usage ----

TEST_F(Tool, HelpListsTheCommandsAndEachCommandsOwn) {
    std::string overview = expect({"help"}, 0);
    for (const char* command : {"info", "convert", "render", "help"})
        EXPECT_THAT(overview, testing::HasSubstr("\n  " + std::string(command) + " "));
    EXPECT_EQ(expect({"--help"}, 0), overview);
    Outcome bare = vak({});
    EXPECT_EQ(bare.status, 2);
    EXPECT_EQ(bare.err, overview);
    for (const char* command : {"info", "convert", "render"}) {
        SCOPED_TRACE(command);
        std::string help = expect({command, "--help"}, 0);
        EXPECT_THAT(help, testing::StartsWith("usage: vak " + std::string(command) + " "));
        EXPECT_EQ(expect({"help", command}, 0), help);
        EXPECT_EQ(expect({command, "a.obj", "-h"}, 0), help);
    }
    std::string convert = expect({"convert", "--help"}, 0);
    for (const char* option :
         {"--fit", "--flip", "--weld EPS", "--normals ANGLE", "--smoothing-groups", "--flat",
          "--planar", "--sphere", "--threads N", "--no-materials"})
        EXPECT_THAT(convert, testing::HasSubstr("\n  " + std::string(option) + " "));
}

struct UsageCase {
    std::vector<std::string> arguments;
    const char* err;
};
const UsageCase kUsageCases[] = {
    {{"draw"}, "vak: no command \"draw\"; see vak help\n"},
    {{"help", "draw"}, "vak help: no command \"draw\"; see vak help\n"},
    {{"info"}, "vak info: no FILE given\nSee vak info --help.\n"},
    {{"info", "--yaml", "a.obj"}, "vak info: unknown option \"--yaml\"\nSee vak info --help.\n"},
    {{"convert", "a.obj"}, "vak convert: IN and OUT must be given\nSee vak convert --help.\n"},
    {{"convert", "a.obj", "b.obj", "c.obj"},
     "vak convert: one IN and one OUT, and \"c.obj\" is a third file\nSee vak convert --help.\n"},
    {{"convert", "a.obj", "b.obj", "--weld"},
     "vak convert: --weld needs EPS\nSee vak convert --help.\n"},
    {{"convert", "a.obj", "b.obj", "--normals", "90deg"},
     "vak convert: ANGLE \"90deg\" is not a number\nSee vak convert --help.\n"},
    {{"convert", "a.obj", "b.obj", "--threads", "2.5"},
     "vak convert: N \"2.5\" is not a whole number from 0 to 4096\nSee vak convert --help.\n"},
    {{"convert", "a.obj", "b.obj", "--threads", "-1"},
     "vak convert: N \"-1\" is not a whole number from 0 to 4096\nSee vak convert --help.\n"},
    {{"convert", "--smooth", "a.obj", "b.obj"},
     "vak convert: unknown option \"--smooth\"\nSee vak convert --help.\n"},
    {{"render", "a.obj"},
     "vak render: IN and OUT.png must be given, and nothing else\nSee vak render --help.\n"},
    {{"render", "a.obj", "a.png", "--size", "0x10"},
     "vak render: the size \"0x10\" is not WxH, each from 1 to 16384\nSee vak render --help.\n"},
    {{"render", "a.obj", "a.png", "--size", "64x64x2"},
     "vak render: the size \"64x64x2\" is not WxH, each from 1 to 16384\n"
     "See vak render --help.\n"},
};

// A wrong command line reads no file and writes none.
TEST_F(Tool, AWrongCommandLineEndsWithStatus2AndSaysWhy) {
    write("a.obj", "v 0 0 0\nf 1 1 1\n");
    for (const UsageCase& c : kUsageCases) {
        SCOPED_TRACE(c.err);
        EXPECT_EQ(expect(c.arguments, 2, c.err), "");
        EXPECT_FALSE(exists("b.obj"));
        EXPECT_FALSE(exists("a.png"));
    }
}

// ---- Convert ----

// A square of two triangles whose corners 3 and 4 lie 0.3 apart, from 2 to 6 in x.
const char kSquare[] = "mtllib sq.mtl\nusemtl red\n"
                       "v 2 0 0\nv 6 0 0\nv 6 4 0\nv 6.3 4 0\nv 2 4 0\n"
                       "f 1 2 3\nf 1 4 5\n";

class Convert : public Tool {
  protected:
    void SetUp() override {
        Tool::SetUp();
        write("sq.obj", kSquare);
        write("sq.mtl", "newmtl red\nKd 1 0 0\n");
    }
    // The model convert wrote to out.obj.
    Model* converted() {
        return vakReadOBJ(path("out.obj").c_str());
    }
};

// Welding by 0.5 before fitting joins corners 3 and 4; fitting first shrinks the model eight
// times, so that they lie apart by less than 0.1 and a weld of 0.1 joins them too, but 0.05 not.
TEST_F(Convert, AppliesTheOperationsInTheOrderGiven) {
    struct Case {
        std::vector<std::string> options;
        uint32_t vertices;
        float largest; // x, the largest coordinate; 0 for a fitted model, which stays within 1
    };
    const Case cases[] = {{{"--weld", "0.5", "--fit"}, 4, 0},
                          {{"--fit", "--weld", "0.05"}, 5, 0},
                          {{"--fit", "--weld", "0.1"}, 4, 0},
                          {{"--weld", "0.1"}, 5, 6.3f},
                          {{"--weld", "0.5"}, 4, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        std::vector<std::string> arguments = {"convert", "sq.obj", "out.obj"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        EXPECT_EQ(expect(arguments, 0), "");
        Model* model = converted();
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->numvertices, c.vertices);
        float largest = 0;
        for (uint32_t i = 1; i <= model->numvertices; i++)
            largest = std::max(largest, model->vertices[3 * i]);
        if (c.largest)
            EXPECT_FLOAT_EQ(largest, c.largest);
        else
            EXPECT_LE(largest, 1);
        vakFreeModel(model);
    }
}

// What the model holds after the operations is written: normals of either kind, texture
// coordinates, the materials into a library named after OUT, unless --no-materials.
TEST_F(Convert, WritesWhatTheModelThenHolds) {
    struct Case {
        std::vector<std::string> options;
        bool normals, texcoords, library;
        uint32_t numnormals;
    };
    const Case cases[] = {{{}, false, false, true, 0},
                          {{"--normals", "30"}, true, false, true, 5},
                          {{"--flat"}, true, false, true, 2},
                          {{"--normals", "30", "--flat"}, true, false, true, 2},
                          {{"--planar", "--no-materials"}, false, true, false, 0},
                          {{"--normals", "90", "--sphere"}, true, true, true, 5},
                          {{"--flip"}, false, false, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        unlink(path("out.mtl").c_str());
        std::vector<std::string> arguments = {"convert", "sq.obj", "out.obj"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        // The vertex no triangle uses has its message from the normals, on stderr.
        Outcome run = vak(arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        Model* model = converted();
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->normals != nullptr, c.normals);
        EXPECT_EQ(model->numnormals, c.numnormals);
        EXPECT_EQ(model->texcoords != nullptr, c.texcoords);
        EXPECT_EQ(exists("out.mtl"), c.library);
        EXPECT_EQ(model->materials != nullptr, c.library);
        vakFreeModel(model);
    }
}

// A file long enough to be read on several threads gives the same converted file on any number
// of them, every processor's included.
TEST_F(Convert, ThreadsGiveTheSameFile) {
    std::string text = "mtllib sq.mtl\n";
    for (int i = 0; text.size() < 9u << 20; i++) {
        text += "v " + std::to_string(i % 1000) + " " + std::to_string(i / 1000) + " 0.25\n";
        text += i % 5000 == 0 ? "g part" + std::to_string(i % 3) + "\nusemtl red\n" : "";
        text += i > 2 ? "f -1 -2 -3 -4\n" : "";
    }
    write("big.obj", text);
    expect({"convert", "big.obj", "one.obj"}, 0);
    std::string one = vaktest::readFile(path("one.obj"));
    for (const char* threads : {"3", "0"}) {
        SCOPED_TRACE(threads);
        expect({"convert", "--threads", threads, "big.obj", "many.obj"}, 0);
        std::string many = vaktest::readFile(path("many.obj"));
        // The one name that differs: the library each file names.
        size_t library = many.find("many.mtl");
        ASSERT_NE(library, std::string::npos);
        EXPECT_TRUE(many.replace(library, 4, "one") == one);
    }
}

// The library's messages, which it prints on stdout by default, go to stderr.
TEST_F(Convert, FailuresEndWithStatus1AndTheMessageOnStderr) {
    EXPECT_EQ(expect({"convert", "none.obj", "out.obj"}, 1,
                     "vakReadOBJ() failed: can't open data file \"none.obj\".\n"),
              "");
    EXPECT_EQ(expect({"convert", "sq.obj", "no/such/dir/out.obj"}, 1,
                     "vakWriteOBJ() failed: can't open file \"no/such/dir/out.obj\" to write.\n"),
              "");
    EXPECT_EQ(expect({"convert", "sq.obj", "out.obj", "--sphere"}, 1,
                     "vak convert: --sphere needs normals: give --normals before it\n"),
              "");
    EXPECT_FALSE(exists("out.obj"));
    write("bad.obj", "mtllib gone.mtl\nv 0 0 0\n");
    EXPECT_EQ(expect({"convert", "bad.obj", "out.obj"}, 0,
                     "vakReadMTL() failed: can't open material file \"gone.mtl\".\n"),
              "");
}

// ---- Render ----

TEST_F(Tool, RenderFailsOnAModelItCannotReadOrAPictureItCannotWrite) {
    EXPECT_EQ(expect({"render", "none.obj", "out.png"}, 1,
                     "vakReadOBJ() failed: can't open data file \"none.obj\".\n"),
              "");
    write("a.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    Outcome run = vak({"render", "a.obj", "no/dir/out.png", "--size", "8x8"});
    EXPECT_EQ(run.status, 1);
    // Drawn as the viewer draws a model it names: only with what the model holds, unwarned.
    EXPECT_EQ(run.err, "vak render: can't write \"no/dir/out.png\": No such file or directory\n");
    EXPECT_FALSE(exists("out.png"));
}

} // namespace

namespace {

// Each corner's normal, as a model gives it through nindex.
std::vector<float> cornerNormals(const Model* model) {
    std::vector<float> normals;
    for (uint32_t t = 0; t < model->numtriangles; t++)
        for (uint32_t index : model->triangles[t].nindex)
            normals.insert(normals.end(), &model->normals[3 * index],
                           &model->normals[3 * index + 3]);
    return normals;
}

// Two faces of smoothing group 1 share vertices 1 and 3; a face with smoothing off shares 1 too.
TEST_F(Convert, SmoothingGroupsWritesTheNormalsOfTheGroups) {
    write("s.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 1\nv 0 0 1\n"
                   "s 1\nf 1 2 3\nf 1 3 4\ns off\nf 1 4 5\n");
    EXPECT_EQ(expect({"convert", "s.obj", "out.obj", "--smoothing-groups"}, 0), "");
    Model* expected = vakReadOBJ(path("s.obj").c_str());
    vakComputeFacetNormals(expected);
    vakSmoothingGroupNormals(expected);
    Model* model = converted();
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->numtriangles, expected->numtriangles);
    EXPECT_EQ(model->numnormals, expected->numnormals);
    EXPECT_EQ(model->numnormals, 7u); // 4 averages for group 1, 3 copies for the face off
    std::vector<float> got = cornerNormals(model), want = cornerNormals(expected);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_NEAR(got[i], want[i], 1e-6f) << "corner " << i / 3;
    vakFreeModel(expected);
    vakFreeModel(model);
}

} // namespace
