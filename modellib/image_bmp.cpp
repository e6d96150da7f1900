// BMP images, by a decoder of our own: the uncompressed forms, 1, 4 and 8 bits a pixel through a
// palette, 16, 24 and 32 bits, and 16 and 32 bits in bit fields. The run-length forms are
// refused: their escapes skip pixels and whole rows for a few bytes, so no file size bounds the
// image they make, and models do not use them.
#include "image.h"

namespace {

using vak::readLE16;
using vak::readLE32;

constexpr uint32_t kRGB = 0, kBitFields = 3;

// A channel of a pixel read as a number: its bits under mask, shift above the lowest.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint64_t top = 0; // the largest value the channel holds

    // False for a mask whose bits do not lie side by side.
    bool set(uint32_t bits) {
        mask = bits;
        shift = 0;
        while (bits && !(bits & 1)) {
            bits >>= 1;
            shift++;
        }
        top = bits;
        return (bits & (bits + 1)) == 0;
    }
    // The channel of pixel on the 0 to 255 scale, or absent when the pixel has no such channel.
    unsigned char of(uint32_t pixel, unsigned char absent) const {
        if (!mask)
            return absent;
        return (unsigned char)(((uint64_t)((pixel & mask) >> shift) * 255 + top / 2) / top);
    }
};

struct Header {
    uint32_t offset;
    int64_t width, height; // height < 0: the rows run from the top
    uint32_t depth;
    Channel channels[4]; // red, green, blue, alpha, for 16 and 32 bits
    const unsigned char* palette;
    uint32_t entries; // in the palette
    int entryBytes;   // 3 in the oldest header, 4 after
};

// The palette, bit fields and numbers the headers give, for the forms decoded; false for others.
bool readHeader(const unsigned char* bytes, size_t size, Header* header) {
    if (size < 26)
        return false;
    header->offset = readLE32(bytes + 10);
    uint32_t headerSize = readLE32(bytes + 14);
    uint32_t compression = kRGB, used = 0;
    if (headerSize == 12) {
        header->width = readLE16(bytes + 18);
        header->height = readLE16(bytes + 20);
        header->depth = readLE16(bytes + 24);
        header->entryBytes = 3;
    } else {
        // Bit fields follow a 40-byte header, and lie at the same place inside a longer one.
        if (headerSize < 40 || size < 14 + (uint64_t)headerSize)
            return false;
        header->width = (int32_t)readLE32(bytes + 18);
        header->height = (int32_t)readLE32(bytes + 22);
        header->depth = readLE16(bytes + 28);
        compression = readLE32(bytes + 30);
        used = readLE32(bytes + 46);
        header->entryBytes = 4;
    }
    uint32_t depth = header->depth;
    bool fields = compression == kBitFields && (depth == 16 || depth == 32);
    if ((compression != kRGB && !fields) || (fields && size < 66) || header->width <= 0 ||
        header->height == 0)
        return false;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32)
        return false;
    uint32_t masks[4] = {0, 0, 0, 0};
    if (fields) {
        for (int c = 0; c < 3; c++)
            masks[c] = readLE32(bytes + 54 + 4 * c);
        if (headerSize >= 56)
            masks[3] = readLE32(bytes + 66);
    } else if (depth == 16) {
        masks[0] = 0x7c00, masks[1] = 0x03e0, masks[2] = 0x001f;
    } else if (depth == 32) {
        masks[0] = 0xff0000, masks[1] = 0xff00, masks[2] = 0xff;
    }
    for (int c = 0; c < 4; c++)
        if (!header->channels[c].set(masks[c]))
            return false;
    uint64_t start = 14 + (uint64_t)headerSize + (fields && headerSize == 40 ? 12 : 0);
    header->entries = depth <= 8 ? (used && used < (1u << depth) ? used : 1u << depth) : 0;
    header->palette = bytes + start;
    return start + (uint64_t)header->entries * header->entryBytes <= size;
}

// Decodes one row of the file into width pixels at out.
void decodeRow(const Header& header, const unsigned char* row, int64_t width, unsigned char* out) {
    uint32_t depth = header.depth;
    for (int64_t x = 0; x < width; x++, out += 4) {
        if (depth <= 8) {
            uint64_t bit = (uint64_t)x * depth;
            uint32_t index = (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
            const unsigned char* entry = header.palette + index * header.entryBytes;
            bool known = index < header.entries;
            out[0] = known ? entry[2] : 0;
            out[1] = known ? entry[1] : 0;
            out[2] = known ? entry[0] : 0;
            out[3] = 255;
        } else if (depth == 24) {
            const unsigned char* p = row + 3 * x;
            out[0] = p[2], out[1] = p[1], out[2] = p[0], out[3] = 255;
        } else {
            uint32_t pixel = depth == 16 ? readLE16(row + 2 * x) : readLE32(row + 4 * x);
            for (int c = 0; c < 4; c++)
                out[c] = header.channels[c].of(pixel, c == 3 ? 255 : 0);
        }
    }
}

} // namespace

bool vak::decodeBMP(const unsigned char* bytes, size_t size, const ImageLimits& limits,
                    Image* image) {
    Header header;
    if (!readHeader(bytes, size, &header))
        return false;
    int64_t width = header.width, height = header.height < 0 ? -header.height : header.height;
    // Rows are padded to four bytes; the file holds the rows that fit after the offset.
    uint64_t stride = ((uint64_t)width * header.depth + 31) / 32 * 4;
    uint64_t rows = header.offset <= size ? (size - header.offset) / stride : 0;
    if (!image->make((uint64_t)width, (uint64_t)height, rows * (uint64_t)width, limits))
        return false;
    for (int64_t y = 0; y < height; y++) {
        int64_t stored = header.height < 0 ? y : height - 1 - y;
        decodeRow(header, bytes + header.offset + stride * (uint64_t)stored, width,
                  &image->pixels[4 * (uint64_t)width * (uint64_t)y]);
    }
    return true;
}
