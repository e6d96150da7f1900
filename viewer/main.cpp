// The viewer: one GLUT window that reads a model (the one named on the command line, else
// bronco.obj) on its first frame, prepares it once and draws it lit and smooth-shaded on every
// frame, with its textures and vertex colours when it has them. SPACE switches between a
// viewport that fills the window and a square one that keeps the model's proportions; dragging
// with the left button turns the model about its centre, the wheel zooms, r puts the view back
// and Esc ends the program.
#include "vak.h"

#include <GL/glut.h>

#include <stdlib.h>

#include <algorithm>

namespace {

const char* const kDefaultModel = "bronco.obj";
const char* const kTitle =
    "Viewport example - press SPACE for model aspect change, press Esc for exit";
const unsigned char kSpace = 32;
const unsigned char kEscape = 27;
const unsigned char kReset = 'r';
// The drag turns the model this many degrees per pixel; each wheel step zooms by this factor.
const float kDegreesPerPixel = 0.5f;
const double kZoomStep = 1.1, kZoomMost = 1000;
// freeglut reports the wheel as these two buttons.
const int kWheelUp = 3, kWheelDown = 4;

// The model file: the command line's argument once GLUT has taken its own.
const char* modelFile = kDefaultModel;

// The loaded model, read on the first frame and kept for the life of the process.
Model* theModel = NULL;
// Non-zero: the viewport fills the window; 0: a square viewport in the lower-left corner.
int fullWindow = 1;
// What the model is drawn with, once it is known what the model holds.
uint32_t drawMode = MODE_SMOOTH | MODE_MATERIAL;

// The view the mouse has made: turns about the screen's horizontal and vertical axes through the
// model's centre, and a magnification. At rest they change nothing in the picture.
float pitch = 0, yaw = 0;
double zoom = 1;
bool dragging = false;
int dragX = 0, dragY = 0;

void setViewport(int width, int height) {
    if (fullWindow)
        glViewport(0, 0, width, height);
    else if (width > height)
        glViewport(0, 0, height, height);
    else
        glViewport(0, 0, width, width);
}

// The projection does not follow the window's shape: the full-window viewport stretches the
// image, the square one keeps the model's proportions. Zooming narrows the visible square;
// it leaves the model-view matrix current.
void setProjection() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1.15 / zoom, 1.15 / zoom, -1.15 / zoom, 1.15 / zoom, -10, 10);
    glMatrixMode(GL_MODELVIEW);
}

void onReshape(int width, int height) {
    setViewport(width, height);
    setProjection();
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
}

// Textures and vertex colours are drawn where the model has them, so a model without them asks
// for nothing it would be warned about.
void chooseDrawMode() {
    vakLoadTextures(theModel);
    bool textured = false;
    for (uint32_t i = 0; i < theModel->nummaterials; i++)
        textured = textured || theModel->materials[i].texture;
    if (textured && theModel->texcoords)
        drawMode |= MODE_TEXTURE;
    if (theModel->colors)
        drawMode |= MODE_VERTEXCOLOR;
}

// Reads and prepares the model on first use, so the reader's messages follow the window's
// opening; every call then draws it.
void drawModel() {
    if (!theModel) {
        theModel = vakReadOBJ(modelFile);
        if (!theModel)
            exit(0);
        vakFitUnitCube(theModel);
        vakComputeFacetNormals(theModel);
        vakVertexNormals(theModel, 90.0f);
        chooseDrawMode();
    }
    vakDraw(theModel, drawMode);
}

void onDisplay() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Placed under the identity, the light stays at (0, 1, 1) in eye coordinates and does not
    // turn with the model.
    const GLfloat pos[4] = {0, 1, 1, 1};
    glPushMatrix();
    glLoadIdentity();
    glLightfv(GL_LIGHT0, GL_POSITION, pos);
    glPopMatrix();
    glLoadIdentity();
    glRotatef(pitch, 1, 0, 0);
    glRotatef(yaw, 0, 1, 0);
    glRotatef(90, 0, 1, 0);
    drawModel();
    glutSwapBuffers();
}

void onIdle() {
    glutPostRedisplay();
}

void onKeyboard(unsigned char key, int, int) {
    if (key == kSpace) {
        fullWindow = fullWindow ? 0 : 1;
        int height = glutGet(GLUT_WINDOW_HEIGHT);
        int width = glutGet(GLUT_WINDOW_WIDTH);
        setViewport(width, height);
        glutPostRedisplay();
    } else if (key == kEscape) {
        exit(0);
    } else if (key == kReset) {
        pitch = yaw = 0;
        zoom = 1;
        setProjection();
        glutPostRedisplay();
    }
}

void onMouse(int button, int state, int x, int y) {
    if (button == GLUT_LEFT_BUTTON) {
        dragging = state == GLUT_DOWN;
        dragX = x;
        dragY = y;
    } else if ((button == kWheelUp || button == kWheelDown) && state == GLUT_DOWN) {
        // Bounded, so that the visible square never shrinks to nothing or grows past measure.
        zoom = button == kWheelUp ? std::min(zoom * kZoomStep, kZoomMost)
                                  : std::max(zoom / kZoomStep, 1 / kZoomMost);
        setProjection();
        glutPostRedisplay();
    }
}

// Dragging sideways turns the model about the vertical axis, up and down about the horizontal.
void onMotion(int x, int y) {
    if (!dragging)
        return;
    yaw += (x - dragX) * kDegreesPerPixel;
    pitch += (y - dragY) * kDegreesPerPixel;
    dragX = x;
    dragY = y;
    glutPostRedisplay();
}

} // namespace

int main(int argc, char** argv) {
    // GLUT takes the options it knows (-geometry and the rest) out of argv; what is left names
    // the model.
    glutInit(&argc, argv);
    if (argc > 1)
        modelFile = argv[1];
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutCreateWindow(kTitle);
    glutDisplayFunc(onDisplay);
    glutReshapeFunc(onReshape);
    glutIdleFunc(onIdle);
    glutKeyboardFunc(onKeyboard);
    glutMouseFunc(onMouse);
    glutMotionFunc(onMotion);
    glutMainLoop();
    return 0;
}
