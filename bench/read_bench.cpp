// Reading large OBJ files: vakReadOBJ against tinyobjloader on four generated files, one per
// common face form, each of about 1M vertices and 2M triangles, in MB/s, with the peak memory
// each reader needs for one read (measured in a child process of its own). Two floors come with
// them: fread of the whole file and a memchr count of its lines, the least any reader does. The
// run ends with a table of every form: MB/s, the ratio of vak to tinyobjloader and peak memory.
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

#include <map>
#include <string>
#include <vector>

namespace {

const char kDir[] = "/tmp/vak-read-bench";
constexpr uint32_t kVertices = 1000000;
constexpr uint32_t kTriangles = 2000000;
constexpr int kGroups = 8;

// A face form and the file written in it.
struct Form {
    const char* name;
    bool textured, normals, quadsOnly;

    std::string path() const {
        return std::string(kDir) + "/" + name + ".obj";
    }
};
const Form kForms[] = {
    {"v-vt-vn", true, true, false},
    {"v--vn", false, true, false},
    {"v", false, false, false},
    {"quads-v-vt-vn", true, true, true},
};

// A fixed pseudo-random sequence, so every run reads the same files.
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

void writeCorner(FILE* obj, const Form& form, Random& random) {
    if (form.textured)
        fprintf(obj, " %u/%u/%u", random.index(), random.index(), random.index());
    else if (form.normals)
        fprintf(obj, " %u//%u", random.index(), random.index());
    else
        fprintf(obj, " %u", random.index());
}

// Writes one form's model once: a million v (and vt and vn where the form has them), then faces
// alternating quads and triangles, or quads alone, in kGroups groups with a material each. Later
// runs reuse the files.
void generate(const Form& form) {
    std::string path = form.path(), mtlPath = std::string(kDir) + "/model.mtl";
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && stat(mtlPath.c_str(), &info) == 0)
        return;
    mkdir(kDir, 0755);
    std::string temporary = path + ".part";
    FILE* obj = fopen(temporary.c_str(), "w");
    FILE* mtl = fopen(mtlPath.c_str(), "w");
    if (!obj || !mtl)
        abort();
    fprintf(obj, "# benchmark model\nmtllib model.mtl\n");
    Random random;
    for (uint32_t i = 0; i < kVertices; i++)
        fprintf(obj, "v %.6f %.6f %.6f\n", random.unit() * 20 - 10, random.unit() * 20 - 10,
                random.unit() * 20 - 10);
    for (uint32_t i = 0; form.textured && i < kVertices; i++)
        fprintf(obj, "vt %.6f %.6f\n", random.unit(), random.unit());
    for (uint32_t i = 0; form.normals && i < kVertices; i++)
        fprintf(obj, "vn %.6f %.6f %.6f\n", random.unit() * 2 - 1, random.unit() * 2 - 1,
                random.unit() * 2 - 1);
    uint32_t triangles = 0, current = kGroups;
    for (uint32_t face = 0; triangles < kTriangles; face++) {
        uint32_t group = (uint32_t)((uint64_t)triangles * kGroups / kTriangles);
        if (group != current)
            fprintf(obj, "g part%u\nusemtl material%u\n", group, group);
        current = group;
        int corners = form.quadsOnly || face % 2 == 0 ? 4 : 3;
        fputc('f', obj);
        for (int c = 0; c < corners; c++)
            writeCorner(obj, form, random);
        fputc('\n', obj);
        triangles += corners - 2;
    }
    for (int g = 0; g < kGroups; g++)
        fprintf(mtl, "newmtl material%d\nKa 0.1 0.1 0.1\nKd %.3f 0.5 0.5\nKs 1 1 1\nNs %d\n", g,
                g / (float)kGroups, 100 * g);
    fclose(obj);
    fclose(mtl);
    rename(temporary.c_str(), path.c_str());
}

off_t fileSize(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_size : 0;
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
    if (model->facematerials)
        bytes += model->numtriangles * 4.0;
    return bytes / (1024.0 * 1024.0);
}

// The whole file into one buffer.
void readWhole(const std::string& path, std::vector<char>& buffer) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        abort();
    buffer.resize((size_t)fileSize(path));
    if (fread(buffer.data(), 1, buffer.size(), file) != buffer.size())
        abort();
    fclose(file);
}

void readVak(const std::string& path) {
    vakFreeModel(vakReadOBJ(path.c_str()));
}

void readTiny(const std::string& path) {
    tinyobj::ObjReaderConfig config;
    config.triangulate = true;
    config.mtl_search_path = kDir;
    tinyobj::ObjReader reader;
    if (!reader.ParseFromFile(path, config))
        abort();
}

