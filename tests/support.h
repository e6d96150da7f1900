// Shared test fixtures: a fresh temporary directory per test, small files written into it,
// capture of what the library prints on stdout or stderr or sends to a handler, reading that
// checks the memory reader against the file reader, and the one builder of model records.
#ifndef VAK_TESTS_SUPPORT_H
#define VAK_TESTS_SUPPORT_H

#include "common.h"
#include "model_bytes.h"
#include "vak.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace vaktest {

struct Vec3 {
    float x, y, z;
};

struct Vec2 {
    float s, t;
};

// Builds a model record the way the reader leaves one, so that a test states only what it needs
// and the record's layout is known in this one place. Every array comes from vakAlloc, zeroed,
// so element 0 and every index not given read 0; an array is present only when a call gives it
// (then also when empty); groups go through vakAddGroup in call order, so the last one given
// heads the list. build() hands the model to the caller, who releases it with vakFreeModel.
class ModelBuilder {
  public:
    ModelBuilder() : model_((Model*)vakAlloc(1, sizeof(Model))) {}
    ~ModelBuilder() {
        if (model_)
            vakFreeModel(model_);
    }
    ModelBuilder(const ModelBuilder&) = delete;
    ModelBuilder& operator=(const ModelBuilder&) = delete;

    ModelBuilder& path(const char* path) {
        free(model_->path);
        model_->path = vakStrdup(path);
        return *this;
    }
    ModelBuilder& mtllib(const char* name) {
        free(model_->mtllib);
        model_->mtllib = vakStrdup(name);
        return *this;
    }
    ModelBuilder& vertices(const std::vector<Vec3>& vectors) {
        return set(&model_->vertices, &model_->numvertices, vectors.data(), vectors.size(), 3);
    }
    ModelBuilder& normals(const std::vector<Vec3>& vectors) {
        return set(&model_->normals, &model_->numnormals, vectors.data(), vectors.size(), 3);
    }
    ModelBuilder& texcoords(const std::vector<Vec2>& pairs) {
        return set(&model_->texcoords, &model_->numtexcoords, pairs.data(), pairs.size(), 2);
    }
    ModelBuilder& facetnorms(const std::vector<Vec3>& vectors) {
        return set(&model_->facetnorms, &model_->numfacetnorms, vectors.data(), vectors.size(), 3);
    }
    // Vertex colours, one per vertex given.
    ModelBuilder& colors(const std::vector<Vec3>& colors) {
        uint32_t vertices = model_->numvertices;
        set(&model_->colors, &model_->numvertices, colors.data(), colors.size(), 3);
        model_->numvertices = vertices;
        return *this;
    }
    // Each triangle's material, one per triangle given.
    ModelBuilder& facematerials(const std::vector<uint32_t>& materials) {
        free(model_->facematerials);
        model_->facematerials = (uint32_t*)vakAlloc(materials.size(), sizeof(uint32_t));
        if (!materials.empty())
            memcpy(model_->facematerials, materials.data(), materials.size() * sizeof(uint32_t));
        return *this;
    }
    ModelBuilder& triangles(const std::vector<Triangle>& triangles) {
        free(model_->triangles);
        model_->numtriangles = (uint32_t)triangles.size();
        model_->triangles = (Triangle*)vakAlloc(triangles.size(), sizeof(Triangle));
        if (!triangles.empty())
            memcpy(model_->triangles, triangles.data(), triangles.size() * sizeof(Triangle));
        return *this;
    }
    // Appends a material with the values of values and its own copy of name.
    ModelBuilder& material(const char* name, const Material& values) {
        Material* materials = (Material*)vakAlloc(model_->nummaterials + 1, sizeof(Material));
        if (model_->materials)
            memcpy(materials, model_->materials, model_->nummaterials * sizeof(Material));
        free(model_->materials);
        materials[model_->nummaterials] = values;
        materials[model_->nummaterials].name = vakStrdup(name);
        model_->materials = materials;
        model_->nummaterials++;
        return *this;
    }
    // Adds the group name listing the given triangles, with the given material.
    ModelBuilder& group(const char* name, const std::vector<uint32_t>& triangles,
                        uint32_t material = 0) {
        Group* group = vakAddGroup(model_, name);
        free(group->triangles);
        group->numtriangles = (uint32_t)triangles.size();
        group->triangles = (uint32_t*)vakAlloc(triangles.size(), sizeof(uint32_t));
        if (!triangles.empty())
            memcpy(group->triangles, triangles.data(), triangles.size() * sizeof(uint32_t));
        group->material = material;
        return *this;
    }
    Model* build() {
        Model* built = model_;
        model_ = nullptr;
        return built;
    }

