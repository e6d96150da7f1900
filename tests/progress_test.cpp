// Progress: the readers and writers report the bytes done of a total to the calling thread's
// handler, spaced by the smaller of 1% of the total and 16 MB, ending with done equal to total;
// a handler that returns false cancels the operation as a failure that leaves every file as it was.
#include "scan.h"
#include "support.h"

#include <gmock/gmock.h>

#include <dirent.h>

#include <algorithm>
#include <functional>
#include <set>
#include <thread>

namespace {

struct Report {
    uint64_t done, total;
};

// Takes the reports of the calling thread while it lives; cancels at the first for which cancel
// holds, or at report number cancelAt (counted from 1; 0 never).
class Reports {
  public:
    explicit Reports(size_t cancelAt = 0) : cancelAt(cancelAt) {
        vakSetProgressHandler(&Reports::take, this);
    }
    explicit Reports(std::function<bool(const Report&)> cancel) : Reports() {
        this->cancel = std::move(cancel);
    }
    ~Reports() {
        vakSetProgressHandler(nullptr, nullptr);
    }
    Reports(const Reports&) = delete;
    Reports& operator=(const Reports&) = delete;

    // Every report counts on from the one before, within its total, and the last has done equal
    // to total; a report comes no sooner than step bytes after the one before it.
    void expectOrderly(uint64_t last, uint64_t step) const {
        ASSERT_FALSE(received.empty());
        for (size_t i = 0; i < received.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_LE(received[i].done, received[i].total);
            if (i == 0)
                continue;
            EXPECT_GE(received[i].done, received[i - 1].done);
            if (i + 1 < received.size()) {
                EXPECT_GE(received[i].done, received[i - 1].done + step);
            }
        }
        EXPECT_EQ(received.back().done, last);
        EXPECT_EQ(received.back().total, last);
    }

    size_t cancelAt;
    std::function<bool(const Report&)> cancel;
    std::vector<Report> received;

  private:
    static bool take(uint64_t done, uint64_t total, void* context) {
        Reports* reports = (Reports*)context;
        reports->received.push_back({done, total});
        return reports->received.size() != reports->cancelAt &&
               !(reports->cancel && reports->cancel(reports->received.back()));
    }
};

// About 2.6 MB of OBJ text: a grid of vertices and its triangles, with a material library.
std::string bigModel() {
    std::string text = "mtllib big.mtl\nusemtl red\n";
    const int side = 200;
    char line[96];
    for (int i = 0; i < side * side; i++) {
        snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", i % side * 0.01, i / side * 0.01,
                 (i % 7) * 0.001);
        text += line;
    }
    for (int y = 0; y + 1 < side; y++)
        for (int x = 0; x + 1 < side; x++) {
            int a = y * side + x + 1;
            snprintf(line, sizeof line, "f %d %d %d\nf %d %d %d\n", a, a + 1, a + side, a + 1,
                     a + side + 1, a + side);
            text += line;
        }
    return text;
}
const char kLibrary[] = "newmtl red\nKd 1 0 0\n";

// The names in dir.
std::set<std::string> entries(const std::string& dir) {
    std::set<std::string> names;
    DIR* listing = opendir(dir.c_str());
    while (dirent* entry = listing ? readdir(listing) : nullptr)
        if (strcmp(entry->d_name, ".") && strcmp(entry->d_name, ".."))
            names.insert(entry->d_name);
    if (listing)
        closedir(listing);
    return names;
}

class Progress : public vaktest::TempDir {
  protected:
    void SetUp() override {
        vaktest::TempDir::SetUp();
        text = bigModel();
        obj = write("big.obj", text);
        write("big.mtl", kLibrary);
    }
    std::string text, obj;
};

// Reads in pieces of 4 KB, so that reports could come far more often than every 1%.
TEST_F(Progress, ReadsReportEveryOnePercentAndEndWithTheWholeFile) {
    vakSetScannerReadSize(4096);
    for (bool memory : {false, true}) {
        SCOPED_TRACE(memory ? "memory" : "file");
        Reports reports;
        Model* model = memory ? vakReadOBJFromMemory(text.data(), text.size(), obj.c_str())
                              : vakReadOBJ(obj.c_str());
        ASSERT_NE(model, nullptr);
        vakFreeModel(model);
        // The material library, read on the way, counts for nothing: the total is the OBJ's.
        reports.expectOrderly(text.size(), text.size() / 100);
        for (const Report& report : reports.received)
            EXPECT_EQ(report.total, text.size());
        EXPECT_GE(reports.received.size(), 50u);
        EXPECT_LE(reports.received.size(), 102u);
    }
    vakSetScannerReadSize(0);
}

TEST_F(Progress, NoHandlerNoReportsAndEachThreadItsOwn) {
    Reports reports;
    std::thread([&] {
        Model* model = vakReadOBJ(obj.c_str());
        vakWriteOBJ(model, path("other.obj").c_str(), MODE_MATERIAL);
        vakFreeModel(model);
    }).join();
    EXPECT_TRUE(reports.received.empty());
}

