// Decoding texture images: every form of each format gives its pixels, rows from the top, and no
// hostile file gives anything, however it lies about its size.
#include "image.h"
#include "images.h"
#include "texture.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace {

using vaktest::pattern;
using vaktest::Rgba;

const vak::ImageLimits kLimits = {16384, vak::kImagePixels};

// The image decodeImage makes of bytes, or one of no pixels when it refuses them.
Rgba decode(const std::string& bytes, const vak::ImageLimits& limits = kLimits) {
    vak::Image image;
    bool decoded =
        vak::decodeImage((const unsigned char*)bytes.data(), bytes.size(), limits, &image);
    EXPECT_EQ(decoded, !image.pixels.empty());
    EXPECT_EQ(image.pixels.size(), 4 * (size_t)image.width * image.height);
    return {(int)image.width, (int)image.height, image.pixels};
}

void expectSame(const Rgba& actual, const Rgba& expected, int tolerance = 0) {
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    for (size_t i = 0; i < expected.pixels.size(); i++)
        ASSERT_NEAR(actual.pixels[i], expected.pixels[i], tolerance)
            << "pixel " << i / 4 % expected.width << ", " << i / 4 / expected.width << " channel "
            << i % 4;
}

// The samples of the channels of image, 8 bits each, row by row.
std::vector<unsigned char> samples(const Rgba& image, std::vector<int> channels) {
    std::vector<unsigned char> out;
    for (size_t i = 0; i < image.pixels.size(); i += 4)
        for (int c : channels)
            out.push_back(image.pixels[i + c]);
    return out;
}

// image with each pixel's red standing for all three colours.
Rgba grey(Rgba image) {
    for (size_t i = 0; i < image.pixels.size(); i += 4)
        image.pixels[i + 1] = image.pixels[i + 2] = image.pixels[i];
    return image;
}

TEST(DecodeImage, PNGInEveryColourTypeAndDepth) {
    const Rgba colour = pattern(5, 3), alpha = pattern(5, 3, true);
    expectSame(decode(vaktest::encodePNG(colour)), colour);
    expectSame(decode(vaktest::encodePNG(alpha, true)), alpha);
    expectSame(
        decode(vaktest::encodePNG(5, 3, PNG_COLOR_TYPE_RGB, 8, samples(colour, {0, 1, 2}), true)),
        colour);
    Rgba g = grey(colour);
    expectSame(decode(vaktest::encodePNG(5, 3, PNG_COLOR_TYPE_GRAY, 8, samples(g, {0}))), g);
    Rgba ga = grey(alpha);
    expectSame(decode(vaktest::encodePNG(5, 3, PNG_COLOR_TYPE_GRAY_ALPHA, 8, samples(ga, {0, 3}))),
               ga);
    // 16-bit samples keep their high byte.
    std::vector<unsigned char> wide;
    for (unsigned char s : samples(colour, {0, 1, 2})) {
        wide.push_back(s);
        wide.push_back(0x99);
    }
    expectSame(decode(vaktest::encodePNG(5, 3, PNG_COLOR_TYPE_RGB, 16, wide)), colour);
    // 1-bit grey, eight pixels a byte: black, white, white, black, ...
    Rgba bits{9, 1, {}};
    for (int x = 0; x < 9; x++) {
        unsigned char v = (x % 3 == 0) ? 0 : 255;
        bits.pixels.insert(bits.pixels.end(), {v, v, v, 255});
    }
    expectSame(decode(vaktest::encodePNG(9, 1, PNG_COLOR_TYPE_GRAY, 1, {0x6d, 0x80})), bits);
    // A palette with a transparent entry.
    Rgba indexed{3, 1, {10, 20, 30, 0, 40, 50, 60, 255, 10, 20, 30, 0}};
    expectSame(decode(vaktest::encodePNG(3, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 0}, false,
                                         {{10, 20, 30}, {40, 50, 60}}, {0})),
               indexed);
}

TEST(DecodeImage, JPEGGreyAndColourBaselineAndProgressive) {
    // Flat 8 by 8 blocks come back within a step or two at full quality.
    Rgba blocks{16, 16, {}};
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            int cell = x / 8 + 2 * (y / 8);
            blocks.pixels.insert(blocks.pixels.end(),
                                 {(unsigned char)(60 * cell + 20), (unsigned char)(200 - 50 * cell),
                                  (unsigned char)(100 + 30 * cell), 255});
        }
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive);
        expectSame(decode(vaktest::encodeJPEG(blocks, false, progressive)), blocks, 3);
        expectSame(decode(vaktest::encodeJPEG(blocks, true, progressive)), grey(blocks), 3);
    }
}

