// Reading large OBJ files: vakReadOBJ against tinyobjloader on nine generated files of about 1M
// vertices and 2M triangles each: the four common face forms with random indices, the same four
// with sequential ones (a sphere of rows and columns, as exporters and scanners write meshes),
// and a file shaped as Blender writes one (objects, material and smoothing runs, normals of four
// decimals). Each reports MB/s, the user and system time of a read, and the peak memory each
// reader needs for one read (measured in a child process of its own). Two floors come with them:
// fread of the whole file and a memchr count of its lines, the least any reader does. Copies of
// the first file end to end, 4 and 16 of them, show whether the time per byte stays the same as
// the file grows: each of them, the one copy too, is read once a repetition, by a fresh process
// and from the same state (see BM_vakReadCopies). The four random forms and the Blender-shaped
// file, 150 MB each at least (the smaller as copies end to end), are read on 1, 2, 4 and 8 threads
// and on every processor, each thread on a processor of its own. The run ends with three tables:
// every file with the ratio of vak to tinyobjloader, the copies' time per byte against one copy's,
// and the threads' curve.
//
// The files are generated once into the build tree (the copies take 16 times the largest file).
// Run the one-thread reads on one core, with repetitions interleaved, and read the medians:
//   taskset -c 3 bench/vak-read_bench --benchmark_repetitions=5
//   --benchmark_enable_random_interleaving=true --benchmark_filter=-Threads (one command line)
// and the reads on threads on the whole machine, which they pin themselves to:
//   bench/vak-read_bench --benchmark_repetitions=3 --benchmark_filter=Threads
#include "vak.h"

#include <benchmark/benchmark.h>
#include <tiny_obj_loader.h>

#include <math.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace {

const std::string kDir = VAK_BINARY_DIR "/bench/read-files";
constexpr uint32_t kVertices = 1000000;
constexpr uint32_t kTriangles = 2000000;
constexpr int kGroups = 8;

// How a file's elements are laid out: corners that name random vertices, corners that name
// their neighbours on a grid, or Blender's objects of grids with their runs.
enum class Layout { Random, Sequential, Blender };

// A generated file: its face form, layout and the ratio to tinyobjloader vak aims at on it.
struct Form {
    const char* name;
    bool textured, normals, quadsOnly;
    Layout layout;
    double goal;

    std::string path() const {
        return kDir + "/" + name + ".obj";
    }
};
const Form kForms[] = {
    {"v-vt-vn", true, true, false, Layout::Random, 6.7},
    {"v--vn", false, true, false, Layout::Random, 6.7},
    {"v", false, false, false, Layout::Random, 6.7},
    {"quads-v-vt-vn", true, true, true, Layout::Random, 6.7},
    {"seq-v-vt-vn", true, true, false, Layout::Sequential, 5.5},
    {"seq-v--vn", false, true, false, Layout::Sequential, 5.5},
    {"seq-v", false, false, false, Layout::Sequential, 5.5},
    {"seq-quads-v-vt-vn", true, true, true, Layout::Sequential, 5.5},
    {"blender", true, true, true, Layout::Blender, 4.9},
};

// Copies of a form's file end to end, read by vak alone.
struct Copies {
    const char* name;
    int count;
    const Form* form;

    std::string path() const {
        return count == 1 ? form->path() : kDir + "/" + name + ".obj";
    }
};
const Copies kCopies[] = {
    {"v-vt-vn", 1, &kForms[0]}, {"v-vt-vn-x4", 4, &kForms[0]}, {"v-vt-vn-x16", 16, &kForms[0]}};

// The files read on threads: the four random forms and the Blender-shaped file, each 150 MB at
// least, the smaller ones as copies end to end.
const Copies kThreadFiles[] = {{"v-vt-vn", 1, &kForms[0]},
                               {"v--vn-x2", 2, &kForms[1]},
                               {"v-x3", 3, &kForms[2]},
                               {"quads-v-vt-vn", 1, &kForms[3]},
                               {"blender", 1, &kForms[8]}};
// The thread counts each is read on; 0 stands for every processor the process may run on.
const unsigned kThreadCounts[] = {1, 2, 4, 8, 0};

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

bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

FILE* create(const std::string& path) {
    FILE* file = fopen(path.c_str(), "w");
    if (!file)
        abort();
    return file;
}

