// Welding generated positions, half of them near-duplicates within the tolerance or exact
// duplicates, shuffled: vakMergeVertices at 1M to 4M vertices (the work should grow linearly),
// meshoptimizer's weld of exact duplicates on the same positions (the peer: one hash lookup per
// vertex), and the quadratic first-match definition on 20,000 vertices for scale. A grid spaced
// exactly the tolerance apart shows the densest cells there are, where nothing welds. Colliding
// vertices lie in cells that all hash alike under the key of the weld's first attempt, as an
// attacker who knew that key would place them; random ones of the same number beside them.
//
// Memory is the peak of the heap above where it stood before the call, counted by this program's
// own malloc, per input vertex: for vak the whole vakMergeVertices, for meshoptimizer the remap
// it fills and its own table, leaving out the welded vertex buffer, which for vak is the model's
// own array. The run ends with a table of both sets side by side: times (the median of every call
// of each benchmark, repetitions included), their ratio and memory.
#include "../tests/weld_reference.h"
#include "weld.h"
#include "vak.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <meshoptimizer.h>

#include <errno.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

// The heap as this program sees it: every block that malloc and its kin hand out, by its usable
// size, on top of the C library's own allocator. The weld runs on one thread.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

size_t heapBytes, heapPeak;

void* counted(void* block) {
    if (block) {
        heapBytes += malloc_usable_size(block);
        heapPeak = std::max(heapPeak, heapBytes);
    }
    return block;
}

void uncount(void* block) {
    if (block)
        heapBytes -= malloc_usable_size(block);
}

// The peak of the heap above its level when the measure began.
class HeapPeak {
  public:
    HeapPeak() : base_(heapBytes) {
        heapPeak = heapBytes;
    }
    double bytes() const {
        return (double)(heapPeak - base_);
    }

  private:
    size_t base_;
};

} // namespace

extern "C" {
void* malloc(size_t size) {
    return counted(__libc_malloc(size));
}
void* calloc(size_t count, size_t size) {
    return counted(__libc_calloc(count, size));
}
void* realloc(void* block, size_t size) {
    uncount(block);
    void* moved = __libc_realloc(block, size);
    // A failed realloc keeps the block as it was.
    return counted(moved || !size ? moved : block);
}
void free(void* block) {
    uncount(block);
    __libc_free(block);
}
void* memalign(size_t alignment, size_t size) {
    return counted(__libc_memalign(alignment, size));
}
void* aligned_alloc(size_t alignment, size_t size) {
    return memalign(alignment, size);
}
int posix_memalign(void** block, size_t alignment, size_t size) {
    *block = memalign(alignment, size);
    return *block ? 0 : ENOMEM;
}
}

