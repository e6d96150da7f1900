// vak render: draws a model into a PNG picture, as the viewer's first frame shows it, with no
// display: Mesa's off-screen context draws into memory and libpng writes the picture.
#include "scene.h"
#include "tool.h"

#include <GL/osmesa.h>
#include <png.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace vaktool {

namespace {

const int kDefaultSize = 512;
const int kLargestSize = 16384;

// "WxH", each from 1 to kLargestSize.
void parseSize(const std::string& text, int* width, int* height) {
    char end = 0;
    if (sscanf(text.c_str(), "%dx%d%c", width, height, &end) != 2 || *width < 1 || *height < 1 ||
        *width > kLargestSize || *height > kLargestSize)
        throw UsageError{"the size \"" + text + "\" is not WxH, each from 1 to 16384"};
}

// Writes the RGBA pixels, their first row the bottom of the picture as OpenGL counts rows, as an
// 8-bit RGB PNG to file; false when libpng fails. Nothing here lives across libpng's longjmp but
// what it frees itself.
bool encodePNG(FILE* file, const unsigned char* pixels, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The fourth byte of each pixel, alpha, is not written.
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (int row = height - 1; row >= 0; row--)
        png_write_row(png, pixels + 4 * (size_t)width * row);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Writes the picture to a temporary file beside path and renames it over path, so a picture that
// cannot be written whole leaves no file behind, and an earlier one as it was.
bool writePNG(const std::string& path, const unsigned char* pixels, int width, int height) {
    std::string temporary = path + ".vak-render";
    errno = 0;
    FILE* file = fopen(temporary.c_str(), "wb");
    if (file) {
        bool encoded = encodePNG(file, pixels, width, height);
        if (fclose(file) == 0 && encoded && rename(temporary.c_str(), path.c_str()) == 0)
            return true;
        unlink(temporary.c_str());
    }
    fprintf(stderr, "vak render: can't write \"%s\": %s\n", path.c_str(),
            errno ? strerror(errno) : "the PNG encoder failed");
    return false;
}

// Draws model into pixels, width by height, in a new off-screen context.
bool draw(Model* model, unsigned char* pixels, int width, int height) {
    OSMesaContext context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
    if (!context || !OSMesaMakeCurrent(context, pixels, GL_UNSIGNED_BYTE, width, height)) {
        fprintf(stderr, "vak render: can't make an off-screen OpenGL context\n");
        if (context)
            OSMesaDestroyContext(context);
        return false;
    }
    glViewport(0, 0, width, height);
    uint32_t mode = vakscene::drawMode(model);
    vakscene::setUp(1);
    vakscene::drawFrame(model, mode, 0, 0);
    glFinish();
    vakReleaseTextures(model);
    OSMesaDestroyContext(context);
    return true;
}

int render(const std::vector<std::string>& arguments) {
    std::vector<std::string> files;
    int width = kDefaultSize, height = kDefaultSize;
    for (size_t i = 0; i < arguments.size(); i++) {
        const std::string& argument = arguments[i];
        if (argument == "--size") {
            if (i + 1 == arguments.size())
                throw UsageError{"--size needs WxH"};
            parseSize(arguments[++i], &width, &height);
        } else if (argument.size() > 1 && argument[0] == '-') {
            throw UsageError{"unknown option \"" + argument + "\""};
        } else {
            files.push_back(argument);
        }
    }
    if (files.size() != 2)
        throw UsageError{"IN and OUT.png must be given, and nothing else"};
    sendMessagesToStderr();
    Model* model = readModel(files[0].c_str());
    if (!model)
        return kFailed;
    vakscene::prepare(model);
    std::vector<unsigned char> pixels(4 * (size_t)width * height);
    bool done = !vakLastError() && draw(model, pixels.data(), width, height) &&
                writePNG(files[1], pixels.data(), width, height);
    vakFreeModel(model);
    return done ? kDone : kFailed;
}

} // namespace

const Command kRender = {
    "render", "draws a model into a PNG picture, with no display",
    "usage: vak render IN OUT.png [--size WxH]\n"
    "\n"
    "Reads the OBJ file IN with its material library and textures and draws it as the viewer's\n"
    "first frame shows it: fitted into the view, lit and smooth-shaded with its materials,\n"
    "textures and vertex colours. Drawn off-screen by Mesa, so no X server is needed, and\n"
    "written as an RGB PNG.\n"
    "\n"
    "  --size WxH   the picture's width and height in pixels (default 512x512)\n"
    "\n"
    "Exit status: 0 when OUT.png was written, 1 when IN could not be read or OUT.png written,\n"
    "2 for a wrong command line.\n",
    render};

} // namespace vaktool
