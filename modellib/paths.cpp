// The places a file that a model names is looked for. Models travel between systems: a name made
// on Windows has backslashes, one made on a case-insensitive disk may differ in case from the file
// beside the model, one made by an exporter may hold the directories of another machine.
#include "paths.h"
#include "common.h"
#include "files.h"
#include "private.h"

#include <dirent.h>
#include <string.h>
#include <strings.h>

#include <algorithm>

namespace {

// The one entry of directory dir ("" for the working directory) named name ignoring ASCII case,
// or "" when none or more than one is.
std::string onlyEntryIgnoringCase(const std::string& dir, const char* name) {
    DIR* listing = opendir(dir.empty() ? "." : dir.c_str());
    if (!listing)
        return "";
    std::string found;
    int matches = 0;
    while (const dirent* entry = readdir(listing)) {
        if (strcasecmp(entry->d_name, name) == 0 && ++matches == 1)
            found = entry->d_name;
    }
    closedir(listing);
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
