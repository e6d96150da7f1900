// Welding generated positions, half of them near-duplicates within the tolerance or exact
// duplicates, shuffled: vakMergeVertices at 1M to 4M vertices (the work should grow linearly),
// meshoptimizer's weld of exact duplicates on the same positions (the peer: one hash lookup per
// vertex), and the quadratic first-match definition on 20,000 vertices for scale. A grid spaced
// exactly the tolerance apart shows the densest cells there are, where nothing welds. Colliding
// vertices lie in cells that all hash alike under the key of the weld's first attempt, as an
// attacker who knew that key would place them; random ones of the same number beside them.
#include "../tests/weld_reference.h"
#include "internal.h"
#include "vak.h"

#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <vector>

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

void merge(benchmark::State& state, const std::vector<float>& points, float epsilon) {
    uint32_t distinct = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Model* model = modelOf(points);
        state.ResumeTiming();
        vakMergeVertices(model, epsilon);
        state.PauseTiming();
        distinct = model->numvertices;
        vakFreeModel(model);
        state.ResumeTiming();
    }
    state.counters["distinct"] = distinct;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void mergeVertices(benchmark::State& state) {
    merge(state, positions((uint32_t)state.range(0)), kEpsilon);
}

void mergeExactDuplicates(benchmark::State& state) {
    merge(state, positions((uint32_t)state.range(0), 0), kEpsilon);
}

// count positions as a 1-based array: the centres of count cells of kGridEpsilon, 8 of it wide,
// that all hash alike under the key kEveryCellAlike.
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
    merge(state, colliding((uint32_t)state.range(0)), kGridEpsilon);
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
    merge(state, scattered((uint32_t)state.range(0)), kGridEpsilon);
}

void mergeVerticesOfAGrid(benchmark::State& state) {
    merge(state, grid((uint32_t)state.range(0)), kGridEpsilon);
}

// The same weld as meshoptimizer does it, for exact duplicates only: the remap, then the index
// and vertex buffers rewritten by it.
void meshoptimizerWeldOf(benchmark::State& state, const std::vector<float>& points) {
    size_t count = (size_t)state.range(0);
    const float* vertices = points.data() + 3;
    std::vector<unsigned int> indices(count / 3 * 3), remap(count);
    std::vector<float> welded(3 * count);
    size_t distinct = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < indices.size(); i++)
            indices[i] = (unsigned int)i;
        state.ResumeTiming();
        distinct = meshopt_generateVertexRemap(remap.data(), nullptr, count, vertices, count,
                                               3 * sizeof(float));
        meshopt_remapIndexBuffer(indices.data(), indices.data(), indices.size(), remap.data());
        meshopt_remapVertexBuffer(welded.data(), vertices, count, 3 * sizeof(float), remap.data());
        benchmark::DoNotOptimize(welded.data());
    }
    state.counters["distinct"] = (double)distinct;
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void meshoptimizerWeld(benchmark::State& state) {
    meshoptimizerWeldOf(state, positions((uint32_t)state.range(0)));
}

void meshoptimizerWeldOfExactDuplicates(benchmark::State& state) {
    meshoptimizerWeldOf(state, positions((uint32_t)state.range(0), 0));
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

BENCHMARK(mergeVertices)->Arg(1000000)->Arg(2000000)->Arg(4000000)->Unit(benchmark::kMillisecond);
BENCHMARK(meshoptimizerWeld)
    ->Arg(1000000)
    ->Arg(2000000)
    ->Arg(4000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(mergeExactDuplicates)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond);
BENCHMARK(meshoptimizerWeldOfExactDuplicates)
    ->Arg(1000000)
    ->Arg(2000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(mergeVerticesOfAGrid)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(mergeRandomVertices)->Arg(131072)->Unit(benchmark::kMillisecond);
BENCHMARK(mergeCollidingVertices)->Arg(131072)->Unit(benchmark::kMillisecond);
BENCHMARK(quadraticDefinition)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
