// Scanner throughput on generated OBJ text of the kind the readers spend their time on: vertex,
// texture coordinate and normal lines and faces of the v/t/n form.
#include "scan.h"

#include <benchmark/benchmark.h>

#include <stdio.h>

#include <random>
#include <string>

namespace {

// Generated statements in a temporary file, written once: vertices, texture coordinates and normals
// (about 40 MB) and faces of the v/t/n form (about 50 MB).
enum Kind { kVertices, kFaces };

FILE* objText(Kind kind) {
    static FILE* files[2] = {};
    FILE*& file = files[kind];
    if (!file) {
        file = tmpfile();
        std::mt19937 random(1);
        std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        const long vertices = 400000;
        for (long i = 0; kind == kVertices && i < vertices; ++i) {
            fprintf(file, "v %f %f %f\n", coordinate(random), coordinate(random),
                    coordinate(random));
            fprintf(file, "vt %f %f\n", unit(random), unit(random));
            fprintf(file, "vn %f %f %f\n", unit(random), unit(random), unit(random));
        }
        for (long i = 0; kind == kFaces && i < 2 * vertices; ++i) {
            long a = 1 + (long)(random() % vertices), b = 1 + (long)(random() % vertices),
                 c = 1 + (long)(random() % vertices);
            fprintf(file, "f %ld/%ld/%ld %ld/%ld/%ld %ld/%ld/%ld\n", a, a, a, b, b, b, c, c, c);
        }
    }
    rewind(file);
    return file;
}

// Runs readAll(file) over the whole text each iteration and reports the bytes read.
template <typename ReadAll> void measure(benchmark::State& state, ReadAll readAll) {
    FILE* file = objText((Kind)state.range(0));
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    for (auto _ : state) {
        rewind(file);
        benchmark::DoNotOptimize(readAll(file));
    }
    state.SetBytesProcessed(state.iterations() * size);
}

// The filling pass's shape: a keyword, then its floats or its corners "%d/%d/%d".
void BM_ReadStatements(benchmark::State& state) {
    measure(state, [](FILE* file) {
        vak::Scanner scanner(file);
        char buf[vak::kWordMax + 1];
        float sum = 0.0f;
        while (scanner.word(buf)) {
            float x = 0, y = 0, z = 0;
            int v, t, n;
            if (buf[0] == 'v' && buf[1] == 't') {
                scanner.real(&x);
                scanner.real(&y);
            } else if (buf[0] == 'v') {
                scanner.real(&x);
                scanner.real(&y);
                scanner.real(&z);
            } else if (buf[0] == 'f') {
                while (scanner.integer(&v) && scanner.literal('/') && scanner.integer(&t) &&
                       scanner.literal('/') && scanner.integer(&n))
                    x += (float)(v + t + n);
            }
            sum += x + y + z;
        }
        return sum;
    });
}
BENCHMARK(BM_ReadStatements)->Arg(kVertices)->Arg(kFaces)->Unit(benchmark::kMillisecond);

// The counting pass's shape: a keyword, then the rest of the line dropped.
void BM_SkipLines(benchmark::State& state) {
    measure(state, [](FILE* file) {
        vak::Scanner scanner(file);
        char buf[vak::kWordMax + 1];
        long lines = 0;
        while (scanner.word(buf) && scanner.line(buf))
            ++lines;
        return lines;
    });
}
BENCHMARK(BM_SkipLines)->Arg(kVertices)->Arg(kFaces)->Unit(benchmark::kMillisecond);

// The reference point: the same statements through the C library.
void BM_ReadStatementsWithFscanf(benchmark::State& state) {
    measure(state, [](FILE* file) {
        char buf[vak::kWordMax + 1];
        float sum = 0.0f;
        while (fscanf(file, "%127s", buf) == 1) {
            float x = 0, y = 0, z = 0;
            int v, t, n;
            if (buf[0] == 'v' && buf[1] == 't') {
                if (fscanf(file, "%f %f", &x, &y) != 2)
                    break;
            } else if (buf[0] == 'v') {
                if (fscanf(file, "%f %f %f", &x, &y, &z) != 3)
                    break;
            } else if (buf[0] == 'f') {
                while (fscanf(file, "%d/%d/%d", &v, &t, &n) == 3)
                    x += (float)(v + t + n);
            }
            sum += x + y + z;
        }
        return sum;
    });
}
BENCHMARK(BM_ReadStatementsWithFscanf)->Arg(kVertices)->Arg(kFaces)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
