// PNG images, decoded by libpng. libpng reports an error by a longjmp back to where the caller
// called setjmp: each call into it sits in a small function of its own that holds nothing a
// longjmp could skip (no object with a destructor), and returns false when it comes back that way.
#include "image.h"

#include <png.h>

#include <string.h>

#include <vector>

namespace {

// Deflate's best ratio is 1032 bytes out for one in (a 258-byte match in two bits), and a byte of
// a 1-bit image holds 8 pixels: a PNG file holds at most this many pixels per byte.
constexpr uint64_t kPixelsPerByte = 8 * 1032;
// The most one ancillary chunk (text, a colour profile) may take, decompressed.
constexpr png_alloc_size_t kChunkBytes = 8 << 20;

// The bytes libpng reads, and how far it has read them.
struct Reader {
    const unsigned char* bytes;
    size_t size;
    size_t offset;
};

void readBytes(png_structp png, png_bytep out, size_t length) {
    Reader* reader = (Reader*)png_get_io_ptr(png);
    if (length > reader->size - reader->offset)
        png_error(png, "cut short");
    memcpy(out, reader->bytes + reader->offset, length);
    reader->offset += length;
}

// libpng's messages are not the library's to print: an error goes back to the setjmp quietly.
void quietError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void quietWarning(png_structp, png_const_charp) {}

// Reads the header and asks for every pixel as four 8-bit samples, whatever the file stores: a
// palette, grey, 16-bit samples (their high byte kept), transparency from tRNS or none.
bool readHeader(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    int type = png_get_color_type(png, info);
    if (type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    bool alpha = type & PNG_COLOR_MASK_ALPHA;
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(png);
        alpha = true;
    }
    if (png_get_bit_depth(png, info) == 16)
        png_set_strip_16(png);
    if (!(type & PNG_COLOR_MASK_COLOR))
        png_set_gray_to_rgb(png);
    if (!alpha)
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

bool readPixels(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

// Owns libpng's read structures.
struct ReadStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadStructs() {
        png_destroy_read_struct(&png, &info, nullptr);
    }
};

} // namespace

bool vak::decodePNG(const unsigned char* bytes, size_t size, const ImageLimits& limits,
                    Image* image) {
    ReadStructs read;
    read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    if (!read.png)
        return false;
    read.info = png_create_info_struct(read.png);
    if (!read.info)
        return false;
    Reader reader = {bytes, size, 0};
    png_set_read_fn(read.png, &reader, readBytes);
    png_set_user_limits(read.png, limits.largestSide, limits.largestSide);
    png_set_chunk_malloc_max(read.png, kChunkBytes);
    if (!readHeader(read.png, read.info) ||
        png_get_rowbytes(read.png, read.info) !=
            4 * (size_t)png_get_image_width(read.png, read.info))
        return false;
    if (!image->make(png_get_image_width(read.png, read.info),
                     png_get_image_height(read.png, read.info), kPixelsPerByte * size, limits))
        return false;
    std::vector<png_bytep> rows(image->height);
    for (uint32_t y = 0; y < image->height; y++)
        rows[y] = &image->pixels[4 * (size_t)image->width * y];
    return readPixels(read.png, rows.data());
}