  private:
    // Replaces one 1-based array by count elements of width floats from values.
    ModelBuilder& set(float** array, uint32_t* size, const void* values, size_t count, int width) {
        free(*array);
        *size = (uint32_t)count;
        *array = vakAllocVectors(count, width);
        if (count)
            memcpy(*array + width, values, count * width * sizeof(float));
        return *this;
    }

    Model* model_;
};

// Whether the tests run on Windows, whose paths differ.
#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// The end of a process that abort() ended: a signal on POSIX, and on Windows exit code 3.
inline std::function<bool(int)> aborted() {
#ifdef _WIN32
    return testing::ExitedWithCode(3);
#else
    return testing::KilledBySignal(SIGABRT);
#endif
}

// The bytes malloc set aside for the block memory, which it gave.
inline size_t blockSize(void* memory) {
#ifdef _WIN32
    return _msize(memory);
#else
    return malloc_usable_size(memory);
#endif
}

#ifdef _WIN32
// The library's messages are compared byte for byte: the standard streams are binary, as on
// POSIX, rather than ending each line in "\r\n".
inline const bool kBinaryStandardStreams =
    _setmode(_fileno(stdout), _O_BINARY) != -1 && _setmode(_fileno(stderr), _O_BINARY) != -1;
#endif

// Makes the directory path; 0 on success or when it is there already, else -1.
inline int makeDirectory(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directory(path, error);
    return error ? -1 : 0;
}

// Removes the directory path and everything in it; whether it did.
inline bool removeTree(const std::string& path) {
    std::error_code error;
    return std::filesystem::remove_all(path, error) != (std::uintmax_t)-1 && !error;
}

