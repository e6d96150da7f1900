// TGA images, by a decoder of our own: colour-mapped, true-colour (15, 16, 24 and 32 bits) and
// grey, each stored plainly or run-length encoded, in any of the four corner orders.
#include "image.h"

namespace {

using vak::readLE16;

struct Header {
    uint32_t kind; // 1 colour-mapped, 2 true-colour, 3 grey
    bool runs;     // run-length encoded
    uint32_t depth, mapDepth, mapFirst, mapLength;
    uint64_t width, height;
    bool fromTop, fromRight;
    const unsigned char* map;
    uint64_t data; // where the pixels start
};

// The header's numbers, for the forms decoded; false for others.
bool readHeader(const unsigned char* bytes, size_t size, Header* header) {
    if (size < 18 || bytes[1] > 1 || bytes[2] > 11)
        return false;
    header->kind = bytes[2] & 7;
    header->runs = bytes[2] & 8;
    header->mapFirst = readLE16(bytes + 3);
    header->mapLength = readLE16(bytes + 5);
    header->mapDepth = bytes[7];
    header->width = readLE16(bytes + 12);
    header->height = readLE16(bytes + 14);
    header->depth = bytes[16];
    header->fromRight = bytes[17] & 0x10;
    header->fromTop = bytes[17] & 0x20;
    auto colourDepth = [](uint32_t depth) {
        return depth == 15 || depth == 16 || depth == 24 || depth == 32;
    };
    bool mapped = header->kind == 1, hasMap = bytes[1] == 1;
    if (mapped              ? !hasMap || header->depth != 8 || !colourDepth(header->mapDepth)
        : header->kind == 2 ? !colourDepth(header->depth)
                            : header->kind != 3 || header->depth != 8)
        return false;
    if (hasMap && !colourDepth(header->mapDepth))
        return false;
    uint64_t mapBytes = hasMap ? (uint64_t)header->mapLength * ((header->mapDepth + 7) / 8) : 0;
    header->map = bytes + 18 + bytes[0];
    header->data = 18 + (uint64_t)bytes[0] + mapBytes;
    return header->data <= size;
}

// One colour of depth bits at p, as four bytes at out.
void colour(const unsigned char* p, uint32_t depth, unsigned char* out) {
    if (depth <= 16) {
        uint32_t v = readLE16(p);
        out[0] = (unsigned char)(((v >> 10) & 31) * 255 / 31);
        out[1] = (unsigned char)(((v >> 5) & 31) * 255 / 31);
        out[2] = (unsigned char)((v & 31) * 255 / 31);
        out[3] = 255;
    } else {
        out[0] = p[2], out[1] = p[1], out[2] = p[0];
        out[3] = depth == 32 ? p[3] : 255;
    }
}

// The pixel stored at p, as four bytes at out.
void pixel(const Header& header, const unsigned char* p, unsigned char* out) {
    if (header.kind == 3) {
        out[0] = out[1] = out[2] = p[0];
        out[3] = 255;
    } else if (header.kind == 2) {
        colour(p, header.depth, out);
    } else if (p[0] >= header.mapFirst && p[0] - header.mapFirst < header.mapLength) {
        colour(header.map + (p[0] - header.mapFirst) * ((header.mapDepth + 7) / 8), header.mapDepth,
               out);
    } else {
        out[0] = out[1] = out[2] = 0;
        out[3] = 255;
    }
}

// Where the i-th pixel of the file goes in an image whose rows run from the top.
unsigned char* place(const Header& header, vak::Image* image, uint64_t i) {
    uint64_t row = i / header.width, column = i % header.width;
    if (!header.fromTop)
        row = header.height - 1 - row;
    if (header.fromRight)
        column = header.width - 1 - column;
    return &image->pixels[4 * (row * header.width + column)];
}

// Decodes the run-length packets from the start of the pixels: false when they end too soon.
bool decodeRuns(const Header& header, const unsigned char* bytes, size_t size, vak::Image* image) {
    uint64_t count = header.width * header.height, at = header.data;
    uint32_t stored = (header.depth + 7) / 8;
    for (uint64_t i = 0; i < count;) {
        if (at >= size)
            return false;
        unsigned char packet = bytes[at++];
        uint64_t length = (packet & 127) + 1;
        if (length > count - i)
            length = count - i;
        bool run = packet & 128;
        if (size - at < (run ? 1 : length) * stored)
            return false;
        for (uint64_t k = 0; k < length; k++, i++)
            pixel(header, bytes + at + (run ? 0 : k * stored), place(header, image, i));
        at += (run ? 1 : length) * stored;
    }
    return true;
}

} // namespace

bool vak::decodeTGA(const unsigned char* bytes, size_t size, const ImageLimits& limits,
                    Image* image) {
    Header header;
    if (!readHeader(bytes, size, &header))
        return false;
    // A run packet gives 128 pixels for a byte and one stored pixel; plain pixels take their size.
    uint64_t stored = (header.depth + 7) / 8, left = size - header.data;
    uint64_t capacity = header.runs ? 128 * (left / (1 + stored)) : left / stored;
    if (!image->make(header.width, header.height, capacity, limits))
        return false;
    if (header.runs)
        return decodeRuns(header, bytes, size, image);
    for (uint64_t i = 0; i < header.width * header.height; i++)
        pixel(header, bytes + header.data + i * stored, place(header, image, i));
    return true;
}
