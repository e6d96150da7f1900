// The library's messages and progress as the vak command shows them: every message on stderr,
// where a command's messages belong, and a progress bar there for long reads and writes.
#include "tool.h"

#include <stdio.h>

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

Model* readModel(const char* path) {
    return vakReadOBJ(path);
}

} // namespace vaktool