// A directory of its own for each test, in the system's place for temporary files, removed
// afterwards.
class TempDir : public ::testing::Test {
  protected:
    void SetUp() override {
#ifdef _WIN32
        // A death test's child on Windows runs the test anew in a process of its own, where it
        // must find the directory its parent made: the parent names it in the environment.
        const char* parents = getenv("VAK_TEST_DIR");
        if (!GTEST_FLAG_GET(internal_run_death_test).empty() && parents) {
            dir = parents;
            return;
        }
#endif
        std::random_device random;
        std::string base = std::filesystem::temp_directory_path().string();
        if (base.back() == '/' || base.back() == '\\')
            base.pop_back();
        for (int attempt = 0; attempt < 100 && dir.empty(); attempt++) {
            std::string name = base + "/vak-test-" + std::to_string(random());
            if (makeDirectory(name) == 0)
                dir = name;
        }
        ASSERT_FALSE(dir.empty());
#ifdef _WIN32
        _putenv_s("VAK_TEST_DIR", dir.c_str());
#endif
    }
    void TearDown() override {
        // The directory is its parent's to remove.
        if (GTEST_FLAG_GET(internal_run_death_test).empty()) {
            ASSERT_TRUE(removeTree(dir));
        }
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

// A temporary file of its own, open for reading and writing, removed once closed. Windows'
// tmpfile names its files from a count that processes started together share, so there the name
// is drawn at random.
inline FILE* scratchFile() {
#ifdef _WIN32
    std::random_device random;
    for (int attempt = 0; attempt < 100; attempt++) {
        std::filesystem::path name =
            std::filesystem::temp_directory_path() / ("vak-" + std::to_string(random()) + ".tmp");
        int fd = _wopen(name.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY,
                        _S_IREAD | _S_IWRITE);
        if (fd >= 0)
            return _fdopen(fd, "w+b");
    }
    return nullptr;
#else
    return tmpfile();
#endif
}

// A stream to read text from, over a temporary file of its own (portable, unlike fmemopen).
inline FILE* textStream(const std::string& text) {
    FILE* file = scratchFile();
    if (file) {
        fwrite(text.data(), 1, text.size(), file);
        rewind(file);
    }
    return file;
}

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
        file = scratchFile();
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

// A temporary directory for tests that read OBJ text.
class ReadsOBJ : public TempDir {
  protected:
    // Reads obj (beside an m.mtl holding mtl) with readOBJ and keeps what it printed on stdout.
    Model* read(const std::string& obj, const std::string& mtl = "") {
        write("m.mtl", mtl);
        std::string file = write("m.obj", obj);
        Capture out(1);
        Model* model = readOBJ(file);
        printed = out.take();
        return model;
    }
    std::string printed;
};

// A text of one to most pieces drawn from pieces, the last line end dropped from one in four, as
// the random sweeps of the readers make their files.
template <typename Random, size_t count>
std::string randomText(Random& random, const char* const (&pieces)[count], int most) {
    std::string text;
    for (int n = 1 + (int)(random() % most); n > 0; n--)
        text += pieces[random() % count];
    if (random() % 4 == 0)
        text.pop_back();
    return text;
}

// What Blender writes: an object, no group, smoothing off, a material switch between faces, and
// every material with Ke, Ni, d and illum; the library is to be found as m.mtl.
inline const char kBlenderCube[] = "# Blender 4.0.2\n"
                                   "# www.blender.org\n"
                                   "mtllib m.mtl\n"
                                   "o Cube\n"
                                   "v 1.000000 1.000000 -1.000000\n"
                                   "v 1.000000 -1.000000 -1.000000\n"
                                   "v 1.000000 1.000000 1.000000\n"
                                   "v 1.000000 -1.000000 1.000000\n"
                                   "vn -0.0000 1.0000 -0.0000\n"
                                   "vt 0.625000 0.500000\n"
                                   "s 0\n"
                                   "usemtl Red\n"
                                   "f 1/1/1 3/1/1 4/1/1 2/1/1\n"
                                   "usemtl Blue\n"
                                   "f 2/1/1 4/1/1 3/1/1\n";
inline const char kBlenderMtl[] = "# Blender 4.0.2 MTL File: 'None'\n"
                                  "# www.blender.org\n"
                                  "\n"
                                  "newmtl Blue\n"
                                  "Ns 250.000000\n"
                                  "Ka 1.000000 1.000000 1.000000\n"
                                  "Kd 0.000000 0.000000 0.800000\n"
                                  "Ks 0.500000 0.500000 0.500000\n"
                                  "Ke 0.000000 0.000000 0.000000\n"
                                  "Ni 1.450000\n"
                                  "d 1.000000\n"
                                  "illum 2\n"
                                  "\n"
                                  "newmtl Red\n"
                                  "Ns 250.000000\n"
                                  "Ka 1.000000 1.000000 1.000000\n"
                                  "Kd 0.800000 0.000000 0.000000\n"
                                  "Ks 0.500000 0.500000 0.500000\n"
                                  "Ke 0.000000 0.000000 0.000000\n"
                                  "Ni 1.450000\n"
                                  "d 0.500000\n"
                                  "illum 2\n"
                                  "map_Kd -s 1 1 1 -bm 0.5 /home/me/my textures/red brick.png\n";

} // namespace vaktest

#endif
