// Texture maps: decoding the images materials name and making OpenGL textures of them. It stands
// with the drawing file in the gl component, so the core needs neither OpenGL nor the decoder.
#include "common.h"
#include "scan.h"

#include <GL/gl.h>

#include <limits.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

// The decoder's code lives in this one file; everything but the memory reader goes, so it never
// opens files behind the file opener's back.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#include "stb_image.h"

namespace {

// Images store their top row first; OpenGL's first row is at t = 0, the bottom of an OBJ texture.
void flipRows(unsigned char* pixels, int width, int height) {
    size_t stride = 4 * (size_t)width;
    for (int top = 0, bottom = height - 1; top < bottom; top++, bottom--)
        std::swap_ranges(pixels + top * stride, pixels + (top + 1) * stride,
                         pixels + bottom * stride);
}

// A new texture object holding the RGBA pixels, filtered linearly without mipmaps. The caller's
// binding and pixel unpacking settings are kept.
GLuint uploadTexture(const unsigned char* pixels, int width, int height) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glPushAttrib(GL_TEXTURE_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glPopClientAttrib();
    glPopAttrib();
    return texture;
}

// The bytes of the first of paths that can be read, or null when none can.
vak::Owned<unsigned char> readFirst(const std::vector<std::string>& paths, size_t* size) {
    for (const std::string& path : paths) {
        vak::Owned<unsigned char> bytes(
            (unsigned char*)vakReadWholeFile(path.c_str(), INT_MAX, size));
        if (bytes)
            return bytes;
    }
    return nullptr;
}

// The texture of the image file at the first of paths that can be read, or 0 after a warning
// naming the first when none can be read, decoded or held by the context.
GLuint loadTexture(const std::vector<std::string>& paths) {
    size_t size = 0;
    vak::Owned<unsigned char> bytes = readFirst(paths, &size);
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    // The size is looked at before decoding: a small compressed file can claim an image far
    // larger than any texture the context could hold.
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = nullptr;
    if (bytes && size <= INT_MAX &&
        stbi_info_from_memory(bytes.get(), (int)size, &width, &height, &channels) &&
        width <= largest && height <= largest)
        pixels = stbi_load_from_memory(bytes.get(), (int)size, &width, &height, &channels, 4);
    GLuint texture = 0;
    if (pixels && width <= largest && height <= largest) {
        flipRows(pixels, width, height);
        texture = uploadTexture(pixels, width, height);
    } else {
        vakWarn(stdout, "vakLoadTextures() warning: can't load texture \"%s\".\n",
                paths[0].c_str());
    }
    stbi_image_free(pixels);
    return texture;
}

// Where the map file named map is looked for, dir being the model's directory. A relative name
// lies beside the model. Exporters such as Blender often write the absolute path of the machine
// the model was made on: that path is tried as it is, and then its last component beside the
// model, where a model that travelled with its images keeps them.
std::vector<std::string> mapPaths(const char* dir, const char* map) {
    if (map[0] != '/')
        return {std::string(dir) + map};
    std::vector<std::string> paths = {map};
    const char* last = strrchr(map, '/') + 1;
    if (*last)
        paths.push_back(std::string(dir) + last);
    return paths;
}

// Gives each material that names a diffuse map the texture of its file.
void loadMaterialTextures(void* context) {
    Model* model = (Model*)context;
    vak::Owned<char> dir(vakPathDir(model->path ? model->path : ""));
    // One texture per file, however many materials name it; a file that failed once is not
    // tried, or warned about, again.
    std::unordered_map<std::string, GLuint> textures;
    for (uint32_t i = 0; i < model->nummaterials; i++) {
        Material& material = model->materials[i];
        if (!material.diffusemap || !*material.diffusemap)
            continue;
        std::vector<std::string> paths = mapPaths(dir.get(), material.diffusemap);
        auto entry = textures.emplace(paths[0], 0);
        if (entry.second)
            entry.first->second = loadTexture(paths);
        material.texture = entry.first->second;
    }
}

} // namespace

void vakLoadTextures(Model* model) {
    VAK_CHECK(model);
    vakReleaseTextures(model);
    if (!vakRunOperationCall(loadMaterialTextures, model))
        vakReleaseTextures(model);
}

void vakReleaseTextures(Model* model) {
    VAK_CHECK(model);
    // Materials sharing a file share its texture: deleting a name already deleted is ignored.
    for (uint32_t i = 0; i < model->nummaterials; i++) {
        Material& material = model->materials[i];
        if (material.texture)
            glDeleteTextures(1, &material.texture);
        material.texture = 0;
    }
}
