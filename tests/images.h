// Image files for the texture tests, made in memory: PNG and JPEG written by libpng and
// libjpeg-turbo, TGA and BMP byte by byte, and the hostile files that decoders have been broken
// by (cut-short rows, 16-bit samples, bad Huffman tables, huge declared sizes, cut-off files).
#ifndef VAK_TEST_IMAGES_H
#define VAK_TEST_IMAGES_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace vaktest {

// An image as the decoders give it: RGBA, rows from the top.
struct Rgba {
    int width, height;
    std::vector<unsigned char> pixels;
};

// A width by height image whose pixel x, y is a colour made of x and y, alpha 255 unless given.
inline Rgba pattern(int width, int height, bool alpha = false) {
    Rgba image{width, height, {}};
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            unsigned char p[4] = {(unsigned char)(40 * x + 7), (unsigned char)(50 * y + 3),
                                  (unsigned char)(x * y * 13 + 90),
                                  (unsigned char)(alpha ? 255 - 30 * (x + y) : 255)};
            image.pixels.insert(image.pixels.end(), p, p + 4);
        }
    return image;
}

// The PNG of samples, width by height pixels of color type type at depth bits a sample, rows from
// the top (each row's samples packed as PNG packs them); palette and transparency as given.
inline std::string encodePNG(int width, int height, int type, int depth,
                             const std::vector<unsigned char>& samples, bool interlaced = false,
                             const std::vector<png_color>& palette = {},
                             const std::vector<unsigned char>& transparent = {}) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t size) {
            ((std::string*)png_get_io_ptr(p))->append((const char*)data, size);
        },
        nullptr);
    png_set_IHDR(png, info, width, height, depth, type,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), (int)palette.size());
    if (!transparent.empty())
        png_set_tRNS(png, info, transparent.data(), (int)transparent.size(), nullptr);
    png_write_info(png, info);
    size_t stride = samples.size() / height;
    std::vector<png_bytep> rows;
    for (int y = 0; y < height; y++)
        rows.push_back((png_bytep)&samples[stride * y]);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The PNG of an RGB image given as RGBA (alpha dropped), or RGBA whole when alpha.
inline std::string encodePNG(const Rgba& image, bool alpha = false) {
    std::vector<unsigned char> samples;
    for (size_t i = 0; i < image.pixels.size(); i += 4)
        samples.insert(samples.end(), &image.pixels[i], &image.pixels[i] + (alpha ? 4 : 3));
    return encodePNG(image.width, image.height,
                     alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, 8, samples);
}

// The PNG of a width by height image in one colour, quick to write however large.
inline std::string plainPNG(int width, int height, const unsigned char rgb[3]) {
    std::vector<unsigned char> samples;
    for (int i = 0; i < width * height; i++)
        samples.insert(samples.end(), rgb, rgb + 3);
    return encodePNG(width, height, PNG_COLOR_TYPE_RGB, 8, samples);
}

// The JPEG of image at quality 100, grey (its red channel) or colour, progressive or not.
inline std::string encodeJPEG(const Rgba& image, bool grey, bool progressive) {
    jpeg_compress_struct compress;
    jpeg_error_mgr errors;
    compress.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compress);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&compress, &buffer, &size);
    compress.image_width = image.width;
    compress.image_height = image.height;
    compress.input_components = grey ? 1 : 3;
    compress.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&compress);
    jpeg_set_quality(&compress, 100, TRUE);
    if (!grey) {
        // No chroma subsampling, so that flat colours come back close.
        for (int c = 0; c < 3; c++)
            compress.comp_info[c].h_samp_factor = compress.comp_info[c].v_samp_factor = 1;
    }
    if (progressive)
        jpeg_simple_progression(&compress);
    jpeg_start_compress(&compress, TRUE);
    std::vector<unsigned char> row(3 * image.width);
    while (compress.next_scanline < compress.image_height) {
        const unsigned char* p = &image.pixels[4 * image.width * compress.next_scanline];
        for (int x = 0; x < image.width; x++)
            for (int c = 0; c < (grey ? 1 : 3); c++)
                row[(grey ? 1 : 3) * x + c] = p[4 * x + c];
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&compress, rows, 1);
    }
    jpeg_finish_compress(&compress);
    std::string out((const char*)buffer, size);
    free(buffer);
    jpeg_destroy_compress(&compress);
    return out;
}

