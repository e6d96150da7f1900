// The budgets vakLoadTextures keeps to (vak.h says them and why), for the tests and the fuzz
// target to hold images to the same.
#ifndef VAK_TEXTURE_H
#define VAK_TEXTURE_H

#include "common.h"

#include <stddef.h>
#include <stdint.h>

namespace vak {

// The pixels one image may have: 8192 by 8192.
constexpr uint64_t kImagePixels = (uint64_t)1 << 26;
// The pixels all of one model's textures may have together: four of the largest images.
constexpr uint64_t kModelTexturePixels = (uint64_t)1 << 28;
// The bytes read from one image file: the largest image stored plainly, four bytes a pixel, and
// a megabyte for its headers and metadata.
constexpr size_t kImageFileBytes = ((size_t)1 << 28) + ((size_t)1 << 20);

} // namespace vak

// For tests only: the pixels all of one model's textures may have together on the calling thread,
// kModelTexturePixels unless set; 0 sets it back.
void vakSetModelTexturePixels(uint64_t pixels);

#endif
