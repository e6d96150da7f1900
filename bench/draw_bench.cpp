// Drawing the bundled model as the viewer does, once per frame: vakDraw in immediate mode
// against replaying the display list vakCompileList recorded, plain and textured. Each frame ends
// with glFinish, so the time includes the driver's work; run it under Xvfb to measure Mesa's
// software renderer.
#include "vak.h"

#include <GL/glut.h>
#include <benchmark/benchmark.h>

#include <stdio.h>

namespace {

const uint32_t kMode = MODE_SMOOTH | MODE_MATERIAL;
const uint32_t kTexturedMode = MODE_SMOOTH | MODE_TEXTURE | MODE_MATERIAL;

// A GLUT window of the viewer's default size with the viewer's projection, light and turn, and
// bronco.obj prepared as the viewer prepares it. Made once, on first use.
Model* scene() {
    static Model* model = nullptr;
    if (model)
        return model;
    int argc = 1;
    char name[] = "vak-draw_bench";
    char* argv[] = {name, nullptr};
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(300, 300);
    glutCreateWindow(name);
    glViewport(0, 0, 300, 300);
    glMatrixMode(GL_PROJECTION);
    glOrtho(-1.15, 1.15, -1.15, 1.15, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const GLfloat pos[4] = {0, 1, 1, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, pos);
    glRotatef(90, 0, 1, 0);
    model = vakReadOBJ(VAK_SOURCE_DIR "/assets/bronco.obj");
    vakFitUnitCube(model);
    vakComputeFacetNormals(model);
    vakVertexNormals(model, 90.0f);
    return model;
}

// The bundled model again, with planar texture coordinates and a texture of its own for each
// material, so drawing switches textures wherever it switches materials, as a textured model
// with one image per material does. The textures are 256 texels square, a checkerboard.
Model* texturedScene() {
    static Model* model = nullptr;
    if (model)
        return model;
    scene();
    model = vakReadOBJ(VAK_SOURCE_DIR "/assets/bronco.obj");
    vakFitUnitCube(model);
    vakComputeFacetNormals(model);
    vakVertexNormals(model, 90.0f);
    vakPlanarTexCoords(model);
    const int side = 256;
    static unsigned char pixels[side * side * 4];
    for (uint32_t m = 0; m < model->nummaterials; m++) {
        for (int i = 0; i < side * side; i++) {
            bool dark = ((i % side) / 32 + (i / side) / 32) % 2;
            for (int c = 0; c < 4; c++)
                pixels[4 * i + c] = dark ? (unsigned char)(40 * (m % 4) + 20 * c) : 255;
        }
        glGenTextures(1, &model->materials[m].texture);
        glBindTexture(GL_TEXTURE_2D, model->materials[m].texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return model;
}

void frames(benchmark::State& state, const Model* model, void (*draw)(const Model*)) {
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw(model);
        glFinish();
    }
    state.counters["triangles/s"] =
        benchmark::Counter(model->numtriangles, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DrawImmediate(benchmark::State& state) {
    frames(state, scene(), [](const Model* model) { vakDraw(model, kMode); });
}

void BM_DrawList(benchmark::State& state) {
    static unsigned int list = vakCompileList(scene(), kMode);
    frames(state, scene(), [](const Model*) { glCallList(list); });
}

void BM_DrawTexturedImmediate(benchmark::State& state) {
    frames(state, texturedScene(), [](const Model* model) { vakDraw(model, kTexturedMode); });
}

void BM_DrawTexturedList(benchmark::State& state) {
    static unsigned int list = vakCompileList(texturedScene(), kTexturedMode);
    frames(state, texturedScene(), [](const Model*) { glCallList(list); });
}

// The work runs on the driver's threads as well, so wall-clock time is what a frame costs.
BENCHMARK(BM_DrawImmediate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawTexturedImmediate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawTexturedList)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
