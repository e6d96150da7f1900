// Reading OBJ files from what only a POSIX system has: FIFOs, devices and pipes, which the
// readers refuse.
#include "support.h"
#include "vak.h"

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

using ReadOBJDeath = vaktest::TempDir;

// The readers rewind their stream, so they take regular files only: anything else is refused the
// way a missing file is, never read as an empty model, and a FIFO or a device never hangs them.
TEST_F(ReadOBJDeath, OnlyRegularFilesAreRead) {
    std::string fifo = path("fifo.obj");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(vaktest::makeDirectory(path("models.obj").c_str()), 0);
    for (const std::string& name : {fifo, path("models.obj"), std::string("/dev/null")}) {
        SCOPED_TRACE(name);
        EXPECT_EXIT(vakReadOBJ(name.c_str()), testing::ExitedWithCode(1),
                    testing::Eq("vakReadOBJ() failed: can't open data file \"" + name + "\".\n"));
    }
    // A model piped in: the pipe could be read only once.
    auto readPipedModel = [] {
        int ends[2];
        if (pipe(ends) != 0 || ::write(ends[1], "v 1 2 3\nf 1 1 1\n", 16) != 16)
            abort();
        close(ends[1]);
        dup2(ends[0], 0);
        return vakReadOBJ("/dev/stdin");
    };
    EXPECT_EXIT(readPipedModel(), testing::ExitedWithCode(1),
                testing::Eq("vakReadOBJ() failed: can't open data file \"/dev/stdin\".\n"));
}

TEST_F(ReadOBJDeath, OnlyRegularLibrariesAreRead) {
    ASSERT_EQ(mkfifo(path("fifo.mtl").c_str(), 0600), 0);
    ASSERT_EQ(vaktest::makeDirectory(path("dir.mtl").c_str()), 0);
    // The library name climbs from the model's directory to the root.
    std::string root;
    for (size_t slash = dir.find('/'); slash != std::string::npos; slash = dir.find('/', slash + 1))
        root += "../";
    const std::string names[] = {"fifo.mtl", "dir.mtl", root + "dev/zero", root + "dev/urandom"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string file = write("m.obj", "mtllib " + name + "\n");
        EXPECT_EXIT(
            vakReadOBJ(file.c_str()), testing::ExitedWithCode(1),
            testing::Eq("vakReadMTL() failed: can't open material file \"" + path(name) + "\".\n"));
    }
}

} // namespace