// The TGA pixels of image in file order, depth bits each, from the bottom row unless fromTop.
std::string tgaPixels(const Rgba& image, int depth, bool fromTop) {
    std::string out;
    for (int row = 0; row < image.height; row++) {
        int y = fromTop ? row : image.height - 1 - row;
        for (int x = 0; x < image.width; x++) {
            const unsigned char* p = &image.pixels[4 * (y * image.width + x)];
            if (depth == 8) {
                out += (char)p[0];
            } else if (depth == 16) {
                vaktest::putLE16(out, (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | p[2] >> 3);
            } else {
                out += {(char)p[2], (char)p[1], (char)p[0]};
                if (depth == 32)
                    out += (char)p[3];
            }
        }
    }
    return out;
}

// Colours as a 5-bit channel stores them, each scaled back to 8 bits.
Rgba fiveBits(Rgba image) {
    for (size_t i = 0; i < image.pixels.size(); i++)
        if (i % 4 != 3)
            image.pixels[i] = (unsigned char)((image.pixels[i] >> 3) * 255 / 31);
    return image;
}

TEST(DecodeImage, TGAPlainAndInRunsInEveryDepth) {
    const Rgba colour = pattern(4, 3), alpha = pattern(4, 3, true);
    struct Case {
        int depth;
        Rgba expected;
    };
    const Case cases[] = {{24, colour}, {32, alpha}, {16, fiveBits(colour)}};
    for (const Case& c : cases) {
        for (bool fromTop : {false, true}) {
            SCOPED_TRACE(std::to_string(c.depth) + (fromTop ? " from the top" : ""));
            std::string pixels = tgaPixels(c.expected, c.depth, fromTop);
            std::string file = vaktest::tgaHeader(2, 4, 3, c.depth, fromTop ? 0x20 : 0) + pixels;
            expectSame(decode(file), c.expected);
            // In runs: one raw packet of the first pixel, then the rest one raw packet a row.
            size_t bytes = (c.depth + 7) / 8;
            std::string runs = vaktest::tgaHeader(10, 4, 3, c.depth, fromTop ? 0x20 : 0);
            runs += (char)0;
            runs += pixels.substr(0, bytes);
            runs += (char)10;
            runs += pixels.substr(bytes);
            expectSame(decode(runs), c.expected);
        }
    }
    Rgba g = grey(colour);
    expectSame(decode(vaktest::tgaHeader(3, 4, 3, 8, 0) + tgaPixels(g, 8, false)), g);
    // A run of one colour over the rows, and a colour map from entry 5 on.
    Rgba flat{4, 3, {}};
    for (int i = 0; i < 12; i++)
        flat.pixels.insert(flat.pixels.end(), {30, 20, 10, 255});
    expectSame(decode(vaktest::tgaHeader(10, 4, 3, 24, 0) + "\x8b\x0a\x14\x1e"), flat);
    std::string mapped =
        vaktest::tgaHeader(9, 4, 3, 8, 0, 2, 24, 5) + std::string("\0\0\0\x0a\x14\x1e", 6);
    mapped += std::string("\x8b\x06", 2);
    expectSame(decode(mapped), flat);
}

// The BMP rows of image, depth 24 or 32 (blue, green, red, alpha), each padded to four bytes.
std::string bmpRows(const Rgba& image, int depth, bool fromTop) {
    std::string out;
    for (int row = 0; row < image.height; row++) {
        int y = fromTop ? row : image.height - 1 - row;
        size_t start = out.size();
        for (int x = 0; x < image.width; x++) {
            const unsigned char* p = &image.pixels[4 * (y * image.width + x)];
            out += {(char)p[2], (char)p[1], (char)p[0]};
            if (depth == 32)
                out += (char)p[3];
        }
        out.resize(start + (out.size() - start + 3) / 4 * 4, '\0');
    }
    return out;
}

TEST(DecodeImage, BMPInEveryUncompressedForm) {
    const Rgba colour = pattern(3, 2), alpha = pattern(3, 2, true);
    expectSame(decode(vaktest::bmpFile(40, 3, 2, 24, 0, "", bmpRows(colour, 24, false))), colour);
    expectSame(decode(vaktest::bmpFile(40, 3, -2, 24, 0, "", bmpRows(colour, 24, true))), colour);
    expectSame(decode(vaktest::bmpFile(12, 3, 2, 24, 0, "", bmpRows(colour, 24, false))), colour);
    // 32 bits without bit fields leave the fourth byte unused; with them, it is alpha.
    expectSame(decode(vaktest::bmpFile(40, 3, 2, 32, 0, "", bmpRows(alpha, 32, false))), colour);
    std::string masks;
    for (uint32_t mask : {0x00ff0000u, 0x0000ff00u, 0x000000ffu, 0xff000000u})
        vaktest::putLE32(masks, mask);
    std::string v4 = vaktest::bmpFile(108, 3, 2, 32, 3, "", bmpRows(alpha, 32, false));
    v4.replace(14 + 40, 16, masks);
    expectSame(decode(v4), alpha);
    // 16 bits: 5-5-5 plainly, 5-6-5 in bit fields after a 40-byte header.
    Rgba two{2, 1, {255, 0, 0, 255, 0, 255, 255, 255}};
    std::string plain;
    vaktest::putLE16(plain, 0x7c00);
    vaktest::putLE16(plain, 0x03ff);
    expectSame(decode(vaktest::bmpFile(40, 2, 1, 16, 0, "", plain)), two);
    std::string fields, wide;
    for (uint32_t mask : {0xf800u, 0x07e0u, 0x001fu})
        vaktest::putLE32(fields, mask);
    vaktest::putLE16(wide, 0xf800);
    vaktest::putLE16(wide, 0x07ff);
    expectSame(decode(vaktest::bmpFile(40, 2, 1, 16, 3, fields, wide)), two);
    // 1, 4 and 8 bits through a palette; an index past it is black.
    std::string palette = std::string("\x10\x20\x30\0\x40\x50\x60\0", 8);
    Rgba indexed{3, 1, {0x30, 0x20, 0x10, 255, 0x60, 0x50, 0x40, 255, 0x30, 0x20, 0x10, 255}};
    expectSame(decode(vaktest::bmpFile(40, 3, 1, 1, 0, palette, std::string("\x40\0\0\0", 4))),
               indexed);
    expectSame(decode(vaktest::bmpFile(40, 3, 1, 4, 0, palette, std::string("\x01\x00\0\0", 4), 2)),
               indexed);
    Rgba past = indexed;
    past.pixels[8] = past.pixels[9] = past.pixels[10] = 0;
    expectSame(
        decode(vaktest::bmpFile(40, 3, 1, 8, 0, palette, std::string("\x00\x01\x07\0", 4), 2)),
        past);
}

// No hostile file decodes, whatever the limits.
TEST(DecodeImage, HostileFilesGiveNothing) {
    for (const vaktest::HostileImage& hostile : vaktest::hostileImages()) {
        SCOPED_TRACE(hostile.name);
        EXPECT_EQ(decode(hostile.bytes).pixels.size(), 0u);
    }
}

// The declared size is held to the limits before anything is decoded: the sides, the pixels, and
// what the file's bytes can hold at the format's best compression.
TEST(DecodeImage, ImagesBeyondTheLimitsOrTheirBytesAreRefused) {
    const unsigned char red[3] = {255, 0, 0};
    const std::string wide = vaktest::plainPNG(64, 2, red);
    EXPECT_EQ(decode(wide, {64, 128}).width, 64);
    EXPECT_EQ(decode(wide, {63, 128}).width, 0);
    EXPECT_EQ(decode(wide, {64, 127}).width, 0);
    const Rgba image = pattern(8, 8);
    for (const std::string& file :
         {vaktest::encodeJPEG(image, false, false),
          vaktest::bmpFile(40, 8, 8, 24, 0, "", bmpRows(image, 24, false)),
          vaktest::tgaHeader(2, 8, 8, 24, 0) + tgaPixels(image, 24, false)}) {
        EXPECT_EQ(decode(file, {8, 64}).width, 8);
        EXPECT_EQ(decode(file, {7, 64}).width, 0);
        EXPECT_EQ(decode(file, {8, 63}).width, 0);
    }
    // A run-length TGA holds at most 128 pixels for each packet of a byte and a pixel.
    std::string runs = vaktest::tgaHeader(10, 128, 2, 24, 0) + "\xff\x01\x02\x03";
    EXPECT_EQ(decode(runs).width, 0);
    EXPECT_EQ(decode(runs + "\xff\x01\x02\x03").width, 128);
}

} // namespace
