// Immediate-mode drawing and display lists. The only file that includes OpenGL, so the rest of
// the library builds and tests without a context.
#include "internal.h"

#include <GL/gl.h>

namespace {

const char* const kDrawMessages[7] = {
    "vakDraw() warning: flat render mode requested with no facet normals defined.\n",
    "vakDraw() warning: smooth render mode requested with no normals defined.\n",
    "vakDraw() warning: texture render mode requested with no texture coordinates defined.\n",
    // Parenthesized: one message split over two lines, not two messages missing a comma.
    ("vakDraw() warning: flat render mode requested and smooth render mode requested "
     "(using smooth).\n"),
    "vakDraw() warning: color render mode requested with no materials defined.\n",
    "vakDraw() warning: material render mode requested with no materials defined.\n",
    "vakDraw() warning: color and material render mode requested using only material mode.\n",
};

// Colour mode lets the current colour drive the material; material mode sets it in full, so
// the current colour must not overwrite it. With neither, the caller's setting stands.
void setColorMaterial(uint32_t mode) {
    if (mode & MODE_COLOR)
        glEnable(GL_COLOR_MATERIAL);
    else if (mode & MODE_MATERIAL)
        glDisable(GL_COLOR_MATERIAL);
}

// The group's material or colour, sent before its triangles. Narrowing has made sure the model
// has materials whenever either mode is still set.
void sendGroupMaterial(const Model* model, const Group* group, uint32_t mode) {
    const Material& material = model->materials[group->material];
    if (mode & MODE_MATERIAL) {
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, material.ambient);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, material.diffuse);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, material.specular);
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, material.shininess);
    }
    if (mode & MODE_COLOR)
        glColor3fv(material.diffuse);
}

// One triangle's attributes, straight from the model's arrays: a facet normal shared by all
// three corners, or per corner a vertex normal and texture coordinate before the position.
void sendTriangle(const Model* model, const Triangle& triangle, uint32_t mode) {
    if (mode & MODE_FLAT)
        glNormal3fv(&model->facetnorms[3 * triangle.findex]);
    for (int k = 0; k < 3; k++) {
        if (mode & MODE_SMOOTH)
            glNormal3fv(&model->normals[3 * triangle.nindex[k]]);
        if (mode & MODE_TEXTURE)
            glTexCoord2fv(&model->texcoords[2 * triangle.tindex[k]]);
        glVertex3fv(&model->vertices[3 * triangle.vindex[k]]);
    }
}

} // namespace

void vakDraw(const Model* model, uint32_t mode) {
    VAK_CHECK(model);
    VAK_CHECK(model->vertices);
    mode = vakNarrowMode(model, mode, kDrawMessages);
    setColorMaterial(mode);
    // One glBegin/glEnd pair per group, not per triangle: an empty group still gets its pair.
    for (const Group* group = model->groups; group; group = group->next) {
        if (mode & (MODE_COLOR | MODE_MATERIAL))
            sendGroupMaterial(model, group, mode);
        glBegin(GL_TRIANGLES);
        for (uint32_t i = 0; i < group->numtriangles; i++)
            sendTriangle(model, model->triangles[group->triangles[i]], mode);
        glEnd();
    }
}

unsigned int vakCompileList(const Model* model, uint32_t mode) {
    // The list keeps copies of the data, so the warnings are printed once, while recording.
    GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    vakDraw(model, mode);
    glEndList();
    return list;
}
