// Facet and vertex normals with a 90 degree smoothing angle, against assimp's smooth-normal step
// on the same mesh (the peer), a plain area-weighted vertex-normal loop (the floor: every corner
// adds its triangle's cross product to its vertex, then each vertex is normalized) and the
// operations' own passes with their arithmetic left out: a height field with sharp ridges, about
// 1, 2 and 4 million triangles, so the sizes show whether the time grows linearly. Only the
// normal generation is timed.
#include "common.h"
#include "vak.h"

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

namespace {

// side x side vertices on a unit grid, two triangles per cell. Ridges every 8 columns with
// slopes of +-2 meet at about 127 degrees, beyond the smoothing angle, so the lists there split;
// a gentle wave elsewhere keeps every facet slightly different.
struct Mesh {
    uint32_t side;
    uint32_t numvertices() const {
        return side * side;
    }
    uint32_t numtriangles() const {
        return 2 * (side - 1) * (side - 1);
    }
    void vertex(uint32_t i, float* out) const {
        uint32_t x = i % side, y = i / side;
        float ridge = 2.0f * fabsf((float)(x % 8) - 4.0f);
        out[0] = (float)x;
        out[1] = (float)y;
        out[2] = ridge + 0.3f * sinf(0.05f * (float)x) * cosf(0.07f * (float)y);
    }
    // The 0-based vertices of triangle t, counter-clockwise seen from +z.
    void corners(uint32_t t, uint32_t* out) const {
        uint32_t cell = t / 2, x = cell % (side - 1), y = cell / (side - 1);
        uint32_t v = y * side + x;
        if (t % 2 == 0) {
            out[0] = v, out[1] = v + 1, out[2] = v + side + 1;
        } else {
            out[0] = v, out[1] = v + side + 1, out[2] = v + side;
        }
    }
};

// The mesh as a vak model, its vertices shared between triangles.
Model* vakModel(const Mesh& mesh) {
    Model* model = (Model*)calloc(1, sizeof(Model));
    model->numvertices = mesh.numvertices();
    model->vertices = (float*)calloc((size_t)(model->numvertices + 1) * 3, sizeof(float));
    for (uint32_t i = 0; i < model->numvertices; i++)
        mesh.vertex(i, &model->vertices[3 * (i + 1)]);
    model->numtriangles = mesh.numtriangles();
    model->triangles = (Triangle*)calloc(model->numtriangles, sizeof(Triangle));
    for (uint32_t t = 0; t < model->numtriangles; t++) {
        uint32_t corners[3];
        mesh.corners(t, corners);
        for (int c = 0; c < 3; c++)
            model->triangles[t].vindex[c] = corners[c] + 1;
    }
    return model;
}

// The model as a reader leaves it: no facet normals, no normals, no facet or normal indices.
void forgetNormals(Model* model) {
    free(model->facetnorms);
    free(model->normals);
    model->facetnorms = model->normals = nullptr;
    model->numfacetnorms = model->numnormals = 0;
    for (uint32_t t = 0; t < model->numtriangles; t++) {
        model->triangles[t].findex = 0;
        memset(model->triangles[t].nindex, 0, sizeof model->triangles[t].nindex);
    }
}

// Facet and vertex normals, as a program computes them: once after reading, on a model that has
// none yet (fresh), or again over the ones the last call made, as after an edit that keeps the
// mesh's size, where the arrays are written over in place.
void vakNormals(benchmark::State& state, bool fresh) {
    Mesh mesh = {(uint32_t)state.range(0)};
    Model* model = vakModel(mesh);
    for (auto _ : state) {
        if (fresh) {
            state.PauseTiming();
            forgetNormals(model);
            state.ResumeTiming();
        }
        vakComputeFacetNormals(model);
        vakVertexNormals(model, 90);
        benchmark::DoNotOptimize(model->normals);
    }
    state.counters["triangles"] = mesh.numtriangles();
    state.counters["normals"] = model->numnormals;
    state.SetItemsProcessed(state.iterations() * mesh.numtriangles());
    vakFreeModel(model);
}

void BM_VakNormals(benchmark::State& state) {
    vakNormals(state, true);
}

void BM_VakNormalsAgain(benchmark::State& state) {
    vakNormals(state, false);
}

// The floor: what any vertex normal costs, one pass over the triangles and one over the vertices.
// Like the operations it is compared with, it returns a new array on every call, from calloc as
// the library's arrays are: what fresh memory costs falls on both.
float* areaWeightedNormals(const Model* model) {
    float* normals = (float*)calloc(((size_t)model->numvertices + 1) * 3, sizeof(float));
    const float* vertices = model->vertices;
    for (uint32_t t = 0; t < model->numtriangles; t++) {
        const uint32_t* corner = model->triangles[t].vindex;
        const float *a = &vertices[3 * corner[0]], *b = &vertices[3 * corner[1]],
                    *c = &vertices[3 * corner[2]];
        float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                      u[0] * v[1] - u[1] * v[0]};
        for (int k = 0; k < 3; k++)
            for (int j = 0; j < 3; j++)
                normals[3 * corner[k] + j] += n[j];
    }
    for (uint32_t i = 1; i <= model->numvertices; i++) {
        float* n = &normals[3 * i];
        float length = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (length > 0)
            for (int j = 0; j < 3; j++)
                n[j] /= length;
    }
    return normals;
}

