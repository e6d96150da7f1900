// Shared test fixtures: a fresh temporary directory per test, small files written into it,
// capture of what the library prints on stdout or stderr or sends to a handler, and reading that
// checks the memory reader against the file reader.
#ifndef VAK_TESTS_SUPPORT_H
#define VAK_TESTS_SUPPORT_H

#include "model_bytes.h"
#include "vak.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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

// Takes the messages the library sends to the calling thread while it lives, instead of their
// being printed.
class Messages {
  public:
    struct Message {
        VakMessageKind kind;
        std::string text;
        bool operator==(const Message& other) const {
            return kind == other.kind && text == other.text;
        }
    };
    Messages() {
        vakSetMessageHandler(&Messages::take, this);
    }
    ~Messages() {
        vakSetMessageHandler(nullptr, nullptr);
    }
    Messages(const Messages&) = delete;
    Messages& operator=(const Messages&) = delete;
    std::vector<Message> received;

  private:
    static void take(VakMessageKind kind, const char* text, void* context) {
        ((Messages*)context)->received.push_back({kind, text});
    }
};

inline std::ostream& operator<<(std::ostream& out, const Messages::Message& message) {
    return out << (message.kind == VAK_FAILURE ? "failure: " : "warning: ") << message.text;
}

// Serves files from memory to the readers of the calling thread while it lives, through the file
// opener: each path opens as its contents, any other fails to open.
class MemoryFiles {
  public:
    explicit MemoryFiles(std::map<std::string, std::string> contents)
        : contents(std::move(contents)) {
        vakSetFileOpener(&MemoryFiles::open, &MemoryFiles::close, this);
    }
    ~MemoryFiles() {
        vakSetFileOpener(nullptr, nullptr, nullptr);
    }
    MemoryFiles(const MemoryFiles&) = delete;
    MemoryFiles& operator=(const MemoryFiles&) = delete;
    std::map<std::string, std::string> contents;
    std::vector<std::string> asked; // every path asked for, in order
    int closed = 0;

  private:
    static bool open(const char* path, const void** data, size_t* size, void* context) {
        MemoryFiles* files = (MemoryFiles*)context;
        files->asked.push_back(path);
        auto found = files->contents.find(path);
        if (found == files->contents.end())
            return false;
        *data = found->second.data();
        *size = found->second.size();
        return true;
    }
    static void close(const void*, size_t, void* context) {
        ((MemoryFiles*)context)->closed++;
    }
};

// Reads the OBJ file path with vakReadOBJ, then its text once more with vakReadOBJFromMemory under
// a handler, and expects the same model to the byte (and the same outcome). Returns the first.
inline Model* readOBJ(const std::string& path) {
    Model* model = vakReadOBJ(path.c_str());
    std::string text = readFile(path);
    Messages quiet;
    Model* again = vakReadOBJFromMemory(text.data(), text.size(), path.c_str());
    EXPECT_EQ(model == nullptr, again == nullptr);
    if (model && again) {
        EXPECT_TRUE(modelBytes(model) == modelBytes(again)) << "memory read differs: " << path;
    }
    if (again)
        vakFreeModel(again);
    return model;
}

} // namespace vaktest

#endif