// One corner in the form's format, of vertex v, texture coordinate t and normal n.
void writeCorner(FILE* obj, const Form& form, uint32_t v, uint32_t t, uint32_t n) {
    if (form.textured)
        fprintf(obj, " %u/%u/%u", v, t, n);
    else if (form.normals)
        fprintf(obj, " %u//%u", v, n);
    else
        fprintf(obj, " %u", v);
}

// A random form's file: a million v (and vt and vn where the form has them), then faces
// alternating quads and triangles, or quads alone, of random corners, in kGroups groups with a
// material each.
void writeRandom(FILE* obj, const Form& form) {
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
        for (int c = 0; c < corners; c++) {
            uint32_t v = random.index(), t = random.index(), n = random.index();
            writeCorner(obj, form, v, t, n);
        }
        fputc('\n', obj);
        triangles += corners - 2;
    }
}

// A sphere of rows x columns vertices around centre, radius r, with each vertex's texture
// coordinate and normal: vertex lines in the given formats.
void writeSphere(FILE* obj, const Form& form, uint32_t rows, uint32_t columns, const float* centre,
                 float r, const char* vFormat, const char* vtFormat, const char* vnFormat) {
    const double kPi = 3.14159265358979323846;
    for (int kind = 0; kind < 3; kind++) {
        if ((kind == 1 && !form.textured) || (kind == 2 && !form.normals))
            continue;
        for (uint32_t row = 0; row < rows; row++)
            for (uint32_t column = 0; column < columns; column++) {
                double theta = kPi * (row + 0.5) / rows, phi = 2 * kPi * column / columns;
                double n[3] = {sin(theta) * cos(phi), cos(theta), sin(theta) * sin(phi)};
                if (kind == 0)
                    fprintf(obj, vFormat, centre[0] + r * n[0], centre[1] + r * n[1],
                            centre[2] + r * n[2]);
                else if (kind == 1)
                    fprintf(obj, vtFormat, (double)column / (columns - 1),
                            (double)row / (rows - 1));
                else
                    fprintf(obj, vnFormat, n[0], n[1], n[2]);
            }
    }
}

// The faces of the sphere whose vertex 1 is first, cells from cell on, count of them: each cell
// a quad, or every other one two triangles; returns the triangles made.
uint32_t writeCells(FILE* obj, const Form& form, uint32_t columns, uint32_t first, uint32_t cell,
                    uint32_t count) {
    uint32_t triangles = 0;
    for (uint32_t k = cell; k < cell + count; k++) {
        uint32_t i = first + k / (columns - 1) * columns + k % (columns - 1);
        uint32_t quad[4] = {i, i + 1, i + 1 + columns, i + columns};
        if (form.quadsOnly || k % 2 == 0) {
            fputc('f', obj);
            for (uint32_t corner : quad)
                writeCorner(obj, form, corner, corner, corner);
            fputc('\n', obj);
        } else {
            const uint32_t halves[2][3] = {{quad[0], quad[1], quad[2]},
                                           {quad[0], quad[2], quad[3]}};
            for (const uint32_t(&half)[3] : halves) {
                fputc('f', obj);
                for (uint32_t corner : half)
                    writeCorner(obj, form, corner, corner, corner);
                fputc('\n', obj);
            }
        }
        triangles += 2;
    }
    return triangles;
}

// A sequential form's file: one sphere of 1000 x 1000 vertices in "%.6f", its cells in kGroups
// groups with a material each.
void writeSequential(FILE* obj, const Form& form) {
    const uint32_t kSide = 1000, kCells = (kSide - 1) * (kSide - 1);
    const float kCentre[3] = {0, 0, 0};
    writeSphere(obj, form, kSide, kSide, kCentre, 10, "v %.6f %.6f %.6f\n", "vt %.6f %.6f\n",
                "vn %.6f %.6f %.6f\n");
    for (uint32_t group = 0; group < kGroups; group++) {
        fprintf(obj, "g part%u\nusemtl material%u\n", group, group);
        uint32_t from = kCells * group / kGroups, to = kCells * (group + 1) / kGroups;
        writeCells(obj, form, kSide, 1, from, to - from);
    }
}

