// MTL reading: a counting pass over the words that open materials, then a reading pass that
// keeps the colours and shininess the fixed-function renderer uses, within the counted array.
#include "internal.h"
#include "scan.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

using vak::kWordMax;
using vak::Scanner;

namespace {

// The values a material holds before any statement of the file applies to it.
void setDefaults(Material* material) {
    const float diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    const float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    const float specular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    memcpy(material->diffuse, diffuse, sizeof diffuse);
    memcpy(material->ambient, ambient, sizeof ambient);
    memcpy(material->specular, specular, sizeof specular);
    material->shininess = 65.0f;
}

// Counts material 0 and every newmtl that begins a line.
uint64_t countMaterials(FILE* file) {
    Scanner scanner(file);
    char buf[kWordMax + 1];
    uint64_t count = 1;
    while (scanner.keyword(buf)) {
        if (strcmp(buf, "newmtl") == 0)
            count++;
        scanner.dropLine();
    }
    return count;
}

// Releases the materials of an earlier library of the same model.
void releaseMaterials(Model* model) {
    for (uint32_t i = 0; i < model->nummaterials; i++)
        free(model->materials[i].name);
    free(model->materials);
    model->materials = NULL;
    model->nummaterials = 0;
}

// Installs count materials with their defaults, material 0 named "default".
void allocateMaterials(Model* model, uint64_t count) {
    if (count > UINT32_MAX) {
        vakFatal(stderr, "vakReadMTL() failed: %llu materials do not fit a 32-bit count.\n",
                 (unsigned long long)count);
        return;
    }
    Material* materials = (Material*)vakAlloc(count, sizeof(Material));
    if (!materials)
        return;
    for (uint64_t i = 0; i < count; i++)
        setDefaults(&materials[i]);
    model->materials = materials;
    model->nummaterials = (uint32_t)count;
    materials[0].name = vakStrdup("default");
}

// Reads an Ns value, converting the MTL scale 0..1000 to OpenGL's 0..128 in two
// steps, each stored as a float; without a number the old value is scaled all the same.
void readShininess(Scanner& scanner, float* shininess) {
    scanner.real(shininess);
    *shininess = (float)(*shininess / 1000.0);
    *shininess = (float)(*shininess * 128.0);
}

// Names a newly opened material from the rest of its line; a line with no word gives "".
void readMaterialName(Scanner& scanner, char* buf, Material* material) {
    if (!scanner.restOfLine(buf))
        buf[0] = '\0';
    char name[kWordMax + 1];
    if (!vakNameArgument(buf, name))
        name[0] = '\0';
    if (material)
        material->name = vakStrdup(name);
}

// Applies the statements to the counted materials. A material the counting pass did not see
// (a newmtl after the numbers of a statement) is read into scratch and not kept, and so are
// the statements that follow it.
void readMaterials(Model* model, FILE* file) {
    Scanner scanner(file);
    char buf[kWordMax + 1];
    Material scratch = {};
    uint32_t index = 0;
    Material* current = &model->materials[0];
    while (!vakFatalPending() && scanner.keyword(buf)) {
        // newmtl and Ns as whole words: norm is a map, Ni an optical density, neither a
        // material nor a shininess.
        if (strcmp(buf, "newmtl") == 0) {
            if (current != &scratch && index + 1 < model->nummaterials)
                current = &model->materials[++index];
            else
                current = &scratch;
            readMaterialName(scanner, buf, current == &scratch ? NULL : current);
            continue;
        }
        if (strcmp(buf, "Ns") == 0) {
            readShininess(scanner, &current->shininess);
            continue;
        }
        switch (buf[0]) {
        case 'K':
            if (buf[1] == 'a')
                vakReadReals(scanner, current->ambient, 3);
            else if (buf[1] == 'd')
                vakReadReals(scanner, current->diffuse, 3);
            else if (buf[1] == 's')
                vakReadReals(scanner, current->specular, 3);
            else
                scanner.dropLine();
            break;
        default:
            scanner.dropLine();
            break;
        }
    }
}

// A material the file's newmtl words did not all reach still needs a name to be looked up by.
void nameUnnamed(Model* model) {
    for (uint32_t i = 0; i < model->nummaterials && !vakFatalPending(); i++)
        if (!model->materials[i].name)
            model->materials[i].name = vakStrdup("");
}

} // namespace

// "%f %f %f": each "%f" skips white space itself, so the blanks between need no read of their
// own.
void vakReadReals(Scanner& scanner, float* values, int count) {
    for (int k = 0; k < count; k++)
        if (!scanner.real(&values[k]))
            return;
}

bool vakNameArgument(const char* line, char* name) {
    Scanner words(line, strlen(line));
    if (!words.word(name))
        return false;
    char second[kWordMax + 1];
    if (words.word(second))
        memcpy(name, second, strlen(second) + 1);
    // Only a word cut at the buffer's limit yields 127 characters, and "usemtl " plus such a
    // name would not fit one line piece when written back: its tail would read as a statement.
    name[kWordMax - 1] = '\0';
    return true;
}

void vakReadMTL(Model* model, const char* name) {
    char* path = vakJoinPath(model->path, name);
    if (!path)
        return;
    FILE* file = vakOpenRegular(path);
    if (!file) {
        vakFatal(stderr, "vakReadMTL() failed: can't open material file \"%s\".\n", path);
        free(path);
        return;
    }
    free(path);
    uint64_t count = countMaterials(file);
    rewind(file);
    releaseMaterials(model);
    allocateMaterials(model, count);
    if (!vakFatalPending()) {
        readMaterials(model, file);
        nameUnnamed(model);
    }
    fclose(file);
}
