// The viewer's frame for a named model of 2 million triangles, a flat 1000 by 1000 grid of quads:
// replaying the display list the viewer records when the model loads, against sending the model
// in immediate mode on every frame as the bundled model is sent. Each frame ends with glFinish,
// so the time includes the driver's work. Run it with a display, e.g. under a private Xvfb server:
//   tests/with_display.sh build/bench/vak-frame_bench --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include "scene.h"
#include "vak.h"

#include <GL/glut.h>
#include <benchmark/benchmark.h>

#include <string>

namespace {

const int kSide = 1000; // quads along each side of the grid
const int kWindow = 640;

// The grid as OBJ text, gently waved in z so that its normals differ.
std::string gridText() {
    std::string text;
    text.reserve((size_t)64 * (kSide + 1) * (kSide + 1));
    char line[96];
    for (int j = 0; j <= kSide; j++)
        for (int i = 0; i <= kSide; i++)
            text.append(line, snprintf(line, sizeof line, "v %d %d %d\n", i, j, (i + j) % 3));
    for (int j = 0; j < kSide; j++)
        for (int i = 0; i < kSide; i++) {
            int a = 1 + j * (kSide + 1) + i;
            text.append(line, snprintf(line, sizeof line, "f %d %d %d %d\n", a, a + 1,
                                       a + kSide + 2, a + kSide + 1));
        }
    return text;
}

// A window set up as the viewer sets one up for a named model, and the grid prepared, framed and
// recorded as the viewer does it. Made once, on first use.
struct Scene {
    Model* model;
    uint32_t mode;
    vakscene::Turn turn;
    unsigned int list;
};

const Scene& scene() {
    static Scene scene = [] {
        int argc = 1;
        char name[] = "vak-frame_bench";
        char* argv[] = {name, nullptr};
        glutInit(&argc, argv);
        glutInitWindowSize(kWindow, kWindow);
        glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
        glutCreateWindow(name);
        vakscene::setUp(1);
        std::string text = gridText();
        Model* model = vakReadOBJFromMemory(text.data(), text.size(), "grid.obj");
        vakscene::prepare(model);
        uint32_t mode = vakscene::drawMode(model);
        return Scene{model, mode, vakscene::firstTurn(model), vakCompileList(model, mode)};
    }();
    return scene;
}

void frames(benchmark::State& state, unsigned int list) {
    const Scene& s = scene();
    for (auto _ : state) {
        vakscene::drawFrame(s.model, s.mode, list, s.turn, 0, 0);
        glFinish();
    }
    state.counters["frames/s"] =
        benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FrameFromList(benchmark::State& state) {
    frames(state, scene().list);
}

void BM_FrameImmediate(benchmark::State& state) {
    frames(state, 0);
}

// The work runs on the driver's threads as well, so wall-clock time is what a frame costs.
BENCHMARK(BM_FrameFromList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameImmediate)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
