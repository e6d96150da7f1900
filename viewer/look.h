// How the viewer shows a model named on its command line: the first view, the lights, the
// background and the draw mode chosen from what the model holds. The bundled model keeps the
// viewer's fixed turn and light; of this it uses only heldModes, for its textures and colours.
#ifndef VAK_VIEWER_LOOK_H
#define VAK_VIEWER_LOOK_H

#include "vak.h"

// A turn of angle degrees about the axis x, y, z, as glRotatef takes it.
struct Turn {
    float angle, x, y, z;
};

// The turn that shows the model's largest side face-on: the side along whose axis its triangles
// cover the most area (the sides of its bounding box when it has no triangles), so that a model
// lying in a plane, even a tilted one, is never seen edge-on. Seen from +z with y up where that
// axis is z; from -x with y up and +z to the right (the bundled model's quarter turn) where it is
// x; from +y with -z up where it is y. Of axes showing as much, one at right angles to the
// model's up direction y is taken first, and of those z. Needs model->vertices.
Turn faceOnTurn(const Model* model);

// What the viewer draws a model with, and which of it the keys have switched off.
struct Look {
    uint32_t held = 0;      // MODE_ flags the model can serve; the keys switch only these
    bool flat = false;      // facet normals instead of vertex normals
    bool textures = true;   // textures where the model has them
    bool colors = true;     // vertex colours where the model has them
    bool wireframe = false; // outlines of the triangles instead of their faces
};

// The MODE_ flags the model can be drawn with without a warning: smooth and flat normals,
// materials, textures (once vakLoadTextures has loaded some) and vertex colours, each where the
// model holds what it needs.
uint32_t heldModes(const Model* model);

// The draw mode of look: smooth or flat normals, materials, and the textures and vertex colours
// the keys leave on, each only where held.
uint32_t lookMode(const Look& look);

// The fixed rendering state: both sides of a face lit alike, a light at the eye and a weaker one
// from above and to the side, both fixed to the viewer, a background that a black face stands
// out against, and points and lines thick enough to see. Needs a current OpenGL context; leaves
// the model-view matrix current and the identity.
void setUpLook();

// Puts back OpenGL's own material and switches colour tracking off, so that what one draw mode
// left (a vertex colour tracked into the material, a model's last material) does not colour a
// drawing in another. Call it before each drawing.
void resetMaterial();

#endif
