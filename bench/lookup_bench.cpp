// Reading files with many groups and materials: the cost of finding each group and material by
// name. Each case runs at 20k, 40k and 80k names; a read that grows linearly costs 4 times as
// much at 80k as at 20k, one that walks a list at every statement 16 times.
#include "vak.h"

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

namespace {

const char kDir[] = "/tmp/vak-lookup-bench";

std::string path(const std::string& name) {
    return std::string(kDir) + "/" + name;
}

void writeFile(const std::string& name, const std::string& text) {
    mkdir(kDir, 0755);
    FILE* file = fopen(path(name).c_str(), "w");
    if (!file || fwrite(text.data(), 1, text.size(), file) != text.size() || fclose(file) != 0)
        abort();
}

// n groups, one triangle each, the way a CAD export names its parts.
std::string groupsFile(int n) {
    std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    for (int i = 0; i < n; i++)
        text += "g part" + std::to_string(i) + "\nf 1 2 3\n";
    return text;
}

// A library of n materials, and an OBJ that names them alternating from both ends.
std::string materialsLibrary(int n) {
    std::string text;
    for (int i = 0; i < n; i++)
        text += "newmtl m" + std::to_string(i) + "\nKd 0.5 0.5 0.5\n";
    return text;
}
std::string materialsFile(int n) {
    std::string text = "mtllib lookup.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n";
    for (int i = 0; i < n; i++)
        text += "usemtl m" + std::to_string(i % 2 ? n - 1 - i / 2 : i / 2) + "\nf 1 2 3\n";
    return text;
}

// n mtllib lines naming one library of 1000 materials.
std::string repeatedLibraryFile(int n) {
    std::string text;
    for (int i = 0; i < n; i++)
        text += "mtllib lookup.mtl\n";
    return text;
}

void read(benchmark::State& state, const std::string& obj) {
    for (auto _ : state)
        vakFreeModel(vakReadOBJ(obj.c_str()));
    state.counters["names"] = (double)state.range(0);
}

void BM_Groups(benchmark::State& state) {
    writeFile("groups.obj", groupsFile((int)state.range(0)));
    read(state, path("groups.obj"));
}
BENCHMARK(BM_Groups)->Arg(20000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond);

void BM_Materials(benchmark::State& state) {
    writeFile("lookup.mtl", materialsLibrary((int)state.range(0)));
    writeFile("materials.obj", materialsFile((int)state.range(0)));
    read(state, path("materials.obj"));
}
BENCHMARK(BM_Materials)->Arg(20000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond);

void BM_RepeatedLibrary(benchmark::State& state) {
    writeFile("lookup.mtl", materialsLibrary(1000));
    writeFile("repeated.obj", repeatedLibraryFile((int)state.range(0)));
    read(state, path("repeated.obj"));
}
BENCHMARK(BM_RepeatedLibrary)->Arg(20000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
