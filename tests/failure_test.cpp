// Every way an operation can fail, in both modes: without a handler the exact message on its
// stream and exit status 1; with one the message handed over, the failure value, nothing printed
// and nothing leaked (the sanitizer build checks leaks). Allocation failures are injected into the
// n-th allocation of each operation, for every n the operation reaches.
#include "read_passes.h"
#include "support.h"
#include "vak.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <functional>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Test hook for the standard containers: the n-th throwing operator new from now on the calling
// thread throws std::bad_alloc, as when memory runs out, and every one after it succeeds again; 0
// turns the injection off.
static thread_local uint64_t newsLeft = 0;

// The replacements pair malloc with free themselves, which g++ cannot see through.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(size_t size) {
    if (newsLeft != 0 && --newsLeft == 0)
        throw std::bad_alloc();
    void* memory = malloc(size ? size : 1);
    if (!memory)
        throw std::bad_alloc();
    return memory;
}
// What asks without throwing (std::stable_sort's buffer) has a way on without the memory.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return malloc(size ? size : 1);
}
void operator delete(void* memory) noexcept {
    free(memory);
}
void operator delete(void* memory, size_t) noexcept {
    free(memory);
}

namespace {

using vaktest::Messages;

const char kObj[] = "mtllib m.mtl\n"
                    "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 5 5 5\n"
                    "vn 0 0 1\nvt 0 0\nvt 1 0\n"
                    "g side\nusemtl red\nf 1/1/1 2/2/1 3/1/1\n"
                    "g other\nf 3 2 1\n";
const char kMtl[] = "newmtl red\nKd 1 0 0\nNs 100\n";
// A model whose second library, of another name, replaces the first while it is read.
const char kTwoLibraries[] = "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nusemtl red\nf 1 2 2\n"
                             "mtllib n.mtl\ng other\nusemtl blue\nf 2 1 1\n";
const char kOtherMtl[] = "newmtl blue\nKd 0 0 1\nmap_Kd blue.png\nillum 2\nnewmtl red\nTr 0.5\n";

// Whether a returned pointer is NULL, releasing it when it is not.
bool failed(void* result, void (*release)(void*) = free) {
    if (result)
        release(result);
    return result == nullptr;
}

void releaseModel(void* model) {
    vakFreeModel((Model*)model);
}

// An operation that returns nothing: its failure shows in the model left as it was, which the
// loop checks.
std::function<bool(Model*)> inPlace(std::function<void(Model*)> operation) {
    return [operation](Model* model) {
        operation(model);
        return true;
    };
}

// An operation run with its n-th allocation failing, on a fresh fixture model.
struct AllocationCase {
    const char* name;
    // Runs the operation; true when its result shows the failure.
    std::function<bool(Model*)> run;
    // Makes the fixture one the operation allocates for, when it is not.
    std::function<void(Model*)> prepare = nullptr;
};

// The fixture without its facet normals, which computing them again would write over.
void dropFacetNormals(Model* model) {
    free(model->facetnorms);
    model->facetnorms = nullptr;
    model->numfacetnorms = 0;
}

class Failure : public vaktest::TempDir {
  protected:
    void SetUp() override {
        vaktest::TempDir::SetUp();
        obj = write("m.obj", kObj);
        write("m.mtl", kMtl);
        two = write("two.obj", kTwoLibraries);
        write("n.mtl", kOtherMtl);
    }
    // The fixture model, read quietly: it has a library, groups, normals and texture coordinates.
    Model* fixture() {
        vaktest::Capture out(1), err(2);
        Model* model = vakReadOBJ(obj.c_str());
        vakComputeFacetNormals(model);
        vakVertexNormals(model, 90);
        return model;
    }
    // Every operation that allocates, each on a fresh fixture model.
    std::vector<AllocationCase> allocationCases() const {
        return {
            {"vakReadOBJ",
             [this](Model*) { return failed(vakReadOBJ(obj.c_str()), releaseModel); }},
            {"vakReadOBJ, two libraries",
             [this](Model*) { return failed(vakReadOBJ(two.c_str()), releaseModel); }},
            {"vakReadOBJFromMemory",
             [this](Model*) {
                 return failed(vakReadOBJFromMemory(kObj, strlen(kObj), obj.c_str()), releaseModel);
             }},
            {"vakReadMTL", inPlace([](Model* m) { vakReadMTL(m, "m.mtl"); })},
            {"vakAddGroup", [](Model* m) { return vakAddGroup(m, "new") == nullptr; }},
            {"vakPathDir", [](Model*) { return failed(vakPathDir("a/b.obj")); }},
            {"vakComputeFacetNormals", inPlace(vakComputeFacetNormals), dropFacetNormals},
            {"vakVertexNormals", inPlace([](Model* m) { vakVertexNormals(m, 90); })},
            {"vakPlanarTexCoords", inPlace(vakPlanarTexCoords)},
            {"vakSphereMapTexCoords", inPlace(vakSphereMapTexCoords)},
            {"vakMergeVertices", inPlace([](Model* m) { vakMergeVertices(m, 0.5f); })},
            {"vakUniqueVectors",
             [](Model* m) {
                 uint32_t count = m->numvertices;
                 return failed(vakUniqueVectors(m->vertices, &count, 0.5f)) &&
                        count == m->numvertices;
             }},
            // The path is made before the operation runs, so that only the operation allocates.
            {"vakWriteOBJ", inPlace([written = path("w.obj")](Model* m) {
                 vakWriteOBJ(m, written.c_str(), MODE_SMOOTH | MODE_TEXTURE | MODE_MATERIAL);
             })},
            {"vakWriteMTL", inPlace([written = path("w.obj")](Model* m) {
                 vakWriteMTL(m, written.c_str(), "w.mtl");
             })},
        };
    }
    // The names in the directory.
    std::set<std::string> entries() const {
        std::set<std::string> names;
        DIR* listing = opendir(dir.c_str());
        while (dirent* entry = readdir(listing))
            names.insert(entry->d_name);
        closedir(listing);
        return names;
    }
    std::string obj, two;
};

// Leaves only one standard stream visible to a death test, which sees stderr: stream 1 moves
// stdout there and silences stderr, stream 2 silences stdout.
void onlyStream(int stream) {
    int null = open("/dev/null", O_WRONLY);
    if (stream == 1) {
        dup2(2, 1);
        dup2(null, 2);
    } else {
        dup2(null, 1);
    }
    close(null);
    setvbuf(stdout, nullptr, _IONBF, 0);
}

// One failure: the operation (true when its result shows the failure: NULL, or the model left
// as it was), the message and the stream it goes to without a handler.
struct Case {
    std::string name;
    std::function<bool()> run;
    std::string message;
    int stream;
};

TEST_F(Failure, EveryFailureEndsTheProcessOrReturnsUnderAHandler) {
    std::string missing = path("none/m.obj");
    std::string unknown = write("vx.obj", "v 0 0 0\nvx 1 2\n");
    Model* model = fixture();
    // A model that claims more triangles than vertex normals can number; nothing reads them.
    Model huge = *model;
    huge.numtriangles = UINT32_MAX / 3 + 1;
    std::string dropped = path("gone/m.mtl");
    const std::vector<Case> cases = {
        {"read a missing file", [&] { return vakReadOBJ(missing.c_str()) == nullptr; },
         "vakReadOBJ() failed: can't open data file \"" + missing + "\".\n", 2},
        {"read an unknown v token", [&] { return vakReadOBJ(unknown.c_str()) == nullptr; },
         "vakFirstPass(): Unknown token \"vx\".\n", 1},
        {"write into a missing directory",
         [&] {
             vakWriteOBJ(model, missing.c_str(), MODE_NONE);
             return access(missing.c_str(), F_OK) != 0;
         },
         "vakWriteOBJ() failed: can't open file \"" + missing + "\" to write.\n", 2},
        {"write a library into a missing directory",
         [&] {
             vakWriteMTL(model, path("gone/m.obj").c_str(), "m.mtl");
             return access(dropped.c_str(), F_OK) != 0;
         },
         "vakWriteMTL() failed: can't open file \"" + dropped + "\".\n", 2},
        {"vertex normals past 32-bit indices",
         [&] {
             vakVertexNormals(&huge, 90);
             return huge.normals == model->normals && huge.numnormals == model->numnormals;
         },
         "vakVertexNormals() failed: too many triangles (1431655766).\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT((onlyStream(c.stream), c.run()), testing::ExitedWithCode(1),
                    testing::Eq(c.message));
        Messages messages;
        vaktest::Capture out(1), err(2);
        EXPECT_TRUE(c.run());
        EXPECT_EQ(out.take() + err.take(), "");
        EXPECT_THAT(messages.received,
                    testing::ElementsAre(Messages::Message{VAK_FAILURE, c.message}));
        ASSERT_NE(vakLastError(), nullptr);
        EXPECT_EQ(vakLastError(), c.message);
    }
    vakFreeModel(model);
}

TEST_F(Failure, WritingStopsAtALibraryThatCannotBeCreated) {
    Model* model = fixture();
    std::string written = write("w.obj", "earlier\n");
    // A directory where the library goes: it cannot be replaced.
    ASSERT_EQ(vaktest::makeDirectory(path("w.mtl").c_str()), 0);
    Messages messages;
    vakWriteOBJ(model, written.c_str(), MODE_MATERIAL);
    std::string message =
        "vakWriteMTL() failed: can't write file \"" + path("w.mtl") + "\": Is a directory.\n";
    EXPECT_THAT(messages.received, testing::ElementsAre(Messages::Message{VAK_FAILURE, message}));
    EXPECT_EQ(vakLastError(), message);
    // The earlier OBJ file stays as it was.
    EXPECT_EQ(vaktest::readFile(written), "earlier\n");
    vakFreeModel(model);
}

TEST_F(Failure, LastErrorClearsAtTheNextOperationThatCanFail) {
    Messages messages;
    EXPECT_EQ(vakReadOBJ(path("none.obj").c_str()), nullptr);
    EXPECT_NE(vakLastError(), nullptr);
    // Operations that cannot fail leave it.
    float u[3] = {1, 0, 0};
    vakNormalize(u);
    EXPECT_NE(vakLastError(), nullptr);
    Model* model = vakReadOBJ(obj.c_str());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(vakLastError(), nullptr);
    vakFreeModel(model);
}

TEST_F(Failure, MissingLibraryIsAWarningUnderAHandler) {
    Model* other = fixture();
    unlink(path("m.mtl").c_str());
    std::string message =
        "vakReadMTL() failed: can't open material file \"" + path("m.mtl") + "\".\n";
    EXPECT_EXIT((onlyStream(2), vakReadOBJ(obj.c_str())), testing::ExitedWithCode(1),
                testing::Eq(message));
    Messages messages;
    vaktest::Capture out(1), err(2);
    Model* model = vakReadOBJ(obj.c_str());
    EXPECT_EQ(out.take() + err.take(), "");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(vakLastError(), nullptr);
    EXPECT_EQ(model->materials, nullptr);
    EXPECT_EQ(model->nummaterials, 0u);
    EXPECT_STREQ(model->mtllib, "m.mtl");
    for (const Group* group = model->groups; group; group = group->next)
        EXPECT_EQ(group->material, 0u);
    EXPECT_EQ(model->numtriangles, 2u);
    EXPECT_THAT(
        messages.received,
        testing::ElementsAre(
            Messages::Message{VAK_WARNING, message},
            Messages::Message{VAK_WARNING, "vakFindMaterial():  can't find material \"red\".\n"}));
    // Read on its own, the library leaves the model's materials as they were.
    ASSERT_EQ(other->nummaterials, 2u);
    std::string before = vaktest::modelBytes(other);
    vakReadMTL(other, "m.mtl");
    EXPECT_EQ(vaktest::modelBytes(other), before);
    vakFreeModel(other);
    vakFreeModel(model);
}

TEST_F(Failure, HandlerTakesTheWarningsInsteadOfTheStreams) {
    Model* model = fixture(); // vertex 4 is used by no triangle
    Messages messages;
    vaktest::Capture out(1), err(2);
    vakVertexNormals(model, 90);
    vakFindMaterial(model, "none");
    Model bare = *model;
    bare.normals = nullptr;
    vakWriteOBJ(&bare, path("w.obj").c_str(), MODE_SMOOTH);
    EXPECT_EQ(out.take() + err.take(), "");
    EXPECT_THAT(
        messages.received,
        testing::ElementsAre(
            Messages::Message{VAK_WARNING, "vakVertexNormals(): vertex w/o a triangle\n"},
            Messages::Message{VAK_WARNING, "vakFindMaterial():  can't find material \"none\".\n"},
            Messages::Message{VAK_WARNING, "vakWriteOBJ() warning: smooth normal output requested "
                                           "with no normals defined.\n"}));
    EXPECT_EQ(vakLastError(), nullptr);
    vakFreeModel(model);
}

// One way to make the n-th allocation of an operation fail: the library's own (vakAlloc), or the
// standard containers' (names, lists, statements kept as text), whose std::bad_alloc must be
// reported as vakAlloc reports its own failure.
struct Injection {
    const char* name;
    void (*arm)(uint64_t n);
    bool (*reached)(); // whether the n-th allocation came, taking the injection off
    testing::Matcher<std::string> message;
    bool everyOperation; // every operation allocates this way
};

const Injection kInjections[] = {
    {"vakAlloc", vakFailAllocation,
     [] {
         vakFailAllocation(0);
         return vakLastError() != nullptr;
     },
     // Not a regular expression: GoogleTest's on Windows has no character classes.
     testing::AllOf(testing::StartsWith("vakAlloc() failed: out of memory for "),
                    testing::EndsWith(" bytes.\n")),
     true},
    {"operator new", [](uint64_t n) { newsLeft = n; },
     [] {
         bool reached = newsLeft == 0;
         newsLeft = 0;
         return reached;
     },
     testing::Eq("vakAlloc() failed: out of memory.\n"), false},
};

// Every allocation of every operation, also inside a nested operation (the libraries a read
// reads), fails in turn: the message, the failure value, the model as it was, no file left
// behind and nothing printed.
TEST_F(Failure, EveryAllocationOfEveryOperationCanFail) {
    const std::vector<AllocationCase> cases = allocationCases();
    for (const Injection& injection : kInjections)
        for (const AllocationCase& c : cases) {
            SCOPED_TRACE(std::string(injection.name) + " in " + c.name);
            uint64_t n = 1;
            for (;; n++) {
                SCOPED_TRACE(n);
                Model* model = fixture();
                if (c.prepare)
                    c.prepare(model);
                std::string before = vaktest::modelBytes(model);
                std::set<std::string> files = entries();
                Messages messages;
                vaktest::Capture out(1), err(2);
                injection.arm(n);
                bool shown = false;
                try {
                    shown = c.run(model);
                } catch (const std::bad_alloc&) {
                    ADD_FAILURE() << "std::bad_alloc came out of the library";
                }
                bool reached = injection.reached();
                EXPECT_EQ(out.take() + err.take(), "");
                if (!reached) {
                    // Fewer than n allocations: the operation completed.
                    EXPECT_EQ(vakLastError(), nullptr);
                    vakFreeModel(model);
                    break;
                }
                ASSERT_NE(vakLastError(), nullptr);
                EXPECT_THAT(vakLastError(), injection.message);
                EXPECT_TRUE(shown);
                ASSERT_EQ(messages.received.size(), 1u);
                EXPECT_EQ(messages.received[0].kind, VAK_FAILURE);
                EXPECT_EQ(messages.received[0].text, vakLastError());
                // An operation that changes the model in place leaves it as it was.
                if (strncmp(c.name, "vakWrite", 8) != 0) {
                    EXPECT_TRUE(vaktest::modelBytes(model) == before);
                }
                EXPECT_EQ(entries(), files);
                vakFreeModel(model);
            }
            if (injection.everyOperation) {
                EXPECT_GT(n, 1u);
            }
        }
}

// A handler that removes itself while it takes a failure still gets the failure back as the
// operation's result, and later messages go to the streams; one that removes itself on a
// warning lets the operation go on, its later warnings printed.
TEST_F(Failure, HandlerThatRemovesItselfStillGetsItsFailureBack) {
    auto removeItself = [](VakMessageKind kind, const char* text, void* context) {
        vakSetMessageHandler(nullptr, nullptr);
        ((std::vector<Messages::Message>*)context)->push_back({kind, text});
    };
    std::string missing = path("none.obj");
    const std::string kMissing = "vakReadOBJ() failed: can't open data file \"" + missing + "\".\n";
    struct Arming {
        const char* name;
        std::function<void()> arm;
        std::string message;
    };
    const Arming injections[] = {
        {"missing file", [] {}, kMissing},
        {"vakAlloc", [] { vakFailAllocation(3); }, ""},
        {"operator new", [] { newsLeft = 2; }, "vakAlloc() failed: out of memory.\n"},
    };
    for (const Arming& injection : injections) {
        SCOPED_TRACE(injection.name);
        std::vector<Messages::Message> received;
        vaktest::Capture out(1), err(2);
        vakSetMessageHandler(removeItself, &received);
        injection.arm();
        Model* model = vakReadOBJ(injection.message == kMissing ? missing.c_str() : obj.c_str());
        vakFailAllocation(0);
        newsLeft = 0;
        EXPECT_EQ(out.take() + err.take(), "");
        EXPECT_EQ(model, nullptr);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].kind, VAK_FAILURE);
        if (!injection.message.empty()) {
            EXPECT_EQ(received[0].text, injection.message);
        }
        ASSERT_NE(vakLastError(), nullptr);
        EXPECT_EQ(vakLastError(), received[0].text);
        // The handler is gone: the next failure ends the process.
        EXPECT_EXIT((onlyStream(2), vakReadOBJ(missing.c_str())), testing::ExitedWithCode(1),
                    testing::Eq(kMissing));
    }
    unlink(path("m.mtl").c_str());
    std::vector<Messages::Message> received;
    vaktest::Capture out(1), err(2);
    vakSetMessageHandler(removeItself, &received);
    Model* model = vakReadOBJ(obj.c_str());
    EXPECT_EQ(err.take(), "");
    EXPECT_EQ(out.take(), "vakFindMaterial():  can't find material \"red\".\n");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(vakLastError(), nullptr);
    EXPECT_EQ(model->numtriangles, 2u);
    EXPECT_THAT(received, testing::ElementsAre(Messages::Message{
                              VAK_WARNING, "vakReadMTL() failed: can't open material file \"" +
                                               path("m.mtl") + "\".\n"}));
    vakFreeModel(model);
}

