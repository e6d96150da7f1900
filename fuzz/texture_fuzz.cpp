// Decodes arbitrary bytes as a texture image, served through the file opener and read as
// vakLoadTextures reads an image file: the first bytes choose the decoder, so every one is
// reached, under limits that the input's size chooses. A decoded image must keep to its limits
// and be exactly as large as it says.
#include "image.h"
#include "private.h"
#include "texture.h"
#include "vak.h"

#include <stdlib.h>
#include <string.h>

namespace {

struct Served {
    const uint8_t* data;
    size_t size;
};

bool openServed(const char* path, const void** data, size_t* size, void* context) {
    const Served* served = (const Served*)context;
    if (strcmp(path, "/t/image") != 0)
        return false;
    *data = served->data;
    *size = served->size;
    return true;
}

void closeServed(const void*, size_t, void*) {}

// Small budgets find what large ones would, without the time spent filling large images.
const vak::ImageLimits kLimits[] = {{2048, (uint64_t)1 << 22}, {64, 4096}, {8, 64}};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Served served = {data, size};
    vakSetFileOpener(openServed, closeServed, &served);
    size_t read = 0;
    unsigned char* bytes =
        (unsigned char*)vakPrivateReadWholeFile("/t/image", vak::kImageFileBytes, &read);
    vakSetFileOpener(nullptr, nullptr, nullptr);
    if (!bytes || read != size)
        abort();
    const vak::ImageLimits& limits = kLimits[size % (sizeof kLimits / sizeof kLimits[0])];
    vak::Image image;
    if (vak::decodeImage(bytes, read, limits, &image)) {
        uint64_t pixels = (uint64_t)image.width * image.height;
        if (image.width > limits.largestSide || image.height > limits.largestSide ||
            pixels > limits.pixels || pixels == 0 || image.pixels.size() != 4 * pixels)
            abort();
    } else if (!image.pixels.empty()) {
        abort();
    }
    free(bytes);
    return 0;
}
