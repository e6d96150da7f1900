// The one entry point of the image decoders: the format is told by the file's first bytes.
#include "image.h"

#include <string.h>

namespace vak {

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
