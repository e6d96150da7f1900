// What a material holds before any library statement applies to it and how it is released: the
// reader, the writer and the model's lifetime share them.
#ifndef VAK_MATERIAL_H
#define VAK_MATERIAL_H

#include "vak.h"

// The values a material holds before any statement of a library applies to it; no name.
void vakDefaultMaterial(Material* material);

// Releases what one material owns: its name, texture maps and kept statements.
void vakReleaseMaterial(Material* material);

// The shininess an Ns value gives: from the file's 0 to 1000 to OpenGL's 0 to 128 scale in two
// steps, each rounded to float.
float vakShininessFromFile(float ns);

#endif
