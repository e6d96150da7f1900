// vak convert: reads a model, applies the operations the options name in the order given, and
// writes it with what it then holds.
#include "tool.h"

#include <stdio.h>

namespace vaktool {

namespace {

// When an option takes effect: on the reading, before the model is read, or on the model once
// it is, in the order the options are given.
enum class When { Reading, Model };

// An option: its name, the name of its argument (null when it takes none), its help line and what
// it does with the argument's value, to the model (null before reading) and to the mode it is
// written with. apply returns false when it refused, after saying why on stderr. A count takes a
// whole number from 0 up to kMostCount.
struct Option {
    const char* name;
    const char* argument;
    const char* help;
    When when;
    bool (*apply)(Model* model, float value, uint32_t* mode);
    bool count = false;
};
constexpr float kMostCount = 4096;

// Normals the model can be written with, replacing the other kind.
void useNormals(uint32_t* mode, uint32_t kind) {
    *mode = (*mode & ~(MODE_FLAT | MODE_SMOOTH)) | kind;
}

// Facet normals, then vertex normals made from them by smooth, written as the normals.
template <typename Smooth> bool smoothNormals(Model* model, uint32_t* mode, Smooth smooth) {
    vakComputeFacetNormals(model);
    if (model->facetnorms)
        smooth(model);
    useNormals(mode, MODE_SMOOTH);
    return true;
}

// Sphere mapping needs vertex normals: without them it is refused here, rather than left to the
// library's precondition.
bool sphereMap(Model* model, float, uint32_t* mode) {
    if (!model->normals) {
        fprintf(stderr, "vak convert: --sphere needs normals: give --normals before it\n");
        return false;
    }
    vakSphereMapTexCoords(model);
    *mode |= MODE_TEXTURE;
    return true;
}

const Option kOptions[] = {
    {"--fit", nullptr, "centre the model and scale it into the cube from -1 to 1", When::Model,
     [](Model* model, float, uint32_t*) { return vakFitUnitCube(model), true; }},
    {"--flip", nullptr, "turn the model inside out: reverse the winding, negate the normals",
     When::Model, [](Model* model, float, uint32_t*) { return vakFlipWinding(model), true; }},
    {"--weld", "EPS", "weld vertices nearer than EPS in every coordinate", When::Model,
     [](Model* model, float epsilon, uint32_t*) { return vakMergeVertices(model, epsilon), true; }},
    {"--normals", "ANGLE", "vertex normals smoothed across edges sharper than ANGLE degrees",
     When::Model,
     [](Model* model, float angle, uint32_t* mode) {
         return smoothNormals(model, mode, [angle](Model* m) { vakVertexNormals(m, angle); });
     }},
    {"--smoothing-groups", nullptr, "vertex normals shared within each smoothing group (s lines)",
     When::Model,
     [](Model* model, float, uint32_t* mode) {
         return smoothNormals(model, mode, vakSmoothingGroupNormals);
     }},
    {"--flat", nullptr, "facet normals, one per triangle, written as the normals", When::Model,
     [](Model* model, float, uint32_t* mode) {
         vakComputeFacetNormals(model);
         useNormals(mode, MODE_FLAT);
         return true;
     }},
    {"--planar", nullptr, "texture coordinates projected onto the plane of x and z", When::Model,
     [](Model* model, float, uint32_t* mode) {
         vakPlanarTexCoords(model);
         *mode |= MODE_TEXTURE;
         return true;
     }},
    {"--sphere", nullptr, "texture coordinates sphere-mapped from the vertex normals", When::Model,
     sphereMap},
    {"--threads", "N", "read IN on N threads, 0 for one per processor (default 1)", When::Reading,
     [](Model*, float n, uint32_t*) { return vakSetReadThreads((unsigned)n), true; }, true},
    {"--no-materials", nullptr, "write no material library and no usemtl lines", When::Model,
     [](Model*, float, uint32_t* mode) { return *mode &= ~MODE_MATERIAL, true; }},
};

struct Step {
    const Option* option;
    float value;
};

const Option* findOption(const std::string& name) {
    for (const Option& option : kOptions)
        if (name == option.name)
            return &option;
    return nullptr;
}

// The steps the command line asks for, in its order, and the two files.
std::vector<Step> parse(const std::vector<std::string>& arguments, std::string files[2]) {
    std::vector<Step> steps;
    int given = 0;
    for (size_t i = 0; i < arguments.size(); i++) {
        const std::string& argument = arguments[i];
        if (argument.size() < 2 || argument[0] != '-') {
            if (given == 2)
                throw UsageError{"one IN and one OUT, and \"" + argument + "\" is a third file"};
            files[given++] = argument;
            continue;
        }
        const Option* option = findOption(argument);
        if (!option)
            throw UsageError{"unknown option \"" + argument + "\""};
        float value = 0;
        if (option->argument) {
            if (i + 1 == arguments.size())
                throw UsageError{argument + " needs " + option->argument};
            value = numberArgument(arguments[++i], option->argument);
            if (option->count && !(value >= 0 && value <= kMostCount && value == (int)value))
                throw UsageError{std::string(option->argument) + " \"" + arguments[i] +
                                 "\" is not a whole number from 0 to " +
                                 std::to_string((int)kMostCount)};
        }
        steps.push_back({option, value});
    }
    if (given < 2)
        throw UsageError{"IN and OUT must be given"};
    return steps;
}

// What the model can be written with as it was read: everything it holds.
uint32_t modeOf(const Model* model) {
    uint32_t mode = MODE_NONE;
    if (model->normals)
        mode |= MODE_SMOOTH;
    if (model->texcoords)
        mode |= MODE_TEXTURE;
    if (model->materials)
        mode |= MODE_MATERIAL;
    return mode;
}

// Applies the steps of one kind in order; false after one that failed or was refused.
bool apply(const std::vector<Step>& steps, When when, Model* model, uint32_t* mode) {
    for (const Step& step : steps)
        if (step.option->when == when &&
            (!step.option->apply(model, step.value, mode) || vakLastError()))
            return false;
    return true;
}

int convert(const std::vector<std::string>& arguments) {
    std::string files[2];
    std::vector<Step> steps = parse(arguments, files);
    sendMessagesToStderr();
    uint32_t mode = MODE_NONE;
    if (!apply(steps, When::Reading, nullptr, &mode))
        return kFailed;
    Model* model = readModel(files[0].c_str());
    if (!model)
        return kFailed;
    mode = modeOf(model);
    bool done = apply(steps, When::Model, model, &mode);
    done = done && writeModel(model, files[1].c_str(), mode);
    vakFreeModel(model);
    return done ? kDone : kFailed;
}

// The help text, its option lines from the table.
std::string helpText() {
    std::string text = "usage: vak convert IN OUT [OPTION]...\n"
                       "\n"
                       "Reads the OBJ file IN with its material library, applies the operations "
                       "in the order\ngiven and writes OUT with everything the model then holds "
                       "(normals, texture\ncoordinates, and materials into a library named after "
                       "OUT: out.obj gets out.mtl).\n\nOptions:\n";
    for (const Option& option : kOptions) {
        std::string name =
            std::string(option.name) + (option.argument ? std::string(" ") + option.argument : "");
        char row[160];
        snprintf(row, sizeof row, "  %-18s %s\n", name.c_str(), option.help);
        text += row;
    }
    return text + "\nExit status: 0 when OUT was written, 1 when IN could not be read or OUT "
                  "written, 2 for a\nwrong command line.\n";
}

const std::string kHelp = helpText();

} // namespace

const Command kConvert = {"convert", "reads a model, applies operations, writes it", kHelp.c_str(),
                          convert};

} // namespace vaktool
