// A material's defaults, its release, and the Ns scale: what the reader, the writer and the
// model's lifetime share of materials.
#include "material.h"

#include <stdlib.h>
#include <string.h>

void vakDefaultMaterial(Material* material) {
    const float diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    const float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    const float specular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const float emissive[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Zeroing first leaves the name, maps and statements null and nummaps 0, so vakReleaseMaterial
    // can take a material nothing has filled. Pointers held before are overwritten, not freed.
    memset(material, 0, sizeof *material);
    memcpy(material->diffuse, diffuse, sizeof diffuse);
    memcpy(material->ambient, ambient, sizeof ambient);
    memcpy(material->specular, specular, sizeof specular);
    memcpy(material->emissive, emissive, sizeof emissive);
    material->shininess = 65.0f;
}

// An ns of 500 becomes 0.5, then 64; nothing is clamped, so 2000 gives 256.
float vakShininessFromFile(float ns) {
    float scaled = (float)(ns / 1000.0);
    return (float)(scaled * 128.0);
}

void vakReleaseMaterial(Material* material) {
    free(material->name);
    for (uint32_t i = 0; i < material->nummaps; i++) {
        free(material->maps[i].keyword);
        free(material->maps[i].options);
        free(material->maps[i].file);
    }
    // diffusemap needs no free of its own: it points at the file string of one of these maps.
    free(material->maps);
    free(material->statements);
}
