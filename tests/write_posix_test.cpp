// Writing where only a POSIX system can put the writer: devices that fill up, file size limits,
// FIFOs and symbolic links at the target, and permission bits that a replaced file keeps.
#include "support.h"
#include "vak.h"
#include "write_fixtures.h"

#include <gmock/gmock.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <thread>

namespace {

using namespace writetest;

// A write that fails ends the process with the file and the reason, and leaves every file as it
// was before the call: no half-written output, no temporary file, and under MODE_MATERIAL no
// replaced OBJ file when its library fails.
TEST_F(WriteOBJDeath, FailedWritesEndTheProcessAndLeaveEarlierFilesAsTheyWere) {
    ASSERT_EQ(vaktest::makeDirectory(path("out").c_str()) |
                  vaktest::makeDirectory(path("out/taken.obj").c_str()) |
                  vaktest::makeDirectory(path("out/car.mtl").c_str()),
              0);
    const std::string earlier = "# the user's earlier car.obj\n";
    write("out/car.obj", earlier);
    struct Case {
        std::string obj;
        uint32_t mode;
        std::string message;
    };
    const Case cases[] = {
        {"/dev/full", MODE_NONE,
         "vakWriteOBJ() failed: can't write file \"/dev/full\": No space left on device.\n"},
        {"/dev/full", MODE_MATERIAL,
         "vakWriteOBJ() failed: can't write file \"/dev/full\": No space left on device.\n"},
        {path("out/taken.obj"), MODE_NONE,
         "vakWriteOBJ() failed: can't write file \"" + path("out/taken.obj") +
             "\": Is a directory.\n"},
        {path("out/car.obj"), MODE_MATERIAL,
         "vakWriteMTL() failed: can't write file \"" + path("out/car.mtl") +
             "\": Is a directory.\n"},
    };
    std::set<std::string> before = entries(path("out")), devices = entries("/dev");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.obj);
        EXPECT_EXIT(vakWriteOBJ(model, c.obj.c_str(), c.mode), testing::ExitedWithCode(1),
                    testing::Eq(c.message));
        EXPECT_EQ(entries(path("out")), before);
        EXPECT_EQ(vaktest::readFile(path("out/car.obj")), earlier);
    }
    EXPECT_EQ(entries("/dev"), devices);
    // A disk that fills up under a temporary file: a file size limit fails the writes past it.
    // The OBJ file fits the limit; a material with a long name makes the library exceed it.
    free(model->materials[1].name);
    model->materials[1].name = vakStrdup(std::string(3000, 'r').c_str());
    model->groups->next->material = 0;
    auto writeLimited = [&](const std::string& obj, uint32_t mode, rlim_t limit) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit size = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &size);
        vakWriteOBJ(model, obj.c_str(), mode);
    };
    EXPECT_EXIT(writeLimited(path("out/car.obj"), MODE_NONE, 100), testing::ExitedWithCode(1),
                testing::Eq("vakWriteOBJ() failed: can't write file \"" + path("out/car.obj") +
                            "\": File too large.\n"));
    EXPECT_EXIT(writeLimited(path("out/lib.obj"), MODE_MATERIAL, 2000), testing::ExitedWithCode(1),
                testing::Eq("vakWriteMTL() failed: can't write file \"" + path("out/lib.mtl") +
                            "\": File too large.\n"));
    EXPECT_EQ(entries(path("out")), before);
    EXPECT_EQ(vaktest::readFile(path("out/car.obj")), earlier);
    std::string unplaced = path("missing/m.mtl");
    EXPECT_EXIT(vakWriteMTL(model, path("missing/m.obj").c_str(), "m.mtl"),
                testing::ExitedWithCode(1),
                testing::Eq("vakWriteMTL() failed: can't open file \"" + unplaced + "\".\n"));
    EXPECT_EXIT(vakWriteMTL(model, "/dev/m.obj", "full"), testing::ExitedWithCode(1),
                testing::Eq("vakWriteMTL() failed: can't write file \"/dev/full\": No space left "
                            "on device.\n"));
}

// The library's name is the library's own, never the caller's: a FIFO, a device, or a link (to
// one of those, or to a file elsewhere) found there is replaced by the new library, never opened.
TEST_F(WriteOBJ, ALibraryNamedAfterItsObjReplacesWhateverIsInItsPlace) {
    write("elsewhere.txt", "a file the link leads to\n");
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
    struct Case {
        const char* what;
        std::function<int(const std::string&)> make;
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& at) { return mkfifo(at.c_str(), 0644); }},
        {"a link to a FIFO",
         [&](const std::string& at) { return symlink(path("fifo").c_str(), at.c_str()); }},
        {"a link to a device",
         [](const std::string& at) { return symlink("/dev/full", at.c_str()); }},
        {"a link to a file",
         [&](const std::string& at) { return symlink(path("elsewhere.txt").c_str(), at.c_str()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(path("small.mtl").c_str());
        ASSERT_EQ(c.make(path("small.mtl")), 0);
        EXPECT_EQ(save("small.obj", MODE_MATERIAL), "");
        struct stat status;
        ASSERT_EQ(lstat(path("small.mtl").c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(vaktest::readFile(path("small.mtl")), kSmallMtl);
        EXPECT_EQ(vaktest::readFile(path("elsewhere.txt")), "a file the link leads to\n");
    }
}

// An OBJ file written to a device or pipe has no place beside it for a library named after it
// (/dev/stdout would get /dev/stdout.mtl): the materials are narrowed away, with a warning.
TEST_F(WriteOBJ, AnObjWrittenToADeviceGetsNoLibraryBesideIt) {
    ASSERT_EQ(mkfifo(path("pipe.obj").c_str(), 0644), 0);
    std::string obj;
    std::thread reader([&] { obj = vaktest::readFile(path("pipe.obj")); });
    EXPECT_EQ(save("pipe.obj", MODE_MATERIAL),
              "vakWriteOBJ() warning: material output requested to \"" + path("pipe.obj") +
                  "\", which is no regular file: no library is written beside it.\n");
    reader.join();
    EXPECT_FALSE(exists(path("pipe.mtl")));
    EXPECT_THAT(obj, testing::Not(testing::HasSubstr("mtllib")));
    EXPECT_THAT(obj, testing::Not(testing::HasSubstr("usemtl")));
    EXPECT_THAT(obj, testing::HasSubstr("\nf 1 2 3\n"));
}

// Replacing a file keeps its permissions, as writing over it in place would.
TEST_F(WriteOBJ, ReplacedFileKeepsItsPermissions) {
    write("m.obj", "old\n");
    ASSERT_EQ(chmod(path("m.obj").c_str(), 0640), 0);
    save("m.obj", MODE_NONE);
    struct stat status;
    ASSERT_EQ(stat(path("m.obj").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    // New files, the OBJ and its library, get what the umask leaves, as fopen gives them.
    for (mode_t mask : {022, 077, 002}) {
        SCOPED_TRACE(mask);
        mode_t saved = umask(mask);
        std::string name = "new" + std::to_string(mask);
        save(name + ".obj", MODE_MATERIAL);
        umask(saved);
        for (const char* extension : {".obj", ".mtl"}) {
            ASSERT_EQ(stat(path(name + extension).c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0666u & ~mask) << extension;
        }
    }
}

} // namespace