// A handler that looks at the model while it takes a warning finds it whole, as it was before
// the call: a report comes before the model changes, whether the operation would make new arrays
// or write over the old ones.
TEST_F(Failure, HandlerSeesTheModelAsItWasDuringAWarning) {
    struct Watch {
        const Model* model;
        std::vector<std::string> seen;
    };
    auto look = [](VakMessageKind, const char*, void* context) {
        Watch* watch = (Watch*)context;
        watch->seen.push_back(vaktest::modelBytes(watch->model));
    };
    Model* model = fixture(); // vertex 4 is used by no triangle
    for (float angle : {90.0f, 0.0f, 90.0f}) {
        SCOPED_TRACE(angle);
        // Normals that computing them again changes, had they been written over before the report.
        for (uint32_t i = 3; i < 3 * (model->numnormals + 1); i++)
            model->normals[i] = 9.0f;
        std::string before = vaktest::modelBytes(model);
        Watch watch = {model, {}};
        vakSetMessageHandler(look, &watch);
        vakVertexNormals(model, angle);
        vakSetMessageHandler(nullptr, nullptr);
        ASSERT_EQ(watch.seen.size(), 1u);
        EXPECT_TRUE(watch.seen[0] == before);
        EXPECT_TRUE(vaktest::isConsistent(model));
    }
    vakFreeModel(model);
}

