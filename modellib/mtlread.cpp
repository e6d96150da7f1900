// MTL reading: a counting pass over the words that open materials, then a reading pass that
// keeps the colours and shininess the fixed-function renderer uses, within the counted array,
// and everything else a material says, so that it can be written back whole.
#include "common.h"
#include "files.h"
#include "material.h"
#include "scan.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

using vak::kWordMax;
using vak::Scanner;
using vak::Source;

namespace {

// Counts material 0 and every newmtl that begins a line.
uint64_t countMaterials(const Source& source) {
    Scanner scanner(source);
    char buf[kWordMax + 1];
    uint64_t count = 1;
    while (scanner.keyword(buf)) {
        if (strcmp(buf, "newmtl") == 0)
            count++;
        scanner.dropLine();
    }
    return count;
}

// Releases the materials a model holds.
void releaseMaterials(Model* model) {
    for (uint32_t i = 0; i < model->nummaterials; i++)
        vakReleaseMaterial(&model->materials[i]);
    free(model->materials);
    model->materials = NULL;
    model->nummaterials = 0;
}

// Installs count materials with their defaults, material 0 named "default".
void allocateMaterials(Model* model, uint64_t count) {
    if (count > UINT32_MAX)
        vakFatal(stderr, "vakReadMTL() failed: %llu materials do not fit a 32-bit count.\n",
                 (unsigned long long)count);
    Material* materials = (Material*)vakAlloc(count, sizeof(Material));
    for (uint64_t i = 0; i < count; i++)
        vakDefaultMaterial(&materials[i]);
    model->materials = materials;
    model->nummaterials = (uint32_t)count;
    materials[0].name = vakStrdup("default");
}

// Reads an Ns value, converting the MTL scale 0..1000 to OpenGL's 0..128 in two
// steps, each stored as a float; without a number the old value is scaled all the same.
void readShininess(Scanner& scanner, float* shininess) {
    scanner.real(shininess);
    *shininess = vakShininessFromFile(*shininess);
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

// The rest of the line, whatever its length, less its line end and the white space before it.
std::string readWholeLine(Scanner& scanner, char* buf) {
    std::string text;
    while (scanner.line(buf)) {
        size_t length = strlen(buf);
        text.append(buf, length);
        if (length > 0 && buf[length - 1] == '\n')
            break;
    }
    while (!text.empty() && vak::text::isSpace((unsigned char)text.back()))
        text.pop_back();
    return text;
}

// The texture map statements: every map_ keyword and the five older ones without the prefix.
bool isMapKeyword(const char* word) {
    static const char* const kPlain[] = {"bump", "disp", "decal", "refl", "norm"};
    if (strncmp(word, "map_", 4) == 0)
        return true;
    for (const char* plain : kPlain)
        if (strcmp(word, plain) == 0)
            return true;
    return false;
}

// A texture map option and how many words follow it: -o, -s and -t take one to three numbers,
// the others a fixed count.
struct MapOption {
    const char* name;
    int least, most;
};
const MapOption kMapOptions[] = {
    {"-blendu", 1, 1}, {"-blendv", 1, 1},     {"-boost", 1, 1},   {"-cc", 1, 1},
    {"-clamp", 1, 1},  {"-bm", 1, 1},         {"-imfchan", 1, 1}, {"-texres", 1, 1},
    {"-type", 1, 1},   {"-colorspace", 1, 1}, {"-mm", 2, 2},      {"-o", 1, 3},
    {"-s", 1, 3},      {"-t", 1, 3},
};

const MapOption* findMapOption(const std::string& word) {
    for (const MapOption& option : kMapOptions)
        if (word == option.name)
            return &option;
    return nullptr;
}

size_t skipWhite(const std::string& text, size_t p) {
    while (p < text.size() && vak::text::isSpace((unsigned char)text[p]))
        p++;
    return p;
}

size_t wordEnd(const std::string& text, size_t p) {
    while (p < text.size() && !vak::text::isSpace((unsigned char)text[p]))
        p++;
    return p;
}

// Splits the text after a map keyword into its options, as written, and the file name: all that
// follows the last option, blanks inside it included. A word that is no known option starts the
// file name, so a name that begins with '-' still reads.
void splitMap(const std::string& text, std::string* options, std::string* file) {
    size_t begin = skipWhite(text, 0), end = begin, p = begin;
    while (const MapOption* option = findMapOption(text.substr(p, wordEnd(text, p) - p))) {
        p = wordEnd(text, p);
        for (int k = 0; k < option->most; k++) {
            size_t word = skipWhite(text, p), after = wordEnd(text, word);
            float number;
            if (word == after ||
                (k >= option->least && !vakWholeReal(&text[word], &text[after], &number)))
                break;
            p = after;
        }
        end = p;
        p = skipWhite(text, p);
    }
    *options = text.substr(begin, end - begin);
    *file = text.substr(p);
}

// What the reading pass gathers for the current material beyond its numbers, handed over when
// the next material opens or the file ends: its texture maps and the statements kept verbatim,
// and whether a d statement gave its alpha, which a Tr then leaves alone.
struct Gathered {
    std::vector<TextureMap> maps;
    std::string statements;
    bool dissolve = false;

    Gathered() = default;
    Gathered(const Gathered&) = delete;
    Gathered& operator=(const Gathered&) = delete;
    // A read that fails part-way unwinds through here: the maps not handed over go with it.
    ~Gathered() {
        dropMaps();
    }

    void addMap(const char* keyword, const std::string& text) {
        std::string options, file;
        splitMap(text, &options, &file);
        vak::Owned<char> ownKeyword(vakStrdup(keyword)), ownOptions(vakStrdup(options.c_str())),
            ownFile(vakStrdup(file.c_str()));
        maps.push_back({ownKeyword.get(), ownOptions.get(), ownFile.get()});
        ownKeyword.release();
        ownOptions.release();
        ownFile.release();
    }

    // Gives material (NULL for one that is not kept) what was gathered, and starts afresh.
    void handOver(Material* material) {
        if (material && !maps.empty()) {
            material->maps = (TextureMap*)vakAlloc(maps.size(), sizeof(TextureMap));
            memcpy(material->maps, maps.data(), maps.size() * sizeof(TextureMap));
            material->nummaps = (uint32_t)maps.size();
            maps.clear();
            for (uint32_t i = 0; i < material->nummaps; i++)
                if (strcmp(material->maps[i].keyword, "map_Kd") == 0)
                    material->diffusemap = material->maps[i].file;
        }
        dropMaps();
        if (material && !statements.empty())
            material->statements = vakStrdup(statements.c_str());
        statements.clear();
        dissolve = false;
    }

  private:
    void dropMaps() {
        for (TextureMap& map : maps) {
            free(map.keyword);
            free(map.options);
            free(map.file);
        }
        maps.clear();
    }
};

// The statements left once the maps, newmtl, Ns, Ni, comments and the colours are taken: d, Tr
// and illum, each by its whole keyword; any other is kept as it was written.
void readOther(Scanner& scanner, char* buf, Material* current, Gathered& gathered) {
    float transparency;
    int illum;
    if (strcmp(buf, "d") == 0) {
        gathered.dissolve |= scanner.real(&current->diffuse[3]);
    } else if (strcmp(buf, "Tr") == 0) {
        if (scanner.real(&transparency) && !gathered.dissolve)
            current->diffuse[3] = 1.0f - transparency;
    } else if (strcmp(buf, "illum") == 0) {
        if (scanner.integer(&illum))
            current->illum = illum;
    } else {
        gathered.statements += buf;
        gathered.statements += readWholeLine(scanner, buf);
        gathered.statements += '\n';
    }
}

// Applies the statements to the counted materials. A material the counting pass did not see
// (a newmtl after the numbers of a statement) is read into scratch and not kept, and so are
// the statements that follow it.
void readMaterials(Model* model, const Source& source) {
    Scanner scanner(source);
    char buf[kWordMax + 1];
    Material scratch = {};
    uint32_t index = 0;
    Material* current = &model->materials[0];
    Gathered gathered;
    char keyword[kWordMax + 1];
    while (scanner.keyword(buf)) {
        if (isMapKeyword(buf)) {
            memcpy(keyword, buf, sizeof keyword);
            gathered.addMap(keyword, readWholeLine(scanner, buf));
            continue;
        }
        // newmtl and Ns as whole words: norm is a map, Ni an optical density, neither a
        // material nor a shininess.
        if (strcmp(buf, "newmtl") == 0) {
            gathered.handOver(current == &scratch ? NULL : current);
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
        if (strcmp(buf, "Ni") == 0) {
            scanner.real(&current->ior);
            continue;
        }
        switch (buf[0]) {
        case '#':
            scanner.dropLine();
            break;
        case 'K':
            if (buf[1] == 'a')
                vakReadReals(scanner, current->ambient, 3);
            else if (buf[1] == 'd')
                vakReadReals(scanner, current->diffuse, 3);
            else if (buf[1] == 's')
                vakReadReals(scanner, current->specular, 3);
            else if (strcmp(buf, "Ke") == 0)
                vakReadReals(scanner, current->emissive, 3);
            else
                readOther(scanner, buf, current, gathered);
            break;
        default:
            readOther(scanner, buf, current, gathered);
            break;
        }
    }
    gathered.handOver(current == &scratch ? NULL : current);
}

// A material the file's newmtl words did not all reach still needs a name to be looked up by.
void nameUnnamed(Model* model) {
    for (uint32_t i = 0; i < model->nummaterials; i++)
        if (!model->materials[i].name)
            model->materials[i].name = vakStrdup("");
}

// Materials read aside, in a record of their own, and released unless they are handed on.
struct LoadedMaterials {
    Model model = {};
    LoadedMaterials() = default;
    LoadedMaterials(const LoadedMaterials&) = delete;
    LoadedMaterials& operator=(const LoadedMaterials&) = delete;
    ~LoadedMaterials() {
        releaseMaterials(&model);
    }
};

} // namespace

void vakReadMTL(Model* model, const char* name) {
    VAK_CHECK(model);
    VAK_CHECK(name);
    vakRunOperation([&] {
        vak::Owned<char> path(vakJoinPath(model->path, name));
        vak::InputFile file(path.get());
        if (!file.isOpen()) {
            vakRecoverable(stderr, "vakReadMTL() failed: can't open material file \"%s\".\n",
                           path.get());
            return;
        }
        // Read aside and installed whole, so a failure leaves the model's materials as they were.
        LoadedMaterials loaded;
        Source source = file.source();
        uint64_t count = countMaterials(source);
        source.rewind();
        allocateMaterials(&loaded.model, count);
        readMaterials(&loaded.model, source);
        nameUnnamed(&loaded.model);
        // The earlier materials leave with loaded.
        std::swap(model->materials, loaded.model.materials);
        std::swap(model->nummaterials, loaded.model.nummaterials);
    });
}
