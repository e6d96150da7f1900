// The picture a model makes at first sight: how the viewer prepares a model, sets up the camera
// and the light and chooses what to draw. The viewer draws every frame through it and vak render
// draws its one picture through it, so the two show the same. Everything but prepare needs a
// current OpenGL context.
#ifndef VAK_SCENE_H
#define VAK_SCENE_H

#include "vak.h"

namespace vakscene {

// Centres and fits the model into the unit cube and gives it facet normals and vertex normals
// smoothed within 90 degrees. Can fail as those operations can: see vakLastError.
void prepare(Model* model);

// Loads the model's textures and returns the mode to draw it with: smooth and with materials,
// with textures and vertex colours where the model has them, so that a model without them is
// warned about nothing it lacks.
uint32_t drawMode(Model* model);

// The projection, an orthographic view of the square from -1.15 to 1.15 narrowed by zoom (1 at
// the start), and the fixed state: depth test, smooth shading and lighting. Leaves the
// model-view matrix current and at identity.
void setUp(double zoom);

// Clears the buffers and draws the model in mode: the light placed in eye coordinates, the model
// turned first by pitch about the screen's horizontal axis and yaw about its vertical one (both 0
// for the first frame), then into the first view.
void drawFrame(const Model* model, uint32_t mode, float pitch, float yaw);

} // namespace vakscene

#endif
