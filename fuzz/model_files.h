// What the reading fuzz targets share: a private directory that holds one input as an OBJ file
// and the MTL file beside it. An input is split at its first NUL byte, the OBJ text first; the
// OBJ may name the MTL as m.mtl.
#ifndef VAK_FUZZ_MODEL_FILES_H
#define VAK_FUZZ_MODEL_FILES_H

#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "../tests/model_bytes.h"
#include "vak.h"

namespace fuzz {

// Takes every message the library sends from now on and drops it: warnings would drown
// libFuzzer's own output, and a failure must return rather than end the process.
inline void quietMessages() {
    vakSetMessageHandler([](VakMessageKind, const char*, void*) {}, nullptr);
}

// The messages the library has sent since recordMessages(), each with its kind, one after the
// other.
inline std::string& recordedMessages() {
    static std::string messages;
    return messages;
}

// Keeps every message the library sends from now on in recordedMessages(), for readOnce: reads
// are compared by what they said as well as by what they gave.
inline void recordMessages() {
    vakSetMessageHandler(
        [](VakMessageKind kind, const char* text, void*) {
            recordedMessages() += kind == VAK_FAILURE ? "failure: " : "warning: ";
            recordedMessages() += text;
        },
        nullptr);
}

// What read() gives, a model it reads: its bytes (empty for a failed read) and the messages of
// the read, once recordMessages() is in force.
template <typename Read> std::string readOnce(Read read) {
    recordedMessages().clear();
    Model* model = read();
    std::string result =
        (model ? vaktest::modelBytes(model) : std::string()) + '\0' + recordedMessages();
    if (model)
        vakFreeModel(model);
    return result;
}

class ModelFiles {
  public:
    // Makes the directory, removed again when the process exits.
    explicit ModelFiles(const char* name) {
        std::string pattern = std::string("/tmp/vak-fuzz-") + name + "-XXXXXX";
        if (!mkdtemp(&pattern[0]))
            abort();
        directory() = pattern;
        atexit([] {
            clear();
            rmdir(directory().c_str());
        });
    }

    // Writes one input as m.obj and m.mtl after removing what the last one left, and returns
    // the OBJ path. A library name may climb out of the directory: the readers refuse anything
    // but a regular file, so no device can make them read forever.
    std::string write(const uint8_t* data, size_t size) const {
        size_t objSize = objLength(data, size);
        const uint8_t* split = objSize < size ? data + objSize : nullptr;
        clear();
        std::string obj = path("m.obj");
        writeFile(obj, data, objSize);
        writeFile(path("m.mtl"), split ? split + 1 : data, split ? size - objSize - 1 : 0);
        return obj;
    }

    // The bytes of an input's OBJ text: those before its first NUL byte, or all of them.
    static size_t objLength(const uint8_t* data, size_t size) {
        const uint8_t* split = (const uint8_t*)memchr(data, 0, size);
        return split ? (size_t)(split - data) : size;
    }

    // Removes what the last input left.
    void reset() const {
        clear();
    }

    // Writes size bytes at data as the file name in the directory and returns its path.
    std::string put(const char* name, const uint8_t* data, size_t size) const {
        std::string file = path(name);
        writeFile(file, data, size);
        return file;
    }

    std::string path(const char* name) const {
        return directory() + "/" + name;
    }

  private:
    static std::string& directory() {
        static std::string dir;
        return dir;
    }

    static void writeFile(const std::string& path, const uint8_t* data, size_t size) {
        FILE* file = fopen(path.c_str(), "wb");
        if (!file)
            abort();
        fwrite(data, 1, size, file);
        fclose(file);
    }

    static void clear() {
        DIR* dir = opendir(directory().c_str());
        if (!dir)
            abort();
        while (const dirent* entry = readdir(dir))
            if (strcmp(entry->d_name, ".") && strcmp(entry->d_name, ".."))
                unlink((directory() + "/" + entry->d_name).c_str());
        closedir(dir);
    }
};

} // namespace fuzz

#endif
