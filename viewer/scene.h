// The picture a model named on the command line makes: how the viewer prepares the model, frames
// it, lights it and chooses what to draw. The viewer draws every frame of such a model through
// it and vak render draws its one picture through it, so the two show the same. The bundled
// model, shown without an argument, keeps the viewer's own fixed turn and light (main.cpp).
// Everything but prepare, heldModes, lookMode and firstTurn needs a current OpenGL context.
#ifndef VAK_SCENE_H
#define VAK_SCENE_H

#include "vak.h"

namespace vakscene {

// A turn of angle degrees about the axis x, y, z, as glRotatef takes it.
struct Turn {
    float angle, x, y, z;
};

// What a model is drawn with, and which of it the viewer's keys have switched off.
struct Look {
    uint32_t held = 0;      // MODE_ flags the model can serve; the keys switch only these
    bool flat = false;      // facet normals instead of vertex normals
    bool textures = true;   // textures where the model has them
    bool colors = true;     // vertex colours where the model has them
    bool wireframe = false; // outlines of the triangles instead of their faces
};

// Centres and fits the model into the unit cube, twice: the fit measures each axis from the
// origin, so a model far from it comes out small, and once centred a second fit fills the cube.
// Then facet normals and vertex normals smoothed within 90 degrees. Needs a model with a vertex.
// Can fail as those operations can: see vakLastError.
void prepare(Model* model);

// The MODE_ flags the model can be drawn with without a warning: smooth and flat normals,
// materials, textures (once vakLoadTextures has loaded some) and vertex colours, each where the
// model holds what it needs.
uint32_t heldModes(const Model* model);

// The draw mode of look: smooth or flat normals, materials, and the textures and vertex colours
// the keys leave on, each only where held.
uint32_t lookMode(const Look& look);

// Loads the model's textures and returns the mode of its first frame: lookMode of a Look that
// holds what the model holds, so that the model is warned about nothing it lacks.
uint32_t drawMode(Model* model);

// The turn that shows the model's largest side face-on: the side along whose axis its triangles
// cover the most area (the sides of its bounding box when it has no triangles), so that a model
// lying in a plane, even a tilted one, is never seen edge-on. Seen from +z with y up where that
// axis is z; from -x with y up and +z to the right (the bundled model's quarter turn) where it is
// x; from +y with -z up where it is y. Of axes showing as much, one at right angles to the
// model's up direction y is taken first, and of those z. Needs model->vertices.
Turn firstTurn(const Model* model);

// The projection, an orthographic view of the square from -1.15 to 1.15 narrowed by zoom (1 at
// the start), and the fixed state: depth test, smooth shading, lighting with both sides of a face
// lit alike, a light at the eye and a weaker one from above and to the side, both fixed to the
// viewer, a background that a black face stands out against, and points and lines thick enough
// to see. Leaves the model-view matrix current and at identity.
void setUp(double zoom);

// Clears the buffers and draws the model in mode, replaying list when it is not 0 (a display
// list recorded with vakCompileList in that mode): turned first by pitch about the screen's
// horizontal axis and yaw about its vertical one, then by turn. OpenGL's own material is put
// back first, so that what one mode left (a vertex colour tracked into the material) does not
// colour a drawing in another.
void drawFrame(const Model* model, uint32_t mode, unsigned int list, Turn turn, float pitch,
               float yaw);

// The first frame: drawFrame without a list, in the first view, unturned by the mouse.
void drawFirstFrame(const Model* model, uint32_t mode);

} // namespace vakscene

#endif