TEST_F(Failure, AllocationFailureWithoutAHandlerEndsTheProcess) {
    for (const AllocationCase& c : allocationCases()) {
        SCOPED_TRACE(c.name);
        Model* model = fixture();
        if (c.prepare)
            c.prepare(model);
        EXPECT_EXIT((onlyStream(2), vakFailAllocation(1), c.run(model)), testing::ExitedWithCode(1),
                    testing::AllOf(testing::StartsWith("vakAlloc() failed: out of memory for "),
                                   testing::EndsWith(" bytes.\n")));
        vakFreeModel(model);
    }
}

TEST_F(Failure, PreconditionsAbortUnderAHandlerToo) {
    Messages messages;
    EXPECT_DEATH(vakReadOBJFromMemory(nullptr, 1, "m.obj"), "Assertion `data");
    EXPECT_DEATH(vakReadOBJFromMemory("", 0, nullptr), "Assertion `path' failed");
    EXPECT_DEATH(vakScaleUniform(nullptr, 2), "Assertion `model' failed");
    EXPECT_DEATH(vakFindMaterial(nullptr, "red"), "Assertion `model' failed");
    EXPECT_DEATH(vakReadMTL(nullptr, "m.mtl"), "Assertion `model' failed");
    EXPECT_DEATH(vakMergeVertices(nullptr, 0), "Assertion `model' failed");
}