TEST_F(Progress, WritesReportTheBytesWrittenOfBothFiles) {
    Model* model = vakReadOBJ(obj.c_str());
    ASSERT_NE(model, nullptr);
    {
        Reports reports;
        vakWriteOBJ(model, path("out.obj").c_str(), MODE_MATERIAL);
        uint64_t written =
            vaktest::readFile(path("out.obj")).size() + vaktest::readFile(path("out.mtl")).size();
        reports.expectOrderly(written, 0);
        EXPECT_GE(reports.received.size(), 3u);
    }
    {
        Reports reports;
        vakWriteMTL(model, path("out.obj").c_str(), "lib.mtl");
        reports.expectOrderly(vaktest::readFile(path("lib.mtl")).size(), 0);
    }
    {
        Reports reports;
        vakReadMTL(model, "big.mtl");
        // Read twice: counted, then read.
        reports.expectOrderly(2 * strlen(kLibrary), 0);
    }
    vakFreeModel(model);
}

// Each operation, cancelled at its first report: it fails with its own message, under a handler
// returning and otherwise ending the process, and leaves the files as they were, with nothing
// beside them.
struct CancelCase {
    const char* message;
    void (*run)(const std::string& dir, Model* model);
};
const CancelCase kCancelCases[] = {
    {"vakReadOBJ() failed: cancelled.\n",
     [](const std::string& dir, Model*) {
         EXPECT_EQ(vakReadOBJ((dir + "/big.obj").c_str()), nullptr);
     }},
    {"vakReadOBJFromMemory() failed: cancelled.\n",
     [](const std::string& dir, Model*) {
         std::string text = vaktest::readFile(dir + "/big.obj");
         EXPECT_EQ(vakReadOBJFromMemory(text.data(), text.size(), "big.obj"), nullptr);
     }},
    {"vakWriteOBJ() failed: cancelled.\n",
     [](const std::string& dir, Model* model) {
         vakWriteOBJ(model, (dir + "/big.obj").c_str(), MODE_MATERIAL);
     }},
    {"vakWriteMTL() failed: cancelled.\n",
     [](const std::string& dir, Model* model) {
         vakWriteMTL(model, (dir + "/big.obj").c_str(), "big.mtl");
     }},
    {"vakReadMTL() failed: cancelled.\n",
     [](const std::string&, Model* model) { vakReadMTL(model, "big.mtl"); }},
};

TEST_F(Progress, ACancelFailsAndLeavesEveryFileAsItWas) {
    Model* model = vakReadOBJ(obj.c_str());
    ASSERT_NE(model, nullptr);
    const std::set<std::string> before = entries(dir);
    for (const CancelCase& c : kCancelCases) {
        SCOPED_TRACE(c.message);
        {
            vaktest::Messages messages;
            Reports reports(1);
            c.run(dir, model);
            EXPECT_THAT(messages.received,
                        testing::ElementsAre(vaktest::Messages::Message{VAK_FAILURE, c.message}));
            ASSERT_NE(vakLastError(), nullptr);
            EXPECT_STREQ(vakLastError(), c.message);
        }
        EXPECT_EXIT((Reports(1), c.run(dir, model)), testing::ExitedWithCode(1),
                    testing::Eq(c.message));
        EXPECT_EQ(entries(dir), before);
        EXPECT_EQ(vaktest::readFile(obj), text);
        EXPECT_EQ(vaktest::readFile(path("big.mtl")), kLibrary);
        // The materials read before the cancelled read are the model's still.
        ASSERT_EQ(model->nummaterials, 2u);
        EXPECT_STREQ(model->materials[1].name, "red");
    }
    vakFreeModel(model);
}

// A cancel late in a write, once the OBJ text is written whole and while the library beside it
// is written, leaves both files as they were.
TEST_F(Progress, ACancelWhileTheLibraryIsWrittenLeavesBothFiles) {
    std::string library;
    for (int i = 0; i < 4000; i++)
        library += "newmtl m" + std::to_string(i) + "\nKd 1 0 0\n";
    write("big.mtl", library);
    Model* model = vakReadOBJ(obj.c_str());
    ASSERT_NE(model, nullptr);
    vakWriteOBJ(model, obj.c_str(), MODE_MATERIAL);
    const std::string written = vaktest::readFile(obj),
                      writtenLibrary = vaktest::readFile(path("big.mtl"));
    const std::set<std::string> before = entries(dir);
    // What the cancelled write would write differs from what is there.
    vakScaleUniform(model, 2);
    free(model->materials[1].name);
    model->materials[1].name = vakStrdup("renamed");
    {
        vaktest::Messages messages;
        Reports reports([&](const Report& report) { return report.done > written.size(); });
        vakWriteOBJ(model, obj.c_str(), MODE_MATERIAL);
        EXPECT_STREQ(vakLastError(), "vakWriteOBJ() failed: cancelled.\n");
        ASSERT_FALSE(reports.received.empty());
        EXPECT_LT(reports.received.back().done, written.size() + writtenLibrary.size());
    }
    EXPECT_EQ(entries(dir), before);
    EXPECT_EQ(vaktest::readFile(obj), written);
    EXPECT_EQ(vaktest::readFile(path("big.mtl")), writtenLibrary);
    vakFreeModel(model);
}

} // namespace
