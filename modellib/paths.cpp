// The places a file that a model names is looked for. Models travel between systems: a name made
// on Windows has backslashes, one made on a case-insensitive disk may differ in case from the file
// beside the model, one made by an exporter may hold the directories of another machine.
#include "paths.h"
#include "common.h"
#include "files.h"
#include "platform.h"
#include "private.h"

#include <string.h>

#include <algorithm>

namespace {

// Whether a and b are the same but for the case of ASCII letters, whatever the locale.
bool equalIgnoringCase(const char* a, const char* b) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    for (; *a && lower(*a) == lower(*b); a++, b++) {
    }
    return lower(*a) == lower(*b);
}

// The one entry of directory dir ("" for the working directory) named name ignoring ASCII case,
// or "" when none or more than one is.
std::string onlyEntryIgnoringCase(const std::string& dir, const char* name) {
    std::string found;
    int matches = 0;
    for (const std::string& entry : vak::platform::entries(dir.c_str()))
        if (equalIgnoringCase(entry.c_str(), name) && ++matches == 1)
            found = entry;
    return matches == 1 ? found : "";
}

// What follows the last '/' or '\' of name, or name itself.
const char* lastComponent(const char* name) {
    const char* last = name;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\')
            last = p + 1;
    return last;
}

} // namespace

void vakNamedFilePaths(const char* dir, const char* name, bool absoluteAsWritten,
                       std::vector<std::string>* paths) {
    paths->clear();
    auto add = [&](const std::string& path) {
        if (std::find(paths->begin(), paths->end(), path) == paths->end())
            paths->push_back(path);
    };
    auto led = [&](const std::string& written) {
        return absoluteAsWritten && written[0] == '/' ? written : dir + written;
    };
    std::string slashed = name;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    add(led(name));
    add(led(slashed));
    const char* last = lastComponent(name);
    if (*last) {
        add(dir + std::string(last));
        std::string entry = vakFileOpener().open ? "" : onlyEntryIgnoringCase(dir, last);
        if (!entry.empty())
            add(dir + entry);
    }
}

char* vakPrivateNamedFilePaths(const char* dir, const char* name, bool absoluteAsWritten) {
    std::vector<std::string> paths;
    vakNamedFilePaths(dir, name, absoluteAsWritten, &paths);
    size_t size = 1;
    for (const std::string& path : paths)
        size += path.size() + 1;
    char* block = (char*)vakAlloc(size, 1);
    char* p = block;
    for (const std::string& path : paths) {
        memcpy(p, path.c_str(), path.size() + 1);
        p += path.size() + 1;
    }
    *p = '\0';
    return block;
}
