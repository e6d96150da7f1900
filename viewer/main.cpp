// The viewer: one GLUT window that reads bronco.obj on its first frame, prepares it once and
// draws it lit and smooth-shaded on every frame. SPACE switches between a viewport that fills
// the window and a square one that keeps the model's proportions; Esc ends the program.
#include "vak.h"

#include <GL/glut.h>

#include <stdlib.h>

namespace {

const char* const kModelFile = "bronco.obj";
const char* const kTitle =
    "Viewport example - press SPACE for model aspect change, press Esc for exit";
const unsigned char kSpace = 32;
const unsigned char kEscape = 27;

// The loaded model, read on the first frame and kept for the life of the process.
Model* theModel = NULL;
// Non-zero: the viewport fills the window; 0: a square viewport in the lower-left corner.
int fullWindow = 1;

void setViewport(int width, int height) {
    if (fullWindow)
        glViewport(0, 0, width, height);
    else if (width > height)
        glViewport(0, 0, height, height);
    else
        glViewport(0, 0, width, width);
}

// The projection does not follow the window's shape: the full-window viewport stretches the
// image, the square one keeps the model's proportions.
void onReshape(int width, int height) {
    setViewport(width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1.15, 1.15, -1.15, 1.15, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
}

// Reads and prepares the model on first use, so the reader's messages follow the window's
// opening; every call then draws it.
void drawModel() {
    if (!theModel) {
        theModel = vakReadOBJ(kModelFile);
        if (!theModel)
            exit(0);
        vakFitUnitCube(theModel);
        vakComputeFacetNormals(theModel);
        vakVertexNormals(theModel, 90.0f);
    }
    vakDraw(theModel, MODE_SMOOTH | MODE_MATERIAL);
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
    }
}

} // namespace

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutCreateWindow(kTitle);
    glutDisplayFunc(onDisplay);
    glutReshapeFunc(onReshape);
    glutIdleFunc(onIdle);
    glutKeyboardFunc(onKeyboard);
    glutMainLoop();
    return 0;
}