// Each thread reads with its own handler and gets its own messages only.
TEST_F(Failure, ThreadsEachHaveTheirOwnHandler) {
    std::string missing = path("none.obj");
    std::string warned = write("warned.obj", "v 0 0 0\nf 1 2 3\n");
    const std::string kMissing = "vakReadOBJ() failed: can't open data file \"" + missing + "\".\n";
    const std::string kWarned =
        "vakReadOBJ() warning: 2 face indices name no element and were set to 0.\n";
    auto reader = [&](const std::string& file, const std::string& expected, bool fails,
                      std::vector<std::string>* problems) {
        Messages messages;
        for (int i = 0; i < 200; i++) {
            Model* model = vakReadOBJ(file.c_str());
            if ((model == nullptr) != fails)
                problems->push_back("unexpected result");
            if (fails != (vakLastError() != nullptr))
                problems->push_back("unexpected last error");
            if (model)
                vakFreeModel(model);
        }
        for (const Messages::Message& message : messages.received)
            if (message.text != expected)
                problems->push_back(message.text);
        if (messages.received.size() != 200)
            problems->push_back("missed messages");
    };
    std::vector<std::string> first, second;
    std::thread a(reader, missing, kMissing, true, &first);
    std::thread b(reader, warned, kWarned, false, &second);
    a.join();
    b.join();
    EXPECT_THAT(first, testing::IsEmpty());
    EXPECT_THAT(second, testing::IsEmpty());
}

