// Reading a large OBJ file: vakReadOBJ against tinyobjloader on the same ~180 MB file, in MB/s,
// with the peak memory each needs for one read (measured in a child process of its own).
#include "vak.h"

#include <benchmark/benchmark.h>
#include <tiny_obj_loader.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

const char kDir[] = "/tmp/vak-read-bench";
const char kObj[] = "/tmp/vak-read-bench/model.obj";
const char kMtl[] = "/tmp/vak-read-bench/model.mtl";
constexpr uint32_t kVertices = 1000000;
constexpr uint32_t kTriangles = 2000000;
constexpr int kGroups = 8;

// A fixed pseudo-random sequence, so every run reads the same file.
struct Random {
    uint64_t state = 0x9e3779b97f4a7c15u;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return (uint32_t)state;
    }
    float unit() {
        return (float)(next() >> 8) / (float)(1u << 24);
    }
    uint32_t index() {
        return next() % kVertices + 1;
    }
};

// Writes the model once: a million each of v, vt and vn, then faces alternating quads and
// triangles in v/t/n form, in kGroups groups with a material each. Later runs reuse the file.
void generate() {
    struct stat info;
    if (stat(kObj, &info) == 0 && stat(kMtl, &info) == 0)
        return;
    mkdir(kDir, 0755);
    std::string temporary = std::string(kObj) + ".part";
    FILE* obj = fopen(temporary.c_str(), "w");
    FILE* mtl = fopen(kMtl, "w");
    if (!obj || !mtl)
        abort();
    fprintf(obj, "# benchmark model\nmtllib model.mtl\n");
    Random random;
    for (uint32_t i = 0; i < kVertices; i++)
        fprintf(obj, "v %.6f %.6f %.6f\n", random.unit() * 20 - 10, random.unit() * 20 - 10,
                random.unit() * 20 - 10);
    for (uint32_t i = 0; i < kVertices; i++)
        fprintf(obj, "vt %.6f %.6f\n", random.unit(), random.unit());
    for (uint32_t i = 0; i < kVertices; i++)
        fprintf(obj, "vn %.6f %.6f %.6f\n", random.unit() * 2 - 1, random.unit() * 2 - 1,
                random.unit() * 2 - 1);
    uint32_t triangles = 0, current = kGroups;
    for (uint32_t face = 0; triangles < kTriangles; face++) {
        uint32_t group = (uint32_t)((uint64_t)triangles * kGroups / kTriangles);
        if (group != current)
            fprintf(obj, "g part%u\nusemtl material%u\n", group, group);
        current = group;
        int corners = face % 2 ? 3 : 4;
        fputc('f', obj);
        for (int c = 0; c < corners; c++)
            fprintf(obj, " %u/%u/%u", random.index(), random.index(), random.index());
        fputc('\n', obj);
        triangles += corners - 2;
    }
    for (int g = 0; g < kGroups; g++)
        fprintf(mtl, "newmtl material%d\nKa 0.1 0.1 0.1\nKd %.3f 0.5 0.5\nKs 1 1 1\nNs %d\n", g,
                g / (float)kGroups, 100 * g);
    fclose(obj);
    fclose(mtl);
    rename(temporary.c_str(), kObj);
}

off_t fileSize() {
    struct stat info;
    return stat(kObj, &info) == 0 ? info.st_size : 0;
}

// Kilobytes of one /proc/self/status line, such as "VmHWM:".
long statusKilobytes(const char* field) {
    FILE* status = fopen("/proc/self/status", "r");
    char line[256];
    long value = 0;
    while (status && fgets(line, sizeof line, status))
        if (strncmp(line, field, strlen(field)) == 0)
            value = atol(line + strlen(field));
    if (status)
        fclose(status);
    return value;
}

// Runs one read in a child of its own and returns how far its resident memory rose above where
// it stood before the read, in MB.
template <typename Read> double peakMegabytes(Read readOnce) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return -1;
    pid_t child = fork();
    if (child == 0) {
        FILE* clear = fopen("/proc/self/clear_refs", "w");
        if (clear) {
            fputs("5", clear); // restarts VmHWM from the current resident size
            fclose(clear);
        }
        long before = statusKilobytes("VmRSS:");
        readOnce();
        double peak = (statusKilobytes("VmHWM:") - before) / 1024.0;
        ssize_t written = write(pipeEnds[1], &peak, sizeof peak);
        _exit(written == sizeof peak ? 0 : 1);
    }
    double peak = -1;
    if (read(pipeEnds[0], &peak, sizeof peak) != sizeof peak)
        peak = -1;
    waitpid(child, nullptr, 0);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return peak;
}

// MB held by the arrays and lists a model owns.
double modelMegabytes(const Model* model) {
    double bytes = (model->numvertices + 1.0) * 12 + model->numtriangles * sizeof(Triangle) +
                   model->numtriangles * 4.0 + model->nummaterials * sizeof(Material);
    if (model->normals)
        bytes += (model->numnormals + 1.0) * 12;
    if (model->texcoords)
        bytes += (model->numtexcoords + 1.0) * 8;
    return bytes / (1024.0 * 1024.0);
}

void readVak() {
    vakFreeModel(vakReadOBJ(kObj));
}

void readTiny() {
    tinyobj::ObjReaderConfig config;
    config.triangulate = true;
    config.mtl_search_path = kDir;
    tinyobj::ObjReader reader;
    if (!reader.ParseFromFile(kObj, config))
        abort();
}

double vakPeak, tinyPeak, arrays;

void measure() {
    // The children go first, while this process has not yet held a model of its own.
    vakPeak = peakMegabytes(readVak);
    tinyPeak = peakMegabytes(readTiny);
    Model* model = vakReadOBJ(kObj);
    arrays = modelMegabytes(model);
    vakFreeModel(model);
}

void BM_vakReadOBJ(benchmark::State& state) {
    for (auto _ : state)
        readVak();
    state.SetBytesProcessed(state.iterations() * fileSize());
    state.counters["peak_MB"] = vakPeak;
    state.counters["arrays_MB"] = arrays;
}
BENCHMARK(BM_vakReadOBJ)->Unit(benchmark::kMillisecond)->MinTime(3);

// The same text from a block already in memory (the file read in beforehand, outside the timing):
// what reading from an archive or an asset pack costs beyond getting its bytes.
void BM_vakReadOBJFromMemory(benchmark::State& state) {
    std::string text;
    FILE* file = fopen(kObj, "rb");
    if (!file)
        abort();
    text.resize(fileSize());
    if (fread(&text[0], 1, text.size(), file) != text.size())
        abort();
    fclose(file);
    for (auto _ : state)
        vakFreeModel(vakReadOBJFromMemory(text.data(), text.size(), kObj));
    state.SetBytesProcessed(state.iterations() * fileSize());
}
BENCHMARK(BM_vakReadOBJFromMemory)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_tinyobjloader(benchmark::State& state) {
    for (auto _ : state)
        readTiny();
    state.SetBytesProcessed(state.iterations() * fileSize());
    state.counters["peak_MB"] = tinyPeak;
}
BENCHMARK(BM_tinyobjloader)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    generate();
    measure();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