namespace {

constexpr float kEpsilon = 1e-5f;
constexpr float kGridEpsilon = 1;

// A fixed seed, so every run welds the same positions.
constexpr uint32_t kSeed = 1;

// The 1-based array of triples points with its triples in a fixed random order.
std::vector<float> shuffled(std::vector<float> points) {
    std::mt19937 random(kSeed);
    for (size_t i = points.size() / 3 - 1; i > 1; i--) {
        size_t j = 1 + random() % i;
        for (int k = 0; k < 3; k++)
            std::swap(points[3 * i + k], points[3 * j + k]);
    }
    return points;
}

// count positions as a 1-based array: count / 2 points spread over the cube from -1 to 1, each
// once more within spread of itself, in shuffled order.
std::vector<float> positions(uint32_t count, float spread = kEpsilon / 2) {
    std::mt19937 random(kSeed);
    std::uniform_real_distribution<float> cube(-1, 1), jitter(-spread, spread);
    std::vector<float> points;
    for (uint32_t i = 0; i < count / 2; i++) {
        float p[3] = {cube(random), cube(random), cube(random)};
        points.insert(points.end(), p, p + 3);
        for (float& c : p)
            c += jitter(random);
        points.insert(points.end(), p, p + 3);
    }
    for (uint32_t i = (uint32_t)(points.size() / 3); i < count; i++)
        points.insert(points.end(), {cube(random), cube(random), cube(random)});
    points.insert(points.begin(), 3, 0.0f);
    return shuffled(points);
}

// count positions as a 1-based array: points of the whole-number grid, which are exactly
// kGridEpsilon apart, so none of them welds but every cell is as full as it can be, in shuffled
// order.
std::vector<float> grid(uint32_t count) {
    std::vector<float> points(3, 0.0f);
    uint32_t side = (uint32_t)cbrt((double)count) + 1;
    for (uint32_t i = 0; i < count; i++)
        points.insert(points.end(),
                      {(float)(i % side), (float)(i / side % side), (float)(i / side / side)});
    return shuffled(points);
}

// A model of the positions with one triangle per three of them, each vertex named once.
Model* modelOf(const std::vector<float>& points) {
    uint32_t count = (uint32_t)(points.size() / 3 - 1);
    Model* model = (Model*)calloc(1, sizeof(Model));
    model->numvertices = count;
    model->vertices = (float*)malloc(points.size() * sizeof(float));
    memcpy(model->vertices, points.data(), points.size() * sizeof(float));
    model->numtriangles = count / 3;
    model->triangles = (Triangle*)calloc(count / 3, sizeof(Triangle));
    for (uint32_t t = 0; t < count / 3; t++)
        for (int k = 0; k < 3; k++)
            model->triangles[t].vindex[k] = 3 * t + k + 1;
    return model;
}

// What each call of a benchmark measured, by its name and count, for the closing table: the
// milliseconds of one weld and the heap peak per vertex.
struct Measures {
    std::vector<double> milliseconds;
    double bytes = 0;
};
std::map<std::string, Measures> measures;

void record(const char* name, const benchmark::State& state, double seconds, double bytes) {
    Measures& m = measures[std::string(name) + "/" + std::to_string(state.range(0))];
    m.milliseconds.push_back(1e3 * seconds / (double)state.iterations());
    m.bytes = bytes / (double)state.range(0);
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void merge(benchmark::State& state, const char* name, const std::vector<float>& points,
           float epsilon) {
    uint32_t distinct = 0;
    double bytes = 0, seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Model* model = modelOf(points);
        HeapPeak peak;
        state.ResumeTiming();
        double start = now();
        vakMergeVertices(model, epsilon);
        seconds += now() - start;
        state.PauseTiming();
        bytes = peak.bytes();
        distinct = model->numvertices;
        vakFreeModel(model);
        state.ResumeTiming();
    }
    state.counters["distinct"] = distinct;
    state.counters["bytes_per_vertex"] = bytes / (double)state.range(0);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    record(name, state, seconds, bytes);
}

void mergeVertices(benchmark::State& state) {
    merge(state, "mergeVertices", positions((uint32_t)state.range(0)), kEpsilon);
}

void mergeExactDuplicates(benchmark::State& state) {
    merge(state, "mergeExactDuplicates", positions((uint32_t)state.range(0), 0), kEpsilon);
}

// count positions as a 1-based array: points 8 kGridEpsilon apart, whose cells all hash alike
// under the key kEveryCellAlike.
const VakWeldKey kEveryCellAlike = {{0, 0, 0}, 0};

std::vector<float> colliding(uint32_t count) {
    std::vector<float> points(3, 0.0f);
    uint32_t side = (uint32_t)sqrt((double)count) + 1;
    for (uint32_t i = 0; i < count; i++)
        points.insert(points.end(),
                      {8.0f * (float)(i % side) + 4, 8.0f * (float)(i / side) + 4, 4});
    return shuffled(points);
}

void mergeCollidingVertices(benchmark::State& state) {
    vakWeldProbe.pinned = true;
    vakWeldProbe.key = kEveryCellAlike;
    merge(state, "mergeCollidingVertices", colliding((uint32_t)state.range(0)), kGridEpsilon);
    vakWeldProbe.pinned = false;
}

// count positions as a 1-based array, random over the square that colliding(count) covers.
std::vector<float> scattered(uint32_t count) {
    std::mt19937 random(kSeed);
    std::uniform_real_distribution<float> square(0,
                                                 8.0f * (float)((uint32_t)sqrt((double)count) + 1));
    std::vector<float> points(3, 0.0f);
    for (uint32_t i = 0; i < count; i++)
        points.insert(points.end(), {square(random), square(random), 4});
    return points;
}

void mergeRandomVertices(benchmark::State& state) {
    merge(state, "mergeRandomVertices", scattered((uint32_t)state.range(0)), kGridEpsilon);
}

void mergeVerticesOfAGrid(benchmark::State& state) {
    merge(state, "mergeVerticesOfAGrid", grid((uint32_t)state.range(0)), kGridEpsilon);
}

// The same weld as meshoptimizer does it, for exact duplicates only: the remap, then the index
// and vertex buffers rewritten by it. The remap and the welded buffer are allocated in the timed
// part, as vakMergeVertices allocates what it needs.
void meshoptimizerWeldOf(benchmark::State& state, const char* name,
                         const std::vector<float>& points) {
    size_t count = (size_t)state.range(0);
    const float* vertices = points.data() + 3;
    std::vector<unsigned int> indices(count / 3 * 3);
    size_t distinct = 0;
    double bytes = 0, seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < indices.size(); i++)
            indices[i] = (unsigned int)i;
        HeapPeak peak;
        state.ResumeTiming();
        double start = now();
        unsigned int* remap = (unsigned int*)malloc(count * sizeof(unsigned int));
        distinct =
            meshopt_generateVertexRemap(remap, nullptr, count, vertices, count, 3 * sizeof(float));
        bytes = peak.bytes();
        meshopt_remapIndexBuffer(indices.data(), indices.data(), indices.size(), remap);
        float* welded = (float*)malloc(distinct * 3 * sizeof(float));
        meshopt_remapVertexBuffer(welded, vertices, count, 3 * sizeof(float), remap);
        free(remap);
        seconds += now() - start;
        benchmark::DoNotOptimize(welded);
        state.PauseTiming();
        free(welded);
        state.ResumeTiming();
    }
    state.counters["distinct"] = (double)distinct;
    state.counters["bytes_per_vertex"] = bytes / (double)count;
    state.SetItemsProcessed(state.iterations() * state.range(0));
    record(name, state, seconds, bytes);
}