// Blender's layout: 40 objects of 160 x 157 vertices each, v and vt in "%.6f" and vn in "%.4f",
// each object's quads in four runs of a material (of 10) and a smoothing group, on or off.
void writeBlender(FILE* obj, const Form& form) {
    const uint32_t kObjects = 40, kRows = 157, kColumns = 160;
    const uint32_t kCells = (kRows - 1) * (kColumns - 1), kRuns = 4;
    Random random;
    for (uint32_t object = 0; object < kObjects; object++) {
        fprintf(obj, "o Object.%03u\n", object);
        float centre[3] = {random.unit() * 16 - 8, random.unit() * 16 - 8, random.unit() * 16 - 8};
        writeSphere(obj, form, kRows, kColumns, centre, 1.5f, "v %.6f %.6f %.6f\n",
                    "vt %.6f %.6f\n", "vn %.4f %.4f %.4f\n");
        for (uint32_t run = 0; run < kRuns; run++) {
            fprintf(obj, "s %s\nusemtl Material.%03u\n", run % 2 ? "off" : "1",
                    (object * kRuns + run) % 10);
            uint32_t from = kCells * run / kRuns, to = kCells * (run + 1) / kRuns;
            writeCells(obj, form, kColumns, 1 + object * kRows * kColumns, from, to - from);
        }
    }
}

// Writes one form's model and its library once; later runs reuse them.
void generate(const Form& form) {
    std::string path = form.path();
    bool blender = form.layout == Layout::Blender;
    std::string library = blender ? "blender.mtl" : "model.mtl";
    if (exists(path) && exists(kDir + "/" + library))
        return;
    mkdir(kDir.c_str(), 0755);
    std::string temporary = path + ".part";
    FILE* obj = create(temporary);
    FILE* mtl = create(kDir + "/" + library);
    fprintf(obj,
            blender ? "# Blender 4.2.0\n# www.blender.org\nmtllib %s\n"
                    : "# benchmark model\nmtllib %s\n",
            library.c_str());
    if (form.layout == Layout::Random)
        writeRandom(obj, form);
    else if (form.layout == Layout::Sequential)
        writeSequential(obj, form);
    else
        writeBlender(obj, form);
    int materials = blender ? 10 : kGroups;
    for (int m = 0; m < materials; m++)
        fprintf(mtl, "newmtl %s%s%d\nKa 0.1 0.1 0.1\nKd %.3f 0.5 0.5\nKs 1 1 1\nNs %d\n",
                blender ? "Material." : "material", blender ? "00" : "", m, m / (float)materials,
                100 * m);
    fclose(obj);
    fclose(mtl);
    rename(temporary.c_str(), path.c_str());
}

