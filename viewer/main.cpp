// The viewer: one GLUT window that reads a model on its first frame, prepares it once and draws
// it lit and smooth-shaded, with its textures and vertex colours when it has them. SPACE
// switches between a viewport that fills the window and a square one that keeps the model's
// proportions; dragging with the left button turns the model about its centre, the wheel zooms,
// r puts the view back and Esc ends the program.
// Without an argument it shows bronco.obj under a fixed turn and light on every idle turn, as
// it always has. A model named on the command line is shown as scene.h describes, from one
// display list and only when the picture changes, with keys for wireframe, flat shading,
// textures and vertex colours; its messages are printed once each, and a material library or
// texture that cannot be read is a warning.
#include "scene.h"
#include "vak.h"

#include <GL/glut.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <set>
#include <string>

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
const char* const kKeys = "Keys:\n"
                          "  drag with the left button  turn the model\n"
                          "  wheel                      zoom\n"
                          "  r                          reset the view\n"
                          "  SPACE                      full-window or square viewport\n"
                          "  w                          wireframe on or off\n"
                          "  f                          flat or smooth shading\n"
                          "  t                          textures on or off\n"
                          "  c                          vertex colours on or off\n"
                          "  h                          these keys\n"
                          "  Esc                        quit\n";

// The model file: the command line's argument once GLUT has taken its own.
const char* modelFile = kDefaultModel;
// Whether the command line named the model, so that it is shown as scene.h describes.
bool named = false;

// The loaded model, read on the first frame and kept for the life of the process.
Model* theModel = NULL;
// Non-zero: the viewport fills the window; 0: a square viewport in the lower-left corner.
int fullWindow = 1;
// What the bundled model is drawn with, once it is known what the model holds.
uint32_t drawMode = MODE_SMOOTH | MODE_MATERIAL;

// A named model: how it is drawn, the turn that shows it face-on, and the display list that
// holds it so, 0 until made.
vakscene::Look look;
vakscene::Turn firstTurn;
unsigned int modelList = 0;

// The view the mouse has made: turns about the screen's horizontal and vertical axes through the
// model's centre, and a magnification. At rest they change nothing in the picture.
float pitch = 0, yaw = 0;
double zoom = 1;
bool dragging = false;
int dragX = 0, dragY = 0;

// Warnings on stdout and failures on stderr, as the library prints them, but each text once:
// the same warning for each of many vertices or faces says nothing new.
void printOnce(VakMessageKind kind, const char* text, void*) {
    static std::set<std::string> printed;
    if (printed.insert(text).second)
        fputs(text, kind == VAK_FAILURE ? stderr : stdout);
}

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
    if (named) {
        vakscene::setUp(zoom);
        return;
    }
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
    drawMode |= vakscene::heldModes(theModel) & (MODE_TEXTURE | MODE_VERTEXCOLOR);
}

// Records the named model as the look asks, in place of the list recorded before. The look asks
// only for what the model holds, so recording prints nothing.
void compileModel() {
    if (modelList)
        glDeleteLists(modelList, 1);
    modelList = vakCompileList(theModel, vakscene::lookMode(look));
}

// Reads and prepares the bundled model on the first frame, so the reader's messages follow the
// window's opening.
void loadBundled() {
    theModel = vakReadOBJ(modelFile);
    if (!theModel)
        exit(0);
    vakFitUnitCube(theModel);
    vakComputeFacetNormals(theModel);
    vakVertexNormals(theModel, 90.0f);
    chooseDrawMode();
}

// Reads, prepares, frames and records a named model on the first frame. With the message
// handler a failing operation returns, its message printed: the viewer then ends as the library
// would have ended it.
void loadNamed() {
    theModel = vakReadOBJ(modelFile);
    if (!theModel)
        exit(1);
    // Fitting needs a vertex to measure from.
    if (!theModel->numvertices) {
        fprintf(stderr, "vak-viewer: no vertices in \"%s\".\n", modelFile);
        exit(1);
    }
    vakscene::prepare(theModel);
    if (vakLastError())
        exit(1);
    vakLoadTextures(theModel);
    if (vakLastError())
        exit(1);
    look.held = vakscene::heldModes(theModel);
    firstTurn = vakscene::firstTurn(theModel);
    compileModel();
}

// The bundled model goes to OpenGL again on every frame, under its fixed light and turn.
void drawBundled() {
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
    vakDraw(theModel, drawMode);
}

void onDisplay() {
    if (!theModel)
        named ? loadNamed() : loadBundled();
    if (named)
        vakscene::drawFrame(theModel, vakscene::lookMode(look), modelList, firstTurn, pitch, yaw);
    else
        drawBundled();
    glutSwapBuffers();
}

void onIdle() {
    glutPostRedisplay();
}

// The keys that change how a named model is drawn; any other key changes nothing.
void lookKey(unsigned char key) {
    if (key == 'w') {
        look.wireframe = !look.wireframe;
        glPolygonMode(GL_FRONT_AND_BACK, look.wireframe ? GL_LINE : GL_FILL);
    } else if (key == 'f' || key == 't' || key == 'c') {
        bool& on = key == 'f' ? look.flat : key == 't' ? look.textures : look.colors;
        on = !on;
        compileModel();
    } else {
        return;
    }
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
    } else if (named && key == 'h') {
        fputs(kKeys, stdout);
    } else if (named && theModel) {
        lookKey(key);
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
    named = argc > 1;
    if (named) {
        modelFile = argv[1];
        vakSetMessageHandler(printOnce, NULL);
    }
    // Line by line, so that what is printed before the viewer is stopped reaches a file or pipe.
    setvbuf(stdout, NULL, _IOLBF, 0);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutCreateWindow(kTitle);
    glutDisplayFunc(onDisplay);
    glutReshapeFunc(onReshape);
    // A named model is drawn only when the picture changes, which GLUT asks for on exposure and
    // resizing and the input callbacks on input; the bundled one on every idle turn.
    if (!named)
        glutIdleFunc(onIdle);
    glutKeyboardFunc(onKeyboard);
    glutMouseFunc(onMouse);
    glutMotionFunc(onMotion);
    glutMainLoop();
    return 0;
}