void BM_AreaWeightedLoop(benchmark::State& state) {
    Mesh mesh = {(uint32_t)state.range(0)};
    Model* model = vakModel(mesh);
    for (auto _ : state) {
        float* normals = areaWeightedNormals(model);
        benchmark::DoNotOptimize(normals);
        free(normals);
    }
    state.counters["triangles"] = mesh.numtriangles();
    state.SetItemsProcessed(state.iterations() * mesh.numtriangles());
    vakFreeModel(model);
}

// The memory work of the two operations with their arithmetic left out: the passes they make
// over the triangles, in their directions, and the arrays they allocate, the same way, with
// nothing computed that a pass does not need to touch its memory. Facet normals: a forward pass
// that sets each findex and writes a facet normal from the three corners. Vertex normals: the
// 32-byte vertex records; a backward pass that counts each corner at its vertex and adds its
// facet; a pass over the vertices that writes one normal each; a backward pass that gives every
// corner its vertex's index. How far this alone lies above the floor is the part of the gap
// that no arithmetic can close.
void walksWithoutArithmetic(Model* model) {
    struct Vertex {
        uint32_t corners, index;
        float sum[3], reference[3];
    };
    uint32_t numtriangles = model->numtriangles, numvertices = model->numvertices;
    Triangle* triangles = model->triangles;
    const float* positions = model->vertices;
    float* facetnorms = (float*)vakAllocUncleared(((uint64_t)numtriangles + 1) * 3, sizeof(float));
    for (uint32_t t = 0; t < numtriangles; t++) {
        const uint32_t* corner = triangles[t].vindex;
        triangles[t].findex = t + 1;
        for (int k = 0; k < 3; k++)
            facetnorms[3 * (t + 1) + k] = positions[3 * corner[0] + k] +
                                          positions[3 * corner[1] + k] +
                                          positions[3 * corner[2] + k];
    }
    Vertex* vertices = (Vertex*)vakAlloc((uint64_t)numvertices + 1, sizeof(Vertex));
    for (uint32_t t = numtriangles; t-- > 0;) {
        const float* facet = &facetnorms[3 * triangles[t].findex];
        for (int c = 2; c >= 0; c--) {
            Vertex* vertex = &vertices[triangles[t].vindex[c]];
            vertex->corners++;
            for (int k = 0; k < 3; k++)
                vertex->sum[k] += facet[k];
        }
    }
    float* normals = (float*)vakAllocUncleared(((uint64_t)numvertices + 1) * 3, sizeof(float));
    for (uint32_t i = 1; i <= numvertices; i++) {
        vertices[i].index = i;
        memcpy(&normals[3 * i], vertices[i].sum, 3 * sizeof(float));
    }
    for (uint32_t t = numtriangles; t-- > 0;)
        for (int c = 2; c >= 0; c--)
            triangles[t].nindex[c] = vertices[triangles[t].vindex[c]].index;
    free(vertices);
    model->facetnorms = facetnorms;
    model->normals = normals;
}

