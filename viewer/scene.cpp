// The picture of a model named on the command line, shared by the viewer and vak render: see
// scene.h.
#include "scene.h"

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
const GLfloat kBlack[4] = {0, 0, 0, 1};
// A slate grey: neither black nor white faces vanish into it.
const GLfloat kBackground[4] = {0.3f, 0.33f, 0.38f, 1};
const GLfloat kPointSize = 3, kLineWidth = 2;
// OpenGL's starting material.
const GLfloat kAmbient[4] = {0.2f, 0.2f, 0.2f, 1}, kDiffuse[4] = {0.8f, 0.8f, 0.8f, 1};

// Twice the area the model's triangles cover seen along each axis: each triangle's cross
// product, component by component. A tilted plane shows most along the axis nearest its normal.
void axisAreas(const Model* model, double areas[3]) {
    areas[0] = areas[1] = areas[2] = 0;
    for (uint32_t i = 0; i < model->numtriangles; i++) {
        const uint32_t* v = model->triangles[i].vindex;
        float u[3], w[3], n[3];
        for (int k = 0; k < 3; k++) {
            u[k] = model->vertices[3 * v[1] + k] - model->vertices[3 * v[0] + k];
            w[k] = model->vertices[3 * v[2] + k] - model->vertices[3 * v[0] + k];
        }
        vakCross(u, w, n);
        for (int k = 0; k < 3; k++)
            areas[k] += vakAbs(n[k]);
    }
}

// Without triangles (points and lines only), the sides of the bounding box stand in.
void boxAreas(const Model* model, double areas[3]) {
    float d[3];
    vakExtent(model, d);
    areas[0] = (double)d[1] * d[2];
    areas[1] = (double)d[0] * d[2];
    areas[2] = (double)d[0] * d[1];
}

// Puts back OpenGL's starting material and switches colour tracking off.
void resetMaterial() {
    glDisable(GL_COLOR_MATERIAL);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, kAmbient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, kDiffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, kBlack);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, kBlack);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 0);
}

// Both sides lit, the two lights placed in eye coordinates (the model-view matrix is the
// identity), the background, and the size of points and lines.
void setUpLook() {
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    glLightfv(GL_LIGHT0, GL_POSITION, kEyeLight);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, kEyeDiffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, kEyeSpecular);
    glLightfv(GL_LIGHT1, GL_POSITION, kSideLight);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, kSideDiffuse);
    glLightfv(GL_LIGHT1, GL_SPECULAR, kBlack);
    glEnable(GL_LIGHT1);
    glClearColor(kBackground[0], kBackground[1], kBackground[2], kBackground[3]);
    glPointSize(kPointSize);
    glLineWidth(kLineWidth);
}

} // namespace

namespace vakscene {

void prepare(Model* model) {
    vakFitUnitCube(model);
    vakFitUnitCube(model);
    vakComputeFacetNormals(model);
    if (model->facetnorms)
        vakVertexNormals(model, 90.0f);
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

uint32_t drawMode(Model* model) {
    vakLoadTextures(model);
    Look look;
    look.held = heldModes(model);
    return lookMode(look);
}

Turn firstTurn(const Model* model) {
    double areas[3];
    axisAreas(model, areas);
    if (areas[0] + areas[1] + areas[2] == 0)
        boxAreas(model, areas);
    Turn turn = {0, 0, 1, 0};
    double largest = areas[2];
    if (areas[0] > largest) {
        turn = {90, 0, 1, 0};
        largest = areas[0];
    }
    if (areas[1] > largest)
        turn = {90, 1, 0, 0};
    return turn;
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
    setUpLook();
}

void drawFrame(const Model* model, uint32_t mode, unsigned int list, Turn turn, float pitch,
               float yaw) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    resetMaterial();
    glLoadIdentity();
    glRotatef(pitch, 1, 0, 0);
    glRotatef(yaw, 0, 1, 0);
    glRotatef(turn.angle, turn.x, turn.y, turn.z);
    if (list)
        glCallList(list);
    else
        vakDraw(model, mode);
}

void drawFirstFrame(const Model* model, uint32_t mode) {
    drawFrame(model, mode, 0, firstTurn(model), 0, 0);
}

} // namespace vakscene
