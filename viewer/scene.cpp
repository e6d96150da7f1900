// The first view of a model, shared by the viewer and vak render: see scene.h.
#include "scene.h"

#include <GL/gl.h>

namespace {

// The light stays at (0, 1, 1) in eye coordinates: it is placed under the identity, so it does
// not turn with the model.
void placeLight() {
    const GLfloat position[4] = {0, 1, 1, 1};
    glPushMatrix();
    glLoadIdentity();
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glPopMatrix();
}

// The model seen from the side: a quarter turn about the vertical axis.
void turnToFirstView(const Model*) {
    glRotatef(90, 0, 1, 0);
}

} // namespace

namespace vakscene {

void prepare(Model* model) {
    vakFitUnitCube(model);
    vakComputeFacetNormals(model);
    if (model->facetnorms)
        vakVertexNormals(model, 90.0f);
}

uint32_t drawMode(Model* model) {
    uint32_t mode = MODE_SMOOTH | MODE_MATERIAL;
    vakLoadTextures(model);
    bool textured = false;
    for (uint32_t i = 0; i < model->nummaterials && !textured; i++)
        textured = model->materials[i].texture != 0;
    if (textured && model->texcoords)
        mode |= MODE_TEXTURE;
    if (model->colors)
        mode |= MODE_VERTEXCOLOR;
    return mode;
}

void setUp(double zoom) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1.15 / zoom, 1.15 / zoom, -1.15 / zoom, 1.15 / zoom, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
}

void drawFrame(const Model* model, uint32_t mode, float pitch, float yaw) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    placeLight();
    glLoadIdentity();
    glRotatef(pitch, 1, 0, 0);
    glRotatef(yaw, 0, 1, 0);
    turnToFirstView(model);
    vakDraw(model, mode);
}

} // namespace vakscene
