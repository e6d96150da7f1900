// A model as one byte string: every count, name and array content in a fixed order, so two
// models compare equal exactly when they hold the same bytes everywhere. Shared by the tests and
// the read fuzz target.
#ifndef VAK_TESTS_MODEL_BYTES_H
#define VAK_TESTS_MODEL_BYTES_H

#include "vak.h"

#include <string>

namespace vaktest {

inline void appendBytes(std::string& out, const void* data, size_t size) {
    // A null array with a count of zero stops here, so std::string::append is not handed a null
    // pointer.
    if (size)
        out.append((const char*)data, size);
}

// Writes the object's own bytes, so 0.0f and -0.0f differ while two NaNs of the same bits match.
// An array argument keeps its type, so a float[4] colour adds all 16 bytes. A pointer passed here
// would add its address, which differs between otherwise equal models.
template <typename T> void appendValue(std::string& out, const T& value) {
    appendBytes(out, &value, sizeof value);
}

// A string with its length first, so that adjacent names cannot run into each other; a NULL one
// differs from an empty one.
inline void appendName(std::string& out, const char* name) {
    // The length written is 0 for NULL, 1 for "" (the '\1' alone) and 4 for "red".
    std::string text = name ? std::string(name) + '\1' : std::string();
    appendValue(out, text.size());
    out += text;
}

// A 1-based array of count + 1 elements of width floats, or its absence.
inline void appendVectors(std::string& out, const float* vectors, uint32_t count, int width) {
    // Element 0 is written as well: a count of 2 with width 3 adds 3 * 3 floats, 36 bytes. The
    // cast keeps count + 1 from wrapping in 32 bits.
    appendValue(out, count);
    appendValue(out, vectors != nullptr);
    if (vectors)
        appendBytes(out, vectors, ((size_t)count + 1) * width * sizeof(float));
}

inline std::string modelBytes(const Model* model) {
    std::string out;
    appendName(out, model->path);
    appendName(out, model->mtllib);
    appendVectors(out, model->vertices, model->numvertices, 3);
    appendVectors(out, model->normals, model->numnormals, 3);
    appendVectors(out, model->texcoords, model->numtexcoords, 2);
    appendVectors(out, model->facetnorms, model->numfacetnorms, 3);
    appendValue(out, model->numtriangles);
    // There is no presence flag here, so a non-zero numtriangles needs a non-null array.
    appendBytes(out, model->triangles, (size_t)model->numtriangles * sizeof(Triangle));
    appendValue(out, model->nummaterials);
    appendValue(out, model->materials != nullptr);
    for (uint32_t i = 0; model->materials && i < model->nummaterials; i++) {
        const Material& material = model->materials[i];
        appendName(out, material.name);
        appendValue(out, material.diffuse);
        appendValue(out, material.ambient);
        appendValue(out, material.specular);
        appendValue(out, material.emissive);
        appendValue(out, material.shininess);
        appendValue(out, material.illum);
        appendValue(out, material.ior);
        appendValue(out, material.nummaps);
        for (uint32_t m = 0; m < material.nummaps; m++) {
            appendName(out, material.maps[m].keyword);
            appendName(out, material.maps[m].options);
            appendName(out, material.maps[m].file);
        }
        // Only the text is written, so two models whose diffusemap points at different map entries
        // with the same file name still match.
        appendName(out, material.diffusemap);
        appendName(out, material.statements);
    }
    appendValue(out, model->numgroups);
    // List order counts: the same groups linked in another order give other bytes. The walk ends
    // at the null link, not at numgroups.
    for (const Group* group = model->groups; group; group = group->next) {
        appendName(out, group->name);
        appendValue(out, group->numtriangles);
        appendBytes(out, group->triangles, (size_t)group->numtriangles * sizeof(uint32_t));
        appendValue(out, group->material);
        appendValue(out, group->numsegments);
        appendBytes(out, group->segments, (size_t)group->numsegments * sizeof(uint32_t));
        appendValue(out, group->numpoints);
        appendBytes(out, group->points, (size_t)group->numpoints * sizeof(uint32_t));
    }
    appendValue(out, model->position);
    appendValue(out, model->facematerials != nullptr);
    if (model->facematerials)
        appendBytes(out, model->facematerials, (size_t)model->numtriangles * sizeof(uint32_t));
    // Colours have no count of their own and go by numvertices; absent ones are written with a
    // count of 0.
    appendVectors(out, model->colors, model->colors ? model->numvertices : 0, 3);
    appendValue(out, model->numobjects);
    appendValue(out, model->objects != nullptr);
    // Object names are 1-based; slot 0 is not read, so its content cannot make two models differ.
    for (uint32_t i = 1; model->objects && i <= model->numobjects; i++)
        appendName(out, model->objects[i]);
    // The flag before each array tells which one is present: with faceobjects alone the bytes run
    // 1, data, 0, and with facesmoothing alone 0, 1, data.
    for (const uint32_t* perFace : {model->faceobjects, model->facesmoothing}) {
        appendValue(out, perFace != nullptr);
        if (perFace)
            appendBytes(out, perFace, (size_t)model->numtriangles * sizeof(uint32_t));
    }
    appendValue(out, model->numsegments);
    appendValue(out, model->segments != nullptr);
    appendBytes(out, model->segments, (size_t)model->numsegments * sizeof(Segment));
    appendValue(out, model->numpoints);
    appendValue(out, model->points != nullptr);
    appendBytes(out, model->points, (size_t)model->numpoints * sizeof(PointElement));
    return out;
}

} // namespace vaktest

#endif
