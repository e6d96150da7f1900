// vak info: what each model file holds, as text for people or, with --json, as one JSON object
// per file for scripts.
#include "tool.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

namespace vaktool {

namespace {

// One file's report: the model, or the message of the failure that kept it from being read.
struct Report {
    std::string file;
    // Owned by whoever holds the report: nothing here frees it on destruction, so info passes it
    // to vakFreeModel once the report is printed. A copied Report would share the same pointer.
    Model* model = nullptr;
    std::string error;
    std::vector<std::string> warnings;
    // findTextures puts each distinct name in exactly one of these two lists.
    std::vector<std::string> found, missing; // the texture files the materials name
    bool bounded = false;                    // the model has vertices, so min and max hold
    float min[3] = {0, 0, 0}, max[3] = {0, 0, 0};
};

// A message without its line end, as the lists show it.
std::string line(std::string text) {
    // Takes off every trailing newline, so "a\n\n" becomes "a", but a newline inside the text
    // stays.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

bool isFile(const std::string& path) {
    struct stat status;
    // stat follows symbolic links, so a link to a regular file counts. A directory, or a path stat
    // fails on, does not.
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Whether the map file named map is there, where the library looks for texture images: beside
// the model, and for an absolute name as it is and then by its last component beside the model.
bool mapFound(const std::string& dir, const char* map) {
    // The two are joined with no separator, so dir must be empty or end in a slash.
    if (map[0] != '/')
        return isFile(dir + map);
    // For "/art/wood.png" this tries that path, then "wood.png" in dir. strrchr can't return null
    // here, since the name begins with a slash.
    return isFile(map) || isFile(dir + (strrchr(map, '/') + 1));
}

// Sorts the texture names into found and missing, in the order the materials first use them. Needs
// a model that was read.
void findTextures(Report& report) {
    const Model* model = report.model;
    // The string is ours to free, which happens after the loop. Null is taken as an empty
    // directory.
    char* dir = vakPathDir(model->path);
    std::set<std::string> seen;
    for (uint32_t i = 0; i < model->nummaterials; i++) {
        const Material& material = model->materials[i];
        for (uint32_t k = 0; k < material.nummaps; k++) {
            const char* file = material.maps[k].file;
            // Empty names are skipped, and insert reports false for a name seen before, so an
            // image shared by two materials is looked up and listed once. Names are compared as
            // written: "a.png" and "./a.png" are two entries.
            if (*file && seen.insert(file).second)
                (mapFound(dir ? dir : "", file) ? report.found : report.missing).push_back(file);
        }
    }
    free(dir);
}

void measure(Report& report) {
    const Model* model = report.model;
    report.bounded = model->numvertices > 0;
    // Vertices are numbered from 1, so vertex i starts at element 3 * i and the first three floats
    // are passed over.
    for (uint32_t i = 1; i <= model->numvertices; i++)
        for (int k = 0; k < 3; k++) {
            float v = model->vertices[3 * i + k];
            // The first vertex sets both bounds. Starting from the zeros in Report instead would
            // give a model lying wholly above 0 a minimum of 0.
            report.min[k] = i == 1 ? v : std::min(report.min[k], v);
            report.max[k] = i == 1 ? v : std::max(report.max[k], v);
        }
}

Report examine(const std::string& file) {
    Report report;
    report.file = file;
    // Given a list, the handler keeps warnings in it and prints nothing; other kinds of message
    // are dropped, which is why the failure is fetched from vakLastError below.
    sendMessagesToStderr(&report.warnings);
    report.model = readModel(file.c_str());
    // The handler holds the address of this local report's warnings, so it must be removed before
    // the function returns, on the failing path too.
    vakSetMessageHandler(nullptr, nullptr);
    if (!report.model) {
        report.error = line(vakLastError() ? vakLastError() : "");
        return report;
    }
    measure(report);
    findTextures(report);
    return report;
}

// The groups in the order the file made them: the list holds the newest first.
std::vector<const Group*> groupsInOrder(const Model* model) {
    // The pointers borrow from the model and are good only until it is freed.
    std::vector<const Group*> groups;
    for (const Group* group = model->groups; group; group = group->next)
        groups.push_back(group);
    std::reverse(groups.begin(), groups.end());
    return groups;
}

const char* materialName(const Model* model, uint32_t material) {
    // An index outside the table, as any is when the model has no materials, gives an empty name
    // rather than a read past the array.
    return material < model->nummaterials ? model->materials[material].name : "";
}

// ---- Text ----

void printList(const char* title, const std::vector<std::string>& items) {
    printf("%s: %zu\n", title, items.size());
    for (const std::string& item : items)
        printf("  %s\n", line(item).c_str());
}

// Needs report.model to be set; info calls this only for files that were read.
void printText(const Report& report) {
    const Model* model = report.model;
    printf("file: %s\n", report.file.c_str());
    printf("vertices: %u\nnormals: %u\ntexcoords: %u\ntriangles: %u\n", model->numvertices,
           model->numnormals, model->numtexcoords, model->numtriangles);
    if (report.bounded)
        printf("bounds: min %g %g %g, max %g %g %g\n", report.min[0], report.min[1], report.min[2],
               report.max[0], report.max[1], report.max[2]);
    else
        printf("bounds: none\n");
    printf("groups: %u\n", model->numgroups);
    for (const Group* group : groupsInOrder(model))
        printf("  \"%s\": %u triangles, material \"%s\"\n", group->name, group->numtriangles,
               materialName(model, group->material));
    printf("materials: %u\n", model->nummaterials);
    for (uint32_t i = 0; i < model->nummaterials; i++)
        printf("  \"%s\"\n", model->materials[i].name);
    printList("textures found", report.found);
    printList("textures missing", report.missing);
    printList("warnings", report.warnings);
}

// ---- JSON ----

// text as a JSON string: quotes, backslashes and control characters escaped, and every byte
// that is not part of well-formed UTF-8 given as U+FFFD, so that any name makes valid JSON.
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    // The loop header does not advance i: a multi-byte sequence or a bad byte moves it and
    // continues, and the other branches fall through to the i++ at the end.
    for (size_t i = 0; i < text.size();) {
        unsigned char c = (unsigned char)text[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else if (c >= 0x80) {
            // The lead byte gives the sequence's length. Continuation bytes (0x80 to 0xbf) and
            // 0xc0 and 0xc1 can't start one and get 0.
            size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
            // The size test comes before the loop, which would otherwise read past the end of a
            // name cut off in mid-character.
            bool whole = length > 1 && i + length <= text.size() && c <= 0xf4;
            for (size_t k = 1; whole && k < length; k++)
                whole = ((unsigned char)text[i + k] & 0xc0) == 0x80;
            if (!whole) {
                out += "\\ufffd";
                i++;
                continue;
            }
            out.append(text, i, length);
            i += length;
            continue;
        } else {
            out += (char)c;
        }
        i++;
    }
    return out + "\"";
}

std::string jsonNumber(float value) {
    // JSON has no way to write infinity or NaN as a number.
    if (!isfinite(value))
        return "null";
    // The shortest text that reads back as the same float.
    char text[32];
    // Nine significant digits are enough for any float, so the loop ends with a text that reads
    // back exactly. 0.1f stops at six digits with "0.1"; 16777216 needs eight, since six give
    // 1.67772e+07, which is 16777200.
    for (int digits = 6; digits <= 9; digits++) {
        snprintf(text, sizeof text, "%.*g", digits, value);
        if (strtof(text, nullptr) == value)
            break;
    }
    // Written as a real number even when whole, so a reader takes every coordinate as one type.
    std::string number = text;
    // "2" becomes "2.0", while "0.5" and "1e+10" stay as they are; ".0" after an exponent would
    // not be valid JSON.
    if (number.find_first_of(".e") == std::string::npos)
        number += ".0";
    return number;
}

std::string jsonList(const std::vector<std::string>& items) {
    std::string out = "[";
    // out holds just the bracket before the first item, so a size above 1 means a comma is due. An
    // empty list gives [].
    for (const std::string& item : items)
        out += (out.size() > 1 ? "," : "") + jsonString(line(item));
    return out + "]";
}

std::string jsonVector(const float* v) {
    return "[" + jsonNumber(v[0]) + "," + jsonNumber(v[1]) + "," + jsonNumber(v[2]) + "]";
}

// Returns a fragment, not an object: it starts with a comma to follow the "file" key, and
// printJSON adds the warnings and the closing brace.
std::string jsonModel(const Report& report) {
    const Model* model = report.model;
    std::string out = ",\"vertices\":" + std::to_string(model->numvertices) +
                      ",\"normals\":" + std::to_string(model->numnormals) +
                      ",\"texcoords\":" + std::to_string(model->numtexcoords) +
                      ",\"triangles\":" + std::to_string(model->numtriangles) + ",\"bounds\":";
    out += report.bounded
               ? "{\"min\":" + jsonVector(report.min) + ",\"max\":" + jsonVector(report.max) + "}"
               : "null";
    std::string groups;
    for (const Group* group : groupsInOrder(model))
        groups += (groups.empty() ? "" : ",") + std::string("{\"name\":") +
                  jsonString(group->name) +
                  ",\"triangles\":" + std::to_string(group->numtriangles) +
                  ",\"material\":" + jsonString(materialName(model, group->material)) + "}";
    out += ",\"groups\":[" + groups + "]";
    std::vector<std::string> materials;
    for (uint32_t i = 0; i < model->nummaterials; i++)
        materials.push_back(model->materials[i].name);
    out += ",\"materials\":" + jsonList(materials);
    out += ",\"textures\":{\"found\":" + jsonList(report.found) +
           ",\"missing\":" + jsonList(report.missing) + "}";
    return out;
}

// The object has either the model's keys or "error", and "file" and "warnings" in both cases.
void printJSON(const Report& report) {
    std::string out = "{\"file\":" + jsonString(report.file);
    if (report.model)
        out += jsonModel(report);
    else
        out += ",\"error\":" + jsonString(report.error);
    out += ",\"warnings\":" + jsonList(report.warnings) + "}";
    // puts ends the line, and jsonString escapes newlines within names, so each object stays on
    // one line.
    puts(out.c_str());
}

int info(const std::vector<std::string>& arguments) {
    bool json = false;
    std::vector<std::string> files;
    for (const std::string& argument : arguments) {
        if (argument == "--json")
            json = true;
        else if (argument.size() > 1 && argument[0] == '-')
            throw UsageError{"unknown option \"" + argument + "\""};
        else
            files.push_back(argument);
    }
    if (files.empty())
        throw UsageError{"no FILE given"};
    int status = kDone;
    for (size_t i = 0; i < files.size(); i++) {
        Report report = examine(files[i]);
        if (!report.model) {
            fprintf(stderr, "%s\n", report.error.c_str());
            // The loop goes on to the next file, and no later success sets the status back.
            status = kFailed;
        }
        if (json) {
            printJSON(report);
        } else if (report.model) {
            printf(i ? "\n" : "");
            printText(report);
        }
        // Flushed per file so that, when stdout and stderr go to the same place, this report comes
        // before the next file's messages.
        fflush(stdout);
        // Freed only now, because both printers read names and counts through the model.
        if (report.model)
            vakFreeModel(report.model);
    }
    return status;
}

} // namespace

const Command kInfo = {
    "info", "what model files hold: counts, bounds, groups, materials, textures",
    "usage: vak info [--json] FILE...\n"
    "\n"
    "Reads each OBJ file with its material library and prints what it holds: the counts of\n"
    "vertices, normals, texture coordinates and triangles; the bounds (least and greatest x, y\n"
    "and z of the vertices); the groups in file order with their triangles and material; the\n"
    "materials; the texture files the materials name, found and missing; and the warnings of\n"
    "reading. A file that cannot be read is reported on stderr and the others are still read.\n"
    "\n"
    "  --json   one JSON object per file and line instead, with the keys file, vertices,\n"
    "           normals, texcoords, triangles, bounds ({min, max}, or null without vertices),\n"
    "           groups ([{name, triangles, material}]), materials, textures ({found, missing})\n"
    "           and warnings; for a file that cannot be read, file, error and warnings.\n"
    "\n"
    "Exit status: 0 when every file was read, 1 when one was not, 2 for a wrong command line.\n",
    info};

} // namespace vaktool
