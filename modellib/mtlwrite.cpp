// The MTL layout: each material's statements in the order a library reads them, written into the
// safe output file.
#include "files.h"
#include "material.h"
#include "scan.h"
#include "write.h"

#include <math.h>
#include <string.h>

#include <string>

namespace vak {

namespace {

// One statement line of a material, "keyword", then each number after a blank, then "\n".
std::string statementLine(const char* keyword, const float* values, int count) {
    char numbers[3 * (1 + kRealMax) + 1], *p = numbers;
    for (int k = 0; k < count; k++) {
        *p++ = ' ';
        p = formatFloat(p, values[k]);
    }
    *p++ = '\n';
    return keyword + std::string(numbers, p);
}

// The Ns line of shininess: "%f" of it on the file's scale, unless that text reads back as
// another shininess (the reader rounds to float twice, so a few in a hundred do); then the
// nearest six-decimal text that reads back as this one, where there is one, so that a written
// library reads and writes back to the same text.
std::string shininessLine(float shininess) {
    auto text = [](double value) {
        char digits[kRealMax + 1];
        return std::string(digits, formatFixed(digits, value));
    };
    auto readsBack = [&](const std::string& ns) {
        float value;
        return vakWholeReal(ns.data(), ns.data() + ns.size(), &value) &&
               vakShininessFromFile(value) == shininess;
    };
    double exact = shininess / 128.0 * 1000.0;
    std::string plain = text(exact);
    // Six-decimal texts lie 1e-6 apart; the reader's floats on this scale at most 1.2e-4 apart
    // below 1000, and 1e-3 below 10000.
    const int kSearch = 1024;
    if (!readsBack(plain) && fabs(exact) < 1e9) {
        double millionths = nearbyint(exact * 1e6);
        for (int k = 1; k <= kSearch; k++)
            for (double near : {millionths - k, millionths + k})
                if (readsBack(text(near / 1e6)))
                    return "Ns " + text(near / 1e6) + "\n";
    }
    return "Ns " + plain + "\n";
}

std::string illumLine(int32_t illum) {
    char digits[kIntegerMax + 2], *p = digits;
    if (illum < 0)
        *p++ = '-';
    p = formatUnsigned(p, illum < 0 ? 0u - (uint32_t)illum : (uint32_t)illum);
    return "illum " + std::string(digits, p) + "\n";
}

// The statements of one material after its newmtl line: Ka, Kd, Ks and Ns, then d, Ke, illum
// and Ni where they say more than a reader assumes without them, the texture maps, and the
// statements kept as they were read. Material 0 has no newmtl line: the reader makes it by
// itself, and applies the statements before the first newmtl to it, so only the lines that
// differ from what the reader gives it go out (and a written pair reads back with as many
// materials as it was written with). Returns whether it wrote anything.
bool writeMaterialStatements(Writer& out, const Material& material, bool first) {
    Material base;
    vakDefaultMaterial(&base);
    bool wrote = material.nummaps > 0 || material.statements;
    auto put = [&](const std::string& line, const std::string& baseLine, bool optional) {
        if (!((first || optional) && line == baseLine)) {
            out.text(line.c_str());
            wrote = true;
        }
    };
    put(statementLine("Ka", material.ambient, 3), statementLine("Ka", base.ambient, 3), false);
    put(statementLine("Kd", material.diffuse, 3), statementLine("Kd", base.diffuse, 3), false);
    put(statementLine("Ks", material.specular, 3), statementLine("Ks", base.specular, 3), false);
    put(shininessLine(material.shininess), shininessLine(base.shininess), false);
    put(statementLine("d", &material.diffuse[3], 1), statementLine("d", &base.diffuse[3], 1), true);
    put(statementLine("Ke", material.emissive, 3), statementLine("Ke", base.emissive, 3), true);
    put(illumLine(material.illum), illumLine(base.illum), true);
    put(statementLine("Ni", &material.ior, 1), statementLine("Ni", &base.ior, 1), true);
    for (uint32_t i = 0; i < material.nummaps; i++) {
        const TextureMap& map = material.maps[i];
        out.text(map.keyword);
        for (const char* part : {map.options, map.file})
            if (part[0]) {
                out.text(" ");
                out.text(part);
            }
        out.text("\n");
    }
    if (material.statements)
        out.text(material.statements);
    return wrote;
}

} // namespace

int writeLibrary(const Model* model, const char* path, Output& file, bool restorable) {
    if (!file.open(path))
        return kNotCreated;
    Writer out(file.file());
    writeHeader(out, "MTL");
    out.text("\n");
    for (uint32_t i = 0; i < model->nummaterials; i++) {
        const Material& material = model->materials[i];
        // Material 0 is the reader's own "default" when it has that name; one of another name
        // came from elsewhere and is written as any other.
        bool first = i == 0 && strcmp(material.name, "default") == 0;
        if (!first) {
            out.text("newmtl ");
            out.text(material.name);
            out.text("\n");
        }
        if (writeMaterialStatements(out, material, first) || !first)
            out.text("\n");
    }
    return file.finish(out.finish(), restorable);
}

// Ends the process after writeLibrary failed with result on path.
void libraryFailed(const char* path, int result) {
    if (result == kNotCreated)
        vakFatal(stderr, "vakWriteMTL() failed: can't open file \"%s\".\n", path);
    else
        vakFatal(stderr, "vakWriteMTL() failed: can't write file \"%s\": %s.\n", path,
                 strerror(result));
}

// The last component of path: what follows its last '/'.
const char* lastComponent(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

} // namespace vak

using namespace vak;

void vakWriteMTL(const Model* model, const char* filename, const char* name) {
    VAK_CHECK(model);
    NearestRounding rounding;
    vakRunOperation([&] {
        // Beside the OBJ file being written, wherever the model was read from, and never
        // elsewhere: a name with directories in it keeps only its last component.
        vak::Owned<char> path(vakJoinPath(filename, lastComponent(name)));
        Output file;
        int result = writeLibrary(model, path.get(), file);
        if (result != 0)
            libraryFailed(path.get(), result);
    });
}
