// The library's messages and progress as the vak command shows them: every message on stderr,
// where a command's messages belong, and a progress bar there for long reads and writes.
#include "tool.h"

#include <stdio.h>
#include <time.h>
#include <unistd.h>

namespace vaktool {

namespace {

// A command that keeps the warnings reports the failure itself, from vakLastError.
void onMessage(VakMessageKind kind, const char* text, void* context) {
    auto* warnings = (std::vector<std::string>*)context;
    if (!warnings)
        fputs(text, stderr);
    else if (kind == VAK_WARNING)
        warnings->push_back(text);
}

} // namespace

void sendMessagesToStderr(std::vector<std::string>* warnings) {
    vakSetMessageHandler(onMessage, warnings);
}

namespace {

double seconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// A bar on stderr for one read or write, drawn once it has taken a second: what goes faster
// shows nothing.
struct Bar {
    const char* doing; // "reading" or "writing"
    const char* path;
    double start;
    bool shown;
};

bool onProgress(uint64_t done, uint64_t total, void* context) {
    Bar* bar = (Bar*)context;
    if (!bar->shown && seconds() - bar->start < 1)
        return true;
    const int kWidth = 30;
    int filled = total ? (int)(kWidth * (double)done / (double)total) : kWidth;
    fprintf(stderr, "\r%s %s [%.*s%*s] %3d%% %.0f MB", bar->doing, bar->path, filled,
            "##############################", kWidth - filled, "",
            total ? (int)(100 * (double)done / (double)total) : 100, (double)done / 1e6);
    bar->shown = true;
    if (done == total)
        fputs("\n", stderr);
    return true;
}

// Runs body with the bar of doing path, when stderr is a terminal.
template <typename Body> void withProgress(const char* doing, const char* path, Body body) {
    Bar bar = {doing, path, seconds(), false};
    if (isatty(2))
        vakSetProgressHandler(onProgress, &bar);
    body();
    vakSetProgressHandler(nullptr, nullptr);
}

} // namespace

Model* readModel(const char* path) {
    Model* model = nullptr;
    withProgress("reading", path, [&] { model = vakReadOBJ(path); });
    return model;
}

bool writeModel(const Model* model, const char* path, uint32_t mode) {
    withProgress("writing", path, [&] { vakWriteOBJ(model, path, mode); });
    return !vakLastError();
}

} // namespace vaktool