inline void putLE16(std::string& out, uint32_t v) {
    out += (char)(v & 255);
    out += (char)(v >> 8 & 255);
}
inline void putLE32(std::string& out, uint32_t v) {
    putLE16(out, v & 0xffff);
    putLE16(out, v >> 16);
}

// A TGA header: image type, width, height, bits a pixel and descriptor, with a colour map of
// mapLength entries of mapDepth bits from mapFirst when mapLength is not 0.
inline std::string tgaHeader(int type, int width, int height, int depth, int descriptor,
                             int mapLength = 0, int mapDepth = 0, int mapFirst = 0) {
    std::string out;
    out += (char)0;
    out += (char)(mapLength ? 1 : 0);
    out += (char)type;
    putLE16(out, mapFirst);
    putLE16(out, mapLength);
    out += (char)mapDepth;
    putLE32(out, 0);
    putLE16(out, width);
    putLE16(out, height);
    out += (char)depth;
    out += (char)descriptor;
    return out;
}

// A BMP file: headerSize bytes of information header (40 or more; 12 for the oldest) for width by
// height (negative: rows from the top) at depth bits with compression, then extra (bit fields,
// a palette) and the rows as given.
inline std::string bmpFile(int headerSize, int width, int height, int depth, int compression,
                           const std::string& extra, const std::string& rows, int used = 0) {
    std::string info;
    putLE32(info, headerSize);
    if (headerSize == 12) {
        putLE16(info, width);
        putLE16(info, height);
        putLE16(info, 1);
        putLE16(info, depth);
    } else {
        putLE32(info, (uint32_t)width);
        putLE32(info, (uint32_t)height);
        putLE16(info, 1);
        putLE16(info, depth);
        putLE32(info, compression);
        putLE32(info, (uint32_t)rows.size());
        putLE32(info, 2835);
        putLE32(info, 2835);
        putLE32(info, used);
        putLE32(info, 0);
        info.resize(headerSize, '\0');
    }
    std::string out = "BM";
    putLE32(out, (uint32_t)(14 + info.size() + extra.size() + rows.size()));
    putLE32(out, 0);
    putLE32(out, (uint32_t)(14 + info.size() + extra.size()));
    return out + info + extra + rows;
}

// A PNG chunk with its length and CRC.
inline std::string pngChunk(const char* type, const std::string& data) {
    std::string out;
    uint32_t length = (uint32_t)data.size();
    for (int shift = 24; shift >= 0; shift -= 8)
        out += (char)(length >> shift & 255);
    std::string body = std::string(type, 4) + data;
    uLong crc = crc32(0, (const Bytef*)body.data(), (uInt)body.size());
    out += body;
    for (int shift = 24; shift >= 0; shift -= 8)
        out += (char)(crc >> shift & 255);
    return out;
}

// A JPEG marker segment: the marker and its data, led by their length.
inline std::string jpegSegment(unsigned char marker, const std::string& data) {
    std::string out = {(char)0xff, (char)marker};
    uint32_t length = (uint32_t)data.size() + 2;
    out += (char)(length >> 8);
    out += (char)(length & 255);
    return out + data;
}

// A one-component frame header (SOF marker) of width by height.
inline std::string jpegFrame(unsigned char marker, int width, int height) {
    std::string data = {8,
                        (char)(height >> 8),
                        (char)(height & 255),
                        (char)(width >> 8),
                        (char)(width & 255),
                        1,
                        1,
                        0x11,
                        0};
    return jpegSegment(marker, data);
}

inline std::string jpegQuantization() {
    return jpegSegment(0xdb, std::string(1, '\0') + std::string(64, '\1'));
}

// A scan of the one component, spectral selection from ss to se.
inline std::string jpegScan(int ss, int se) {
    return jpegSegment(0xda, std::string{1, 1, 0, (char)ss, (char)se, 0});
}

// A Huffman table of class and id whose code counts, by length, are counts, for symbols.
inline std::string jpegHuffman(int tableClass, const std::vector<int>& counts,
                               const std::string& symbols) {
    std::string data(1, (char)(tableClass << 4));
    for (int i = 0; i < 16; i++)
        data += (char)(i < (int)counts.size() ? counts[i] : 0);
    return jpegSegment(0xc4, data + symbols);
}

struct HostileImage {
    const char* name;
    std::string bytes;
};

