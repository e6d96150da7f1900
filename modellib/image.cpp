// The one entry point of the image decoders, and the size check every decoder makes before it
// decodes a pixel.
#include "image.h"

#include <string.h>

namespace vak {

bool Image::make(uint64_t width, uint64_t height, uint64_t capacity, const ImageLimits& limits) {
    // Each factor is checked before the product is formed, so it cannot overflow.
    if (width == 0 || height == 0 || width > limits.largestSide || height > limits.largestSide)
        return false;
    uint64_t count = width * height;
    if (count > limits.pixels || count > capacity)
        return false;
    this->width = (uint32_t)width;
    this->height = (uint32_t)height;
    pixels.assign(4 * count, 0);
    return true;
}

bool decodeImage(const unsigned char* bytes, size_t size, const ImageLimits& limits, Image* image) {
    auto starts = [&](const char* magic, size_t length) {
        return size >= length && memcmp(bytes, magic, length) == 0;
    };
    bool decoded;
    if (starts("\x89PNG\r\n\x1a\n", 8))
        decoded = decodePNG(bytes, size, limits, image);
    else if (starts("\xff\xd8\xff", 3))
        decoded = decodeJPEG(bytes, size, limits, image);
    else if (starts("BM", 2))
        decoded = decodeBMP(bytes, size, limits, image);
    else
        decoded = decodeTGA(bytes, size, limits, image);
    if (!decoded)
        *image = Image();
    return decoded;
}

} // namespace vak