// Writes copies.count copies of its form's file end to end, once.
void generate(const Copies& copies) {
    std::string path = copies.path(), temporary = path + ".part";
    if (exists(path))
        return;
    FILE* in = fopen(copies.form->path().c_str(), "rb");
    FILE* out = create(temporary);
    if (!in)
        abort();
    std::vector<char> block(1 << 20);
    for (int i = 0; i < copies.count; i++) {
        rewind(in);
        size_t got;
        while ((got = fread(block.data(), 1, block.size(), in)) != 0)
            if (fwrite(block.data(), 1, got, out) != got)
                abort();
    }
    fclose(in);
    if (fclose(out) != 0)
        abort();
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

// Per file: peak memory of each reader and the size of the model's arrays.
struct Memory {
    double vak, tiny, arrays;
};
std::map<std::string, Memory> memory;

// A file's memory figures, zero where none of its benchmarks ran.
Memory memoryOf(const std::string& name) {
    auto found = memory.find(name);
    return found == memory.end() ? Memory() : found->second;
}

// Measures a file's memory figures once, when a benchmark first reads the file, so that a run
// of a few benchmarks measures only their files.
void measure(const std::string& name, const std::string& path, bool withTiny) {
    if (memory.count(name))
        return;
    Memory& m = memory[name];
    // The children go first, so the model read here holds none of their memory.
    m.vak = peakMegabytes([&] { readVak(path); });
    m.tiny = withTiny ? peakMegabytes([&] { readTiny(path); }) : 0;
    Model* model = vakReadOBJ(path.c_str());
    m.arrays = modelMegabytes(model);
    vakFreeModel(model);
}

// The process's user and system time so far, in ms.
void processTimes(double* user, double* system) {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    *user = usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3;
    *system = usage.ru_stime.tv_sec * 1e3 + usage.ru_stime.tv_usec / 1e3;
}

// Times reads of path with read, reporting the rate and each read's user and system time.
template <typename Read>
void timeReads(benchmark::State& state, const std::string& path, Read readOnce) {
    double user0, system0, user1, system1;
    processTimes(&user0, &system0);
    for (auto _ : state)
        readOnce(path);
    processTimes(&user1, &system1);
    state.SetBytesProcessed(state.iterations() * fileSize(path));
    state.counters["user_ms"] =
        benchmark::Counter(user1 - user0, benchmark::Counter::kAvgIterations);
    state.counters["sys_ms"] =
        benchmark::Counter(system1 - system0, benchmark::Counter::kAvgIterations);
}

void BM_vakReadOBJ(benchmark::State& state, const char* name, std::string path, bool withTiny) {
    measure(name, path, withTiny);
    timeReads(state, path, readVak);
    state.counters["peak_MB"] = memory[name].vak;
    state.counters["arrays_MB"] = memory[name].arrays;
}

// How long a virtual machine waits before it hands memory a process freed back to its host (free
// page reporting), in ms, or 0 where it does not.
long memoryReportingDelay() {
    FILE* file = fopen("/sys/module/page_reporting/parameters/page_reporting_delay_ms", "r");
    long delay = 0;
    if (file && fscanf(file, "%ld", &delay) != 1)
        delay = 0;
    if (file)
        fclose(file);
    return delay;
}

// One read of path, timed, in this process: its wall, user and system time in ms on stdout.
// The copies' benchmark runs this program afresh for each read (--read-once path).
int readOnceAndReport(const char* path) {
    double user0, system0, user1, system1;
    processTimes(&user0, &system0);
    auto start = std::chrono::steady_clock::now();
    readVak(path);
    double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    processTimes(&user1, &system1);
    printf("%f %f %f\n", wall, user1 - user0, system1 - system0);
    return 0;
}

// Reads path in a fresh process of this program and gives its figures; false where it failed.
bool readInFreshProcess(const std::string& path, double* wall, double* user, double* system) {
    int ends[2];
    if (pipe(ends) != 0)
        return false;
    pid_t child = fork();
    if (child == 0) {
        dup2(ends[1], 1);
        close(ends[0]);
        close(ends[1]);
        execl("/proc/self/exe", "vak-read_bench", "--read-once", path.c_str(), (char*)nullptr);
        _exit(127);
    }
    close(ends[1]);
    char text[128] = {};
    ssize_t got = child > 0 ? read(ends[0], text, sizeof text - 1) : -1;
    close(ends[0]);
    int status = 0;
    if (child > 0)
        waitpid(child, &status, 0);
    return got > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
           sscanf(text, "%lf %lf %lf", wall, user, system) == 3;
}

// A read of one of the copies, each time in the same state whatever its size, the state a user's
// command that reads the file meets: a fresh process, the file in the page cache (read through
// just before, as after a download or a write), and the memory freed earlier handed back where
// the machine hands freed memory on to a host, as it does after its delay. Within one process,
// a read that comes right after another takes pages the host still backs; a read larger than
// what was freed, or one that outlasts the delay, cannot, and so a loop of reads in one process
// would compare the small file in the one state with the large ones in the other.
void BM_vakReadCopies(benchmark::State& state, const Copies* copies) {
    std::string path = copies->path();
    measure(copies->name, path, false);
    long settle = 2 * memoryReportingDelay();
    double user = 0, system = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(countLines(path));
        usleep((useconds_t)settle * 1000);
        double wall, readUser, readSystem;
        if (!readInFreshProcess(path, &wall, &readUser, &readSystem)) {
            state.SkipWithError("the read in a fresh process failed");
            return;
        }
        state.SetIterationTime(wall / 1e3);
        user += readUser;
        system += readSystem;
    }
    state.SetBytesProcessed(state.iterations() * fileSize(path));
    state.counters["user_ms"] = benchmark::Counter(user, benchmark::Counter::kAvgIterations);
    state.counters["sys_ms"] = benchmark::Counter(system, benchmark::Counter::kAvgIterations);
    state.counters["peak_MB"] = memory[copies->name].vak;
    state.counters["arrays_MB"] = memory[copies->name].arrays;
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
    measure(form->name, form->path(), true);
    timeReads(state, form->path(), readTiny);
    state.counters["peak_MB"] = memory[form->name].tiny;
}

