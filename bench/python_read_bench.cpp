// Reading a model of 1M vertices and 2M triangles from Python: vak.read(path), taking the
// vertices view and dropping the model, against vakReadOBJ and vakFreeModel from C, on the same
// generated file in the same process (the interpreter is embedded). The two alternate in every
// iteration, and the run ends with the median of each and their ratio: the module's own cost
// is its handler, the GIL and the wrapping, so the ratio should stay within 1.10.
#include "vak.h"

#include <benchmark/benchmark.h>
#include <pybind11/embed.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

const char kDir[] = "/tmp/vak-python-bench";
constexpr int kSide = 1000; // a kSide x kSide grid of vertices

std::string modelPath() {
    return std::string(kDir) + "/grid.obj";
}

// Writes, once, a wavy square grid of kSide x kSide vertices with a normal each, cut into quads
// of f v//vn corners; later runs reuse the file.
void generate() {
    std::string path = modelPath(), temporary = path + ".part";
    struct stat info;
    if (stat(path.c_str(), &info) == 0)
        return;
    mkdir(kDir, 0755);
    FILE* obj = fopen(temporary.c_str(), "w");
    if (!obj)
        abort();
    for (int pass = 0; pass < 2; pass++)
        for (int row = 0; row < kSide; row++)
            for (int column = 0; column < kSide; column++) {
                double x = column / (double)kSide, z = row / (double)kSide;
                double y = 0.05 * ((row * 7 + column * 13) % 17) / 17.0;
                if (pass == 0)
                    fprintf(obj, "v %.6f %.6f %.6f\n", x, y, z);
                else
                    fprintf(obj, "vn %.4f %.4f %.4f\n", -y, 1.0, y);
            }
    for (int row = 0; row + 1 < kSide; row++)
        for (int column = 0; column + 1 < kSide; column++) {
            int a = row * kSide + column + 1, b = a + 1, c = b + kSide, d = a + kSide;
            fprintf(obj, "f %d//%d %d//%d %d//%d %d//%d\n", a, a, b, b, c, c, d, d);
        }
    if (fclose(obj) != 0 || rename(temporary.c_str(), path.c_str()) != 0)
        abort();
}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

std::vector<double> cMilliseconds, pythonMilliseconds;

void BM_readFromCAndPython(benchmark::State& state) {
    std::string path = modelPath();
    py::object read = py::module_::import("vak").attr("read");
    for (auto _ : state) {
        double start = now();
        vakFreeModel(vakReadOBJ(path.c_str()));
        double middle = now();
        {
            py::object model = read(path);
            py::object vertices = model.attr("vertices");
            benchmark::DoNotOptimize(vertices.ptr());
        }
        double end = now();
        cMilliseconds.push_back(1e3 * (middle - start));
        pythonMilliseconds.push_back(1e3 * (end - middle));
    }
    state.counters["C_ms"] = median(cMilliseconds);
    state.counters["python_ms"] = median(pythonMilliseconds);
}
BENCHMARK(BM_readFromCAndPython)->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    generate();
    py::scoped_interpreter interpreter;
    py::module_::import("sys").attr("path").attr("insert")(0, VAK_PYTHON_DIR);
    benchmark::RunSpecifiedBenchmarks();
    double c = median(cMilliseconds), python = median(pythonMilliseconds);
    printf("\n%-8s %12s %12s %8s\n", "reads", "C ms", "Python ms", "ratio");
    printf("%-8zu %12.1f %12.1f %8.3f   (goal: at most 1.10)\n", cMilliseconds.size(), c, python,
           c > 0 ? python / c : 0.0);
    benchmark::Shutdown();
    return 0;
}