void BM_WalksWithoutArithmetic(benchmark::State& state) {
    Mesh mesh = {(uint32_t)state.range(0)};
    Model* model = vakModel(mesh);
    for (auto _ : state) {
        state.PauseTiming();
        forgetNormals(model);
        state.ResumeTiming();
        walksWithoutArithmetic(model);
        benchmark::DoNotOptimize(model->normals);
    }
    state.counters["triangles"] = mesh.numtriangles();
    state.SetItemsProcessed(state.iterations() * mesh.numtriangles());
    vakFreeModel(model);
}

// An importer holding a scene whose one mesh is the grid, with a vertex per triangle corner as
// assimp's importers produce it; the smooth-normal step joins corners by position itself. The
// scene comes from a one-triangle OBJ read from memory, the only public way to give an
// importer a scene, whose mesh is then replaced.
std::unique_ptr<Assimp::Importer> assimpImporter(const Mesh& mesh) {
    static const char kTriangle[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    auto importer = std::make_unique<Assimp::Importer>();
    const aiScene* scene = importer->ReadFileFromMemory(kTriangle, strlen(kTriangle), 0, "obj");
    if (!scene || scene->mNumMeshes != 1)
        abort();
    aiMesh* target = scene->mMeshes[0];
    delete[] target->mVertices;
    delete[] target->mNormals;
    delete[] target->mFaces;
    target->mNormals = nullptr;
    target->mNumFaces = mesh.numtriangles();
    target->mNumVertices = 3 * target->mNumFaces;
    target->mVertices = new aiVector3D[target->mNumVertices];
    target->mFaces = new aiFace[target->mNumFaces];
    for (uint32_t t = 0; t < target->mNumFaces; t++) {
        uint32_t corners[3];
        mesh.corners(t, corners);
        aiFace& face = target->mFaces[t];
        face.mNumIndices = 3;
        face.mIndices = new unsigned int[3];
        for (int c = 0; c < 3; c++) {
            float position[3];
            mesh.vertex(corners[c], position);
            target->mVertices[3 * t + c] = aiVector3D(position[0], position[1], position[2]);
            face.mIndices[c] = 3 * t + c;
        }
    }
    target->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    importer->SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, 90.0f);
    return importer;
}

void BM_AssimpSmoothNormals(benchmark::State& state) {
    Mesh mesh = {(uint32_t)state.range(0)};
    std::unique_ptr<Assimp::Importer> importer = assimpImporter(mesh);
    aiMesh* target = importer->GetScene()->mMeshes[0];
    for (auto _ : state) {
        state.PauseTiming();
        delete[] target->mNormals;
        target->mNormals = nullptr;
        state.ResumeTiming();
        importer->ApplyPostProcessing(aiProcess_GenSmoothNormals);
        if (!target->mNormals)
            abort();
    }
    state.counters["triangles"] = mesh.numtriangles();
    state.SetItemsProcessed(state.iterations() * mesh.numtriangles());
}

// 708, 1001 and 1415 vertices a side: 999,698, 2,000,000 and 3,998,792 triangles.
BENCHMARK(BM_VakNormals)
    ->Arg(708)
    ->Arg(1001)
    ->Arg(1415)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_VakNormalsAgain)
    ->Arg(708)
    ->Arg(1001)
    ->Arg(1415)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_AreaWeightedLoop)
    ->Arg(708)
    ->Arg(1001)
    ->Arg(1415)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WalksWithoutArithmetic)
    ->Arg(708)
    ->Arg(1001)
    ->Arg(1415)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_AssimpSmoothNormals)
    ->Arg(1001)
    ->Arg(1415)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