// Material libraries come through the opener, named as the reader would open them.
TEST_F(Failure, OpenerServesEveryFileTheReadersOpen) {
    std::string objText = kObj;
    vaktest::MemoryFiles files({{"pack/car.obj", objText}, {"pack/m.mtl", kMtl}});
    Model* model = vakReadOBJ("pack/car.obj");
    ASSERT_NE(model, nullptr);
    EXPECT_THAT(files.asked, testing::ElementsAre("pack/car.obj", "pack/m.mtl"));
    EXPECT_EQ(files.closed, 2);
    ASSERT_EQ(model->nummaterials, 2u);
    EXPECT_STREQ(model->materials[1].name, "red");
    Model* fromMemory = vakReadOBJFromMemory(objText.data(), objText.size(), "pack/car.obj");
    ASSERT_NE(fromMemory, nullptr);
    EXPECT_TRUE(vaktest::modelBytes(model) == vaktest::modelBytes(fromMemory));
    vakFreeModel(fromMemory);
    vakFreeModel(model);
    // What the opener cannot open is reported under the path asked for.
    Messages messages;
    EXPECT_EQ(vakReadOBJ("pack/none.obj"), nullptr);
    EXPECT_STREQ(vakLastError(), "vakReadOBJ() failed: can't open data file \"pack/none.obj\".\n");
}

} // namespace