// Files that have hung, overrun or exhausted image decoders; none may give a texture.
inline std::vector<HostileImage> hostileImages() {
    const std::string soi = "\xff\xd8", eoi = "\xff\xd9";
    std::vector<HostileImage> images;
    // A Radiance HDR file whose run-length row stops short.
    std::string hdr = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 8\n";
    hdr += std::string("\x02\x02\x00\x08\x88\x10", 6);
    images.push_back({"hdr-cut-short-row", hdr});
    // A PPM of 16-bit samples, cut short after its header.
    images.push_back({"ppm-16-bit", "P6 4 4 65535\n"});
    // PPM, BMP, PNG, JPEG and TGA headers that claim 16384 by 16384 pixels in a few bytes.
    std::string ppm = "P6\n16384 16384\n255\n";
    images.push_back({"ppm-huge", ppm + std::string(35 - ppm.size(), '\xff')});
    images.push_back({"bmp-huge", bmpFile(40, 16384, 16384, 24, 0, "", "")});
    std::string ihdr = {0, 0, 0x40, 0, 0, 0, 0x40, 0, 8, 2, 0, 0, 0};
    images.push_back({"png-huge", "\x89PNG\r\n\x1a\n" + pngChunk("IHDR", ihdr) +
                                      pngChunk("IDAT", std::string("\x78\x9c\x03\0\0\0\0\1", 8)) +
                                      pngChunk("IEND", "")});
    images.push_back({"jpeg-huge", soi + jpegQuantization() + jpegFrame(0xc0, 16384, 16384) +
                                       jpegHuffman(0, {1}, std::string(1, '\0')) +
                                       jpegHuffman(1, {1}, std::string(1, '\0')) + jpegScan(0, 63) +
                                       "\x00" + eoi});
    images.push_back({"tga-huge", tgaHeader(10, 16384, 16384, 24, 0) + std::string(40, '\x7f')});
    // A BMP of 4-bit run-length rows, whose escapes skip rows at no cost.
    images.push_back(
        {"bmp-run-length", bmpFile(40, 16384, 10000, 4, 2, std::string(64, '\0'),
                                   std::string("\x00\x02\xff\xff\x00\x02\xff\xff\x00\x01", 10))});
    // A Huffman table of more codes of one length than that length has.
    images.push_back({"jpeg-bad-huffman", soi + jpegQuantization() + jpegFrame(0xc0, 8, 8) +
                                              jpegHuffman(0, {3}, std::string("\x00\x01\x02", 3)) +
                                              jpegHuffman(1, {1}, std::string(1, '\0')) +
                                              jpegScan(0, 63) + std::string(8, '\xa5') + eoi});
    // Arithmetic coding, which has no least cost per pixel.
    images.push_back({"jpeg-arithmetic", soi + jpegQuantization() + jpegFrame(0xc9, 64, 64) +
                                             jpegScan(0, 63) + std::string(16, '\0') + eoi});
    // A progressive image of a thousand scans, each one more pass over every block.
    std::string scans = soi + jpegQuantization() + jpegFrame(0xc2, 64, 64) +
                        jpegHuffman(0, {1}, std::string(1, '\0'));
    for (int i = 0; i < 1000; i++)
        scans += jpegScan(0, 0) + "\x00";
    images.push_back({"jpeg-many-scans", scans + eoi});
    // Files cut off part-way, of every format.
    std::string png = encodePNG(pattern(16, 16));
    images.push_back({"png-cut-off", png.substr(0, png.size() / 2)});
    std::string bmp = bmpFile(40, 16, 16, 24, 0, "", std::string(16 * 48, '\x40'));
    images.push_back({"bmp-cut-off", bmp.substr(0, bmp.size() - 10)});
    std::string tga = tgaHeader(2, 16, 16, 24, 0) + std::string(16 * 48, '\x40');
    images.push_back({"tga-cut-off", tga.substr(0, tga.size() - 10)});
    // A run-length TGA whose packet of 128 plain pixels holds the bytes of 33.
    images.push_back(
        {"tga-runs-cut-off", tgaHeader(10, 16, 16, 24, 0) + "\x7f" + std::string(100, '\x40')});
    images.push_back({"bmp-header-only", std::string("BM\x36\0\0\0", 6)});
    images.push_back({"empty", ""});
    return images;
}

} // namespace vaktest

#endif
