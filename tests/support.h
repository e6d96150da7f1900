// Shared test fixtures: a fresh temporary directory per test, small files written into it, and
// capture of what the library prints on stdout or stderr.
#ifndef VAK_TESTS_SUPPORT_H
#define VAK_TESTS_SUPPORT_H

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace vaktest {

// A directory of its own for each test, removed afterwards.
class TempDir : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/vak-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::string command = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    // The path of name inside the directory.
    std::string path(const std::string& name) const {
        return dir + "/" + name;
    }
    // Writes text to name inside the directory and returns its path.
    std::string write(const std::string& name, const std::string& text) const {
        std::string file = path(name);
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
    std::string dir;
};

// The whole contents of a file, or "" when it cannot be read.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Captures what is written to a standard stream (fd 1 or 2) between construction and take().
class Capture {
  public:
    explicit Capture(int fd) : fd(fd) {
        fflush(nullptr);
        file = tmpfile();
        saved = dup(fd);
        dup2(fileno(file), fd);
    }
    ~Capture() {
        if (file)
            take();
    }
    std::string take() {
        fflush(nullptr);
        dup2(saved, fd);
        close(saved);
        std::string text;
        rewind(file);
        char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
            text.append(chunk, n);
        fclose(file);
        file = nullptr;
        return text;
    }

  private:
    int fd;
    int saved = -1;
    FILE* file = nullptr;
};

} // namespace vaktest

#endif
