// Texture maps: decoding the images materials name, within the budgets, and making OpenGL
// textures of them. It stands with the drawing file in the gl component, so the core needs
// neither OpenGL nor the image libraries.
#include "texture.h"
#include "common.h"
#include "image.h"

#include <GL/gl.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

thread_local uint64_t modelTexturePixels = vak::kModelTexturePixels;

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
            (unsigned char*)vakPrivateReadWholeFile(path.c_str(), vak::kImageFileBytes, size));
        if (bytes)
            return bytes;
    }
    return nullptr;
}

// The texture of the image file at the first of paths that can be read, or 0 after a warning
// naming the first when none can be read, decoded within the budgets or held by the context.
// *left is what the model's budget has left, in pixels, and loses what the texture takes.
GLuint loadTexture(const std::vector<std::string>& paths, uint64_t* left) {
    size_t size = 0;
    vak::Owned<unsigned char> bytes = readFirst(paths, &size);
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    // The decoders read the size an image declares and refuse it before decoding: a small file
    // can claim an image far larger than any texture the context or the budget could hold.
    vak::ImageLimits limits = {(uint32_t)std::max(largest, 0), std::min(vak::kImagePixels, *left)};
    vak::Image image;
    if (!bytes || size > vak::kImageFileBytes ||
        !vak::decodeImage(bytes.get(), size, limits, &image)) {
        vakPrivateWarn(stdout, "vakLoadTextures() warning: can't load texture \"%s\".\n",
                       paths[0].c_str());
        return 0;
    }
    bytes.reset();
    flipRows(image.pixels.data(), (int)image.width, (int)image.height);
    *left -= (uint64_t)image.width * image.height;
    return uploadTexture(image.pixels.data(), (int)image.width, (int)image.height);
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
    uint64_t left = modelTexturePixels;
    for (uint32_t i = 0; i < model->nummaterials; i++) {
        Material& material = model->materials[i];
        if (!material.diffusemap || !*material.diffusemap)
            continue;
        std::vector<std::string> paths = mapPaths(dir.get(), material.diffusemap);
        auto entry = textures.emplace(paths[0], 0);
        if (entry.second)
            entry.first->second = loadTexture(paths, &left);
        material.texture = entry.first->second;
    }
}

} // namespace

void vakSetModelTexturePixels(uint64_t pixels) {
    modelTexturePixels = pixels ? pixels : vak::kModelTexturePixels;
}

void vakLoadTextures(Model* model) {
    VAK_CHECK(model);
    vakReleaseTextures(model);
    if (!vakPrivateRunOperation(loadMaterialTextures, model))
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