// The file read block by block, as a reader reads it, with its lines counted by memchr.
size_t countLines(const std::string& path) {
    static std::vector<char> block(1 << 20);
    FILE* file = fopen(path.c_str(), "rb");
    if (!file)
        abort();
    size_t lines = 0, got;
    while ((got = fread(block.data(), 1, block.size(), file)) != 0)
        for (const char* p = block.data();
             (p = (const char*)memchr(p, '\n', block.data() + got - p)); ++p)
            ++lines;
    fclose(file);
    return lines;
}

// Per form: peak memory of each reader and the size of the model's arrays.
struct Memory {
    double vak, tiny, arrays;
};
std::map<std::string, Memory> memory;

void measure(const Form& form) {
    std::string path = form.path();
    Memory& m = memory[form.name];
    // The children go first, while this process has not yet held a model of its own.
    m.vak = peakMegabytes([&] { readVak(path); });
    m.tiny = peakMegabytes([&] { readTiny(path); });
    Model* model = vakReadOBJ(path.c_str());
    m.arrays = modelMegabytes(model);
    vakFreeModel(model);
}

void BM_vakReadOBJ(benchmark::State& state, const Form* form) {
    std::string path = form->path();
    for (auto _ : state)
        readVak(path);
    state.SetBytesProcessed(state.iterations() * fileSize(path));
    state.counters["peak_MB"] = memory[form->name].vak;
    state.counters["arrays_MB"] = memory[form->name].arrays;
}

// The same text from a block already in memory (the file read in beforehand, outside the timing):
// what reading from an archive or an asset pack costs beyond getting its bytes.
void BM_vakReadOBJFromMemory(benchmark::State& state, const Form* form) {
    std::string path = form->path();
    std::vector<char> text;
    readWhole(path, text);
    for (auto _ : state)
        vakFreeModel(vakReadOBJFromMemory(text.data(), text.size(), path.c_str()));
    state.SetBytesProcessed(state.iterations() * fileSize(path));
}

void BM_tinyobjloader(benchmark::State& state, const Form* form) {
    std::string path = form->path();
    for (auto _ : state)
        readTiny(path);
    state.SetBytesProcessed(state.iterations() * fileSize(path));
    state.counters["peak_MB"] = memory[form->name].tiny;
}

void BM_fread(benchmark::State& state, const Form* form) {
    std::string path = form->path();
    std::vector<char> buffer;
    for (auto _ : state) {
        readWhole(path, buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * fileSize(path));
}

void BM_memchrLines(benchmark::State& state, const Form* form) {
    std::string path = form->path();
    for (auto _ : state)
        benchmark::DoNotOptimize(countLines(path));
    state.SetBytesProcessed(state.iterations() * fileSize(path));
}

// The console report, with every run's rate kept for the closing table.
class TableReporter : public benchmark::ConsoleReporter {
  public:
    // Colours only on a terminal, so a saved report reads plainly.
    TableReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto rate = run.counters.find("bytes_per_second");
            if (rate != run.counters.end())
                rates_[run.run_name.function_name] = rate->second.value / 1e6;
        }
    }

    void printTable() const {
        printf("\n%-14s %10s %10s %8s %10s %10s %9s %9s %9s\n", "form", "vak MB/s", "tiny MB/s",
               "ratio", "fread", "memchr", "vak MB", "tiny MB", "arrays");
        for (const Form& form : kForms) {
            double vak = rate("BM_vakReadOBJ", form), tiny = rate("BM_tinyobjloader", form);
            const Memory& m = memory.at(form.name);
            printf("%-14s %10.0f %10.0f %8.2f %10.0f %10.0f %9.1f %9.1f %9.1f\n", form.name, vak,
                   tiny, tiny > 0 ? vak / tiny : 0.0, rate("BM_fread", form),
                   rate("BM_memchrLines", form), m.vak, m.tiny, m.arrays);
        }
    }

  private:
    double rate(const char* benchmark, const Form& form) const {
        auto found = rates_.find(std::string(benchmark) + "/" + form.name);
        return found == rates_.end() ? 0.0 : found->second;
    }
    std::map<std::string, double> rates_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (const Form& form : kForms) {
        generate(form);
        measure(form);
        std::string name = std::string("/") + form.name;
        benchmark::RegisterBenchmark(("BM_vakReadOBJ" + name).c_str(), BM_vakReadOBJ, &form)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2);
        benchmark::RegisterBenchmark(("BM_vakReadOBJFromMemory" + name).c_str(),
                                     BM_vakReadOBJFromMemory, &form)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1);
        benchmark::RegisterBenchmark(("BM_tinyobjloader" + name).c_str(), BM_tinyobjloader, &form)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2);
        benchmark::RegisterBenchmark(("BM_fread" + name).c_str(), BM_fread, &form)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1);
        benchmark::RegisterBenchmark(("BM_memchrLines" + name).c_str(), BM_memchrLines, &form)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1);
    }
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTable();
    benchmark::Shutdown();
    return 0;
}
