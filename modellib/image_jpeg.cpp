// JPEG images, decoded by libjpeg-turbo. Its errors end in a longjmp back to where the caller
// called setjmp: each call into it sits in a small function of its own that holds nothing a
// longjmp could skip, and returns false when it comes back that way.
#include "image.h"

#include <setjmp.h>
#include <stdio.h>

#include <jpeglib.h>

namespace {

// Huffman coding spends at least one bit on each 8 by 8 block of a scan, and a block of a
// component sampled at a quarter of the largest sampling covers 32 by 32 pixels: a JPEG file holds
// at most this many pixels per byte. Arithmetic coding has no such floor; it is refused.
constexpr uint64_t kPixelsPerByte = 8 * 32 * 32;
// A progressive image is decoded scan by scan, each scan a pass over every block: this many scans
// (real images have about ten) keep the work linear in the pixels.
constexpr int kScanLimit = 500;
// What the decoder may allocate for one image beyond the pixels: a progressive image buffers two
// bytes a sample of every component, six bytes a pixel for colour at the largest pixel budget.
constexpr long kWorkingBytes = 512L << 20;

// The error manager, with the place its longjmp goes back to.
struct Errors {
    jpeg_error_mgr manager;
    jmp_buf back;
};

void backToCaller(j_common_ptr common) {
    longjmp(((Errors*)common->err)->back, 1);
}

// The decoder's warnings and traces are not the library's to print.
void quietMessage(j_common_ptr) {}

// Ends the decode at the first scan past kScanLimit.
void limitScans(j_common_ptr common) {
    j_decompress_ptr decompress = (j_decompress_ptr)common;
    if (decompress->input_scan_number > kScanLimit)
        backToCaller(common);
}

// Makes the decoder's state, whose allocation can fail too.
bool create(j_decompress_ptr decompress) {
    if (setjmp(((Errors*)decompress->err)->back))
        return false;
    jpeg_create_decompress(decompress);
    return true;
}

bool readHeader(j_decompress_ptr decompress, const unsigned char* bytes, size_t size) {
    if (setjmp(((Errors*)decompress->err)->back))
        return false;
    jpeg_mem_src(decompress, bytes, (unsigned long)size);
    jpeg_read_header(decompress, TRUE);
    decompress->out_color_space = JCS_EXT_RGBA;
    return true;
}

// Decodes every row into pixels, row y at y * 4 * width.
bool readPixels(j_decompress_ptr decompress, unsigned char* pixels) {
    if (setjmp(((Errors*)decompress->err)->back))
        return false;
    jpeg_start_decompress(decompress);
    size_t stride = 4 * (size_t)decompress->output_width;
    while (decompress->output_scanline < decompress->output_height) {
        JSAMPROW row = pixels + stride * decompress->output_scanline;
        jpeg_read_scanlines(decompress, &row, 1);
    }
    jpeg_finish_decompress(decompress);
    return true;
}

// Owns the decoder's state once create made it.
struct Decompress {
    jpeg_decompress_struct state;
    Errors errors;
    jpeg_progress_mgr progress;
    bool created;
    Decompress() {
        state.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = backToCaller;
        errors.manager.output_message = quietMessage;
        created = create(&state);
        if (!created)
            return;
        progress.progress_monitor = limitScans;
        state.progress = &progress;
        state.mem->max_memory_to_use = kWorkingBytes;
    }
    ~Decompress() {
        if (created)
            jpeg_destroy_decompress(&state);
    }
};

} // namespace

bool vak::decodeJPEG(const unsigned char* bytes, size_t size, const ImageLimits& limits,
                     Image* image) {
    Decompress decompress;
    if (!decompress.created || !readHeader(&decompress.state, bytes, size) ||
        decompress.state.arith_code)
        return false;
    if (!image->make(decompress.state.image_width, decompress.state.image_height,
                     kPixelsPerByte * size, limits))
        return false;
    return readPixels(&decompress.state, image->pixels.data());
}
