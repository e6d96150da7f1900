// Texture images: the decoders of the formats models use (PNG and JPEG by libpng and
// libjpeg-turbo, TGA and BMP by small decoders of our own), behind one entry point that refuses,
// before it decodes, any image beyond the limits it is given or larger than its bytes can hold.
// They need no OpenGL, but link the image libraries, so they stand with the gl component.
#ifndef VAK_IMAGE_H
#define VAK_IMAGE_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace vak {

// What one decode may make: no side longer than largestSide, no more than pixels in all.
struct ImageLimits {
    uint32_t largestSide;
    uint64_t pixels;
};

// A decoded image: width by height pixels of four bytes (red, green, blue, alpha), row by row
// from the top of the image.
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<unsigned char> pixels;

    // Whether an image of width by height may be made under limits, when its file can hold no
    // more than capacity pixels (what the format's best compression gives for its bytes), and
    // if so sizes pixels for it, every byte 0. Every decoder asks before it decodes a pixel.
    bool make(uint64_t width, uint64_t height, uint64_t capacity, const ImageLimits& limits) {
        // Each side is checked before the product is formed, so it cannot overflow.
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
};

// Decodes the size bytes at bytes into image, whichever format they are in; false, with image
// left empty, for bytes that are none of them, that do not decode, or whose image make refuses.
bool decodeImage(const unsigned char* bytes, size_t size, const ImageLimits& limits, Image* image);

// The decoders decodeImage chooses between, by the file's first bytes (TGA has none of its own,
// so it is what is left); each as decodeImage, for bytes of its format.
bool decodePNG(const unsigned char* bytes, size_t size, const ImageLimits& limits, Image* image);
bool decodeJPEG(const unsigned char* bytes, size_t size, const ImageLimits& limits, Image* image);
bool decodeBMP(const unsigned char* bytes, size_t size, const ImageLimits& limits, Image* image);
bool decodeTGA(const unsigned char* bytes, size_t size, const ImageLimits& limits, Image* image);

// The little-endian number of two and four bytes at p.
inline uint32_t readLE16(const unsigned char* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8;
}
inline uint32_t readLE32(const unsigned char* p) {
    return readLE16(p) | readLE16(p + 2) << 16;
}

} // namespace vak

#endif