namespace {

// The allocation helpers' own failures, at their edges: an array whose bytes just fit the address
// space is only too large for memory, one element more does not fit at all, and blocks of no
// byte or one fail as any other does.
TEST(Allocation, FailsWithTheSizeItCouldNotHave) {
    struct Case {
        std::function<void*()> allocate;
        bool inject; // the allocation itself fails
        std::string message;
    };
    const uint64_t kFitting = SIZE_MAX / 8;
    const std::string kMemory = "vakAlloc() failed: out of memory for ";
    const Case cases[] = {
        {[&] { return vakAlloc(kFitting, 8); }, true,
         kMemory + std::to_string(kFitting * 8) + " bytes.\n"},
        {[&] { return vakAlloc(kFitting + 1, 8); }, false,
         "vakAlloc() failed: " + std::to_string(kFitting + 1) +
             " elements of 8 bytes do not fit in memory.\n"},
        {[&] { return vakResize(nullptr, kFitting + 1, 8); }, false,
         "vakAlloc() failed: " + std::to_string(kFitting + 1) +
             " elements of 8 bytes do not fit in memory.\n"},
        {[] { return vakAlloc(0, 1); }, true, kMemory + "0 bytes.\n"},
        {[] { return vakAllocUncleared(1, 1); }, true, kMemory + "1 bytes.\n"},
        {[] { return vakStrdup(""); }, true, kMemory + "1 bytes.\n"},
        {[] { return vakResize(nullptr, 1, 1); }, true, kMemory + "1 bytes.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Messages messages;
        void* memory = nullptr;
        vakFailAllocation(c.inject ? 1 : 0);
        EXPECT_FALSE(vakRunOperation([&] { memory = c.allocate(); }));
        vakFailAllocation(0);
        EXPECT_EQ(memory, nullptr);
        EXPECT_THAT(messages.received,
                    testing::ElementsAre(Messages::Message{VAK_FAILURE, c.message}));
    }
}

} // namespace