// The processors the process may run on when the bench starts.
cpu_set_t allProcessors;

unsigned processorCount() {
    return (unsigned)CPU_COUNT(&allProcessors);
}

// Keeps the process, while it lives, to the first count of the processors it started with, so
// that a read on count threads has one processor for each.
class Pinned {
  public:
    explicit Pinned(unsigned count) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < (int)count; cpu++)
            if (CPU_ISSET(cpu, &allProcessors)) {
                CPU_SET(cpu, &set);
                kept++;
            }
        sched_setaffinity(0, sizeof set, &set);
        vakSetReadThreads(count);
    }
    ~Pinned() {
        sched_setaffinity(0, sizeof allProcessors, &allProcessors);
        vakSetReadThreads(1);
    }
};

// Peak memory of a read on every processor, per file.
std::map<std::string, double> threadPeaks;

// A read of a file on threads threads (0: every processor), each on a processor of its own.
void BM_vakReadOBJThreads(benchmark::State& state, const Copies* file, unsigned threads) {
    unsigned count = threads ? threads : processorCount();
    if (count > processorCount()) {
        state.SkipWithError("fewer processors than threads");
        return;
    }
    std::string path = file->path();
    if (threads == 0 && !threadPeaks.count(file->name)) {
        Pinned pinned(count);
        threadPeaks[file->name] = peakMegabytes([&] { readVak(path); });
        measure(file->name, path, false);
    }
    Pinned pinned(count);
    timeReads(state, path, readVak);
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

// What the closing tables take of one benchmark: its rate in MB/s and a read's user and system
// time in ms.
struct Figures {
    double rate = 0, user = 0, system = 0;
};

// The console report, with every benchmark's figures kept for the closing tables: the medians of
// repetitions where there are any, else the one run.
class TableReporter : public benchmark::ConsoleReporter {
  public:
    // Colours only on a terminal, so a saved report reads plainly.
    TableReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate ? !median : medians_.count(name) != 0)
                continue;
            if (median)
                medians_[name] = true;
            Figures& figures = figures_[name];
            figures.rate = counter(run, "bytes_per_second") / 1e6;
            figures.user = counter(run, "user_ms");
            figures.system = counter(run, "sys_ms");
        }
    }

    void printTable() const {
        printf("\n%-18s %9s %9s %6s %5s %8s %8s %8s %8s %7s %7s %7s %7s\n", "file", "vak MB/s",
               "tiny MB/s", "ratio", "goal", "vak usr", "vak sys", "tiny usr", "tiny sys", "fread",
               "memchr", "vak MB", "arrays");
        for (const Form& form : kForms) {
            Figures vak = get("BM_vakReadOBJ", form.name),
                    tiny = get("BM_tinyobjloader", form.name);
            Memory m = memoryOf(form.name);
            printf(
                "%-18s %9.0f %9.0f %6.2f %5.1f %8.1f %8.1f %8.1f %8.1f %7.0f %7.0f %7.1f %7.1f\n",
                form.name, vak.rate, tiny.rate, tiny.rate > 0 ? vak.rate / tiny.rate : 0.0,
                form.goal, vak.user, vak.system, tiny.user, tiny.system,
                get("BM_fread", form.name).rate, get("BM_memchrLines", form.name).rate, m.vak,
                m.arrays);
        }
        printf("\n%-18s %8s %9s %8s %8s %8s %9s %9s %7s %7s\n", "copies", "MB", "vak ms", "ns/B",
               "user ms", "sys ms", "ns/B rel", "cpu rel", "vak MB", "arrays");
        Figures one = get("BM_vakReadCopies", kCopies[0].name);
        double oneBytes = (double)fileSize(kCopies[0].path());
        for (const Copies& copies : kCopies)
            printCopies(copies.name, (double)fileSize(copies.path()),
                        get("BM_vakReadCopies", copies.name), one, oneBytes);
    }

  private:
    static double counter(const Run& run, const char* name) {
        auto found = run.counters.find(name);
        return found == run.counters.end() ? 0.0 : found->second.value;
    }
    Figures get(const char* benchmark, const char* file) const {
        auto found = figures_.find(std::string(benchmark) + "/" + file);
        return found == figures_.end() ? Figures() : found->second;
    }
    // One row of the copies' table: time per byte, wall and CPU, against one copy's.
    static void printCopies(const char* name, double bytes, const Figures& figures,
                            const Figures& one, double oneBytes) {
        double perByte = figures.rate > 0 ? 1e3 / figures.rate : 0;
        double onePerByte = one.rate > 0 ? 1e3 / one.rate : 0;
        double cpu = (figures.user + figures.system) / bytes,
               oneCpu = (one.user + one.system) / oneBytes;
        Memory m = memoryOf(name);
        printf("%-18s %8.0f %9.0f %8.3f %8.0f %8.0f %9.2f %9.2f %7.0f %7.0f\n", name, bytes / 1e6,
               bytes / 1e3 * perByte / 1e3, perByte, figures.user, figures.system,
               onePerByte > 0 ? perByte / onePerByte : 0.0, oneCpu > 0 ? cpu / oneCpu : 0.0, m.vak,
               m.arrays);
    }
    std::map<std::string, Figures> figures_;
    std::map<std::string, bool> medians_; // the benchmarks whose median is in figures_

  public:
    // The curve of each file read on threads: the rate on each count, and the speed-up against
    // one thread with its goal (5 on 8 threads; 0.7 times the processors, up to 8, on all), the
    // peak memory of a read on all and what the model's arrays take.
    void printThreads() const {
        unsigned all = processorCount();
        printf("\n%-15s %6s %8s %8s %8s %8s %8s %6s %5s %7s %5s %8s %7s\n", "threads: file", "MB",
               "1 MB/s", "2 MB/s", "4 MB/s", "8 MB/s", "all MB/s", "x8", "goal", "x all", "goal",
               "peak MB", "arrays");
        for (const Copies& file : kThreadFiles) {
            double rates[5];
            for (int i = 0; i < 5; i++)
                rates[i] =
                    get("BM_vakReadOBJThreads",
                        (std::string(file.name) + "/" + std::to_string(kThreadCounts[i])).c_str())
                        .rate;
            double one = rates[0] > 0 ? rates[0] : 1;
            auto peak = threadPeaks.find(file.name);
            printf(
                "%-15s %6.0f %8.0f %8.0f %8.0f %8.0f %8.0f %6.2f %5.1f %7.2f %5.1f %8.1f %7.1f\n",
                file.name, (double)fileSize(file.path()) / 1e6, rates[0], rates[1], rates[2],
                rates[3], rates[4], rates[3] / one, 5.0, rates[4] / one, 0.7 * (all < 8 ? all : 8),
                peak == threadPeaks.end() ? 0.0 : peak->second, memoryOf(file.name).arrays);
        }
        printf("(all: %u processors)\n", all);
    }
};

void registerForm(const Form& form) {
    std::string name = std::string("/") + form.name;
    benchmark::RegisterBenchmark(("BM_vakReadOBJ" + name).c_str(), BM_vakReadOBJ, form.name,
                                 form.path(), true)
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

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "--read-once") == 0)
        return readOnceAndReport(argv[2]);
    benchmark::Initialize(&argc, argv);
    for (const Form& form : kForms) {
        generate(form);
        registerForm(form);
    }
    for (const Copies& copies : kCopies) {
        if (copies.count > 1)
            generate(copies);
        benchmark::RegisterBenchmark((std::string("BM_vakReadCopies/") + copies.name).c_str(),
                                     BM_vakReadCopies, &copies)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
    }
    sched_getaffinity(0, sizeof allProcessors, &allProcessors);
    for (const Copies& file : kThreadFiles) {
        if (file.count > 1)
            generate(file);
        for (unsigned threads : kThreadCounts)
            benchmark::RegisterBenchmark(
                ("BM_vakReadOBJThreads/" + std::string(file.name) + "/" + std::to_string(threads))
                    .c_str(),
                BM_vakReadOBJThreads, &file, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(1);
    }
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTable();
    reporter.printThreads();
    benchmark::Shutdown();
    return 0;
}