void meshoptimizerWeld(benchmark::State& state) {
    meshoptimizerWeldOf(state, "meshoptimizerWeld", positions((uint32_t)state.range(0)));
}

void meshoptimizerWeldOfExactDuplicates(benchmark::State& state) {
    meshoptimizerWeldOf(state, "meshoptimizerWeldOfExactDuplicates",
                        positions((uint32_t)state.range(0), 0));
}

void quadraticDefinition(benchmark::State& state) {
    std::vector<float> points = positions((uint32_t)state.range(0));
    size_t distinct = 0;
    for (auto _ : state) {
        vaktest::ReferenceWeld weld =
            vaktest::referenceWeld(points.data(), (uint32_t)state.range(0), kEpsilon);
        distinct = weld.collected.size() / 3 - 1;
    }
    state.counters["distinct"] = (double)distinct;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

const int64_t kCounts[] = {1000000, 2000000, 4000000};
const benchmark::TimeUnit kUnit = benchmark::kMillisecond;

BENCHMARK(mergeVertices)->Arg(kCounts[0])->Arg(kCounts[1])->Arg(kCounts[2])->Unit(kUnit);
BENCHMARK(meshoptimizerWeld)->Arg(kCounts[0])->Arg(kCounts[1])->Arg(kCounts[2])->Unit(kUnit);
BENCHMARK(mergeExactDuplicates)->Arg(kCounts[0])->Arg(kCounts[1])->Arg(kCounts[2])->Unit(kUnit);
BENCHMARK(meshoptimizerWeldOfExactDuplicates)
    ->Arg(kCounts[0])
    ->Arg(kCounts[1])
    ->Arg(kCounts[2])
    ->Unit(kUnit);
BENCHMARK(mergeVerticesOfAGrid)->Arg(1000000)->Unit(kUnit);
BENCHMARK(mergeRandomVertices)->Arg(131072)->Unit(kUnit);
BENCHMARK(mergeCollidingVertices)->Arg(131072)->Unit(kUnit);
BENCHMARK(quadraticDefinition)->Arg(20000)->Unit(kUnit);

// A set of positions and the two benchmarks that weld it, vak's and meshoptimizer's.
struct Row {
    const char* set;
    const char* vak;
    const char* peer;
};

const Row kRows[] = {
    {"half near-duplicates", "mergeVertices", "meshoptimizerWeld"},
    {"exact duplicates", "mergeExactDuplicates", "meshoptimizerWeldOfExactDuplicates"}};

void printTable() {
    printf("\n%-22s %9s %9s %11s %7s %11s %11s\n", "set", "vertices", "vak ms", "meshopt ms",
           "ratio", "vak B/v", "meshopt B/v");
    for (const Row& row : kRows)
        for (int64_t count : kCounts) {
            std::string suffix = "/" + std::to_string(count);
            const Measures& vak = measures[row.vak + suffix];
            const Measures& peer = measures[row.peer + suffix];
            double vakTime = median(vak.milliseconds), peerTime = median(peer.milliseconds);
            printf("%-22s %9lld %9.1f %11.1f %7.2f %11.1f %11.1f\n", row.set, (long long)count,
                   vakTime, peerTime, peerTime > 0 ? vakTime / peerTime : 0.0, vak.bytes,
                   peer.bytes);
        }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    printTable();
    benchmark::Shutdown();
    return 0;
}
