// How the viewer shows a model named on its command line: apart from main.cpp, whose callbacks
// keep the bundled model's fixed picture.
#include "look.h"

#include <GL/gl.h>

namespace {

// Light from the eye shows every face that turns towards the viewer; the second light, from
// above and to the right, shades faces at different angles differently, so that shapes read.
// Together they stay below white on a face that both reach.
const GLfloat kEyeLight[4] = {0, 0, 1, 0};
const GLfloat kEyeDiffuse[4] = {0.7f, 0.7f, 0.7f, 1};
const GLfloat kEyeSpecular[4] = {0.3f, 0.3f, 0.3f, 1};
const GLfloat kSideLight[4] = {0.6f, 1, 0.4f, 0};
const GLfloat kSideDiffuse[4] = {0.35f, 0.35f, 0.35f, 1};
const GLfloat kNoLight[4] = {0, 0, 0, 1};
// A slate grey: neither black nor white faces vanish into it.
const GLfloat kBackground[4] = {0.3f, 0.33f, 0.38f, 1};
const GLfloat kPointSize = 3, kLineWidth = 2;

} // namespace

Turn faceOnTurn(const float dimensions[3]) {
    const float w = dimensions[0], h = dimensions[1], d = dimensions[2];
    Turn turn = {0, 0, 1, 0};
    float largest = w * h;
    if (h * d > largest) {
        turn = {90, 0, 1, 0};
        largest = h * d;
    }
    if (w * d > largest)
        turn = {90, 1, 0, 0};
    return turn;
}

uint32_t heldModes(const Model* model) {
    uint32_t held = 0;
    if (model->normals)
        held |= MODE_SMOOTH;
    if (model->facetnorms)
        held |= MODE_FLAT;
    if (model->materials)
        held |= MODE_MATERIAL;
    bool textured = false;
    for (uint32_t i = 0; i < model->nummaterials; i++)
        textured = textured || model->materials[i].texture;
    if (textured && model->texcoords)
        held |= MODE_TEXTURE;
    if (model->colors)
        held |= MODE_VERTEXCOLOR;
    return held;
}

uint32_t lookMode(const Look& look) {
    uint32_t mode = (look.flat ? MODE_FLAT : MODE_SMOOTH) | MODE_MATERIAL;
    if (look.textures)
        mode |= MODE_TEXTURE;
    if (look.colors)
        mode |= MODE_VERTEXCOLOR;
    return mode & look.held;
}

void setUpLook() {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    glLightfv(GL_LIGHT0, GL_POSITION, kEyeLight);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, kEyeDiffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, kEyeSpecular);
    glLightfv(GL_LIGHT1, GL_POSITION, kSideLight);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, kSideDiffuse);
    glLightfv(GL_LIGHT1, GL_SPECULAR, kNoLight);
    glEnable(GL_LIGHT1);
    glClearColor(kBackground[0], kBackground[1], kBackground[2], kBackground[3]);
    glPointSize(kPointSize);
    glLineWidth(kLineWidth);
}
