// Immediate-mode drawing and display lists. With texture.cpp the only files that include OpenGL,
// so the rest of the library builds and tests without a context.
#include "common.h"
#include "private.h"

#include <GL/gl.h>

namespace {

const char* const kDrawMessages[7] = {
    "vakDraw() warning: flat render mode requested with no facet normals defined.\n",
    "vakDraw() warning: smooth render mode requested with no normals defined.\n",
    "vakDraw() warning: texture render mode requested with no texture coordinates defined.\n",
    // Parenthesized: one message split over two lines, not two messages missing a comma.
    ("vakDraw() warning: flat render mode requested and smooth render mode requested "
     "(using smooth).\n"),
    "vakDraw() warning: color render mode requested with no materials defined.\n",
    "vakDraw() warning: material render mode requested with no materials defined.\n",
    "vakDraw() warning: color and material render mode requested using only material mode.\n",
};

// After the seven, drawing's own eighth.
const char* const kVertexColorMessage =
    "vakDraw() warning: vertex color render mode requested with no vertex colors defined.\n";

// Colour mode lets the current colour drive the material, and so do vertex colours; material
// mode sets it in full, so the current colour must not overwrite it. With neither, the caller's
// setting stands.
void setColorMaterial(uint32_t mode) {
    if (mode & (MODE_COLOR | MODE_VERTEXCOLOR))
        glEnable(GL_COLOR_MATERIAL);
    else if (mode & MODE_MATERIAL)
        glDisable(GL_COLOR_MATERIAL);
}

// A material or its colour, sent before the triangles that use it. Narrowing has made sure the
// model has materials whenever either mode is still set.
void sendMaterial(const Material& material, uint32_t mode) {
    if (mode & MODE_MATERIAL) {
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, material.ambient);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, material.diffuse);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, material.specular);
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, material.shininess);
    }
    if (mode & MODE_COLOR)
        glColor3fv(material.diffuse);
}

// One triangle's attributes, straight from the model's arrays: a facet normal shared by all
// three corners, or per corner a vertex normal, texture coordinate and colour before the
// position.
void sendTriangle(const Model* model, const Triangle& triangle, uint32_t mode) {
    if (mode & MODE_FLAT)
        glNormal3fv(&model->facetnorms[3 * triangle.findex]);
    for (int k = 0; k < 3; k++) {
        if (mode & MODE_SMOOTH)
            glNormal3fv(&model->normals[3 * triangle.nindex[k]]);
        if (mode & MODE_TEXTURE)
            glTexCoord2fv(&model->texcoords[2 * triangle.tindex[k]]);
        if (mode & MODE_VERTEXCOLOR)
            glColor3fv(&model->colors[3 * triangle.vindex[k]]);
        glVertex3fv(&model->vertices[3 * triangle.vindex[k]]);
    }
}

// Which faces a pass over the groups draws: all of them, or one side of the split by the
// material's alpha that blending needs.
enum class Faces { All, Opaque, Translucent };

// Draws a model group by group, each face with its own material and texture.
class FaceDrawer {
  public:
    FaceDrawer(const Model* model, uint32_t mode) : model_(model), mode_(mode) {
        const bool material = mode & MODE_MATERIAL;
        for (uint32_t i = 0; material && i < model->nummaterials; i++) {
            textured_ = textured_ || ((mode & MODE_TEXTURE) && model->materials[i].texture);
            translucent_ = translucent_ || model->materials[i].diffuse[3] < 1;
        }
    }

    // Texturing is switched on only for faces whose material has a texture, so everything it
    // changes is put back afterwards.
    void draw() {
        if (textured_) {
            glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            glDisable(GL_TEXTURE_2D);
        }
        // Translucent faces come last, blended over everything opaque behind them, and do not
        // hide each other in the depth buffer.
        bool blended = model_->facematerials && translucent_;
        if (drawGroups(blended ? Faces::Opaque : Faces::All) > 0) {
            glPushAttrib(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glDepthMask(GL_FALSE);
            drawGroups(Faces::Translucent);
            glPopAttrib();
        }
        if (textured_)
            glPopAttrib();
    }

  private:
    // The faces of every group that the pass takes, in group order; returns how many it left
    // for the other pass. Every group gets its material and its block in the pass of all or of
    // opaque faces, an empty one too; the translucent pass opens blocks only where it has faces.
    uint32_t drawGroups(Faces faces) {
        uint32_t left = 0;
        const bool materials = mode_ & (MODE_COLOR | MODE_MATERIAL);
        for (const Group* group = model_->groups; group; group = group->next) {
            uint32_t current = UINT32_MAX;
            if (materials && faces != Faces::Translucent) {
                current = group->material;
                sendMaterial(model_->materials[current], mode_);
            }
            bool open = false;
            for (uint32_t i = 0; i < group->numtriangles; i++) {
                uint32_t t = group->triangles[i];
                uint32_t material =
                    model_->facematerials ? model_->facematerials[t] : group->material;
                if (!takes(faces, material)) {
                    left++;
                    continue;
                }
                // Binding and enabling are not allowed inside a block, so a new texture ends it.
                GLuint texture = textured_ ? model_->materials[material].texture : 0;
                if (texture != bound_) {
                    if (open)
                        glEnd();
                    open = false;
                    bind(texture);
                }
                if (!open)
                    glBegin(GL_TRIANGLES);
                open = true;
                if (materials && material != current) {
                    current = material;
                    sendMaterial(model_->materials[current], mode_);
                }
                sendTriangle(model_, model_->triangles[t], mode_);
            }
            if (!open && faces != Faces::Translucent) {
                glBegin(GL_TRIANGLES);
                open = true;
            }
            if (open)
                glEnd();
        }
        return left;
    }

    bool takes(Faces faces, uint32_t material) const {
        if (faces == Faces::All)
            return true;
        bool translucent = model_->materials[material].diffuse[3] < 1;
        return translucent == (faces == Faces::Translucent);
    }

    void bind(GLuint texture) {
        if (texture) {
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, texture);
        } else {
            glDisable(GL_TEXTURE_2D);
        }
        bound_ = texture;
    }

    const Model* model_;
    uint32_t mode_;
    bool textured_ = false;    // some material has a texture to draw with
    bool translucent_ = false; // some material needs blending
    GLuint bound_ = 0;         // the texture bound and enabled, 0 while texturing is off
};

// How lines and points are coloured: by their material's diffuse colour under colour or
// material mode, by their vertices' colours under vertex colour mode (which wins), or else by
// the current colour.
class ElementColor {
  public:
    ElementColor(const Model* model, uint32_t mode)
        : model_(model), vertexColors_(mode & MODE_VERTEXCOLOR),
          materials_(!vertexColors_ && (mode & (MODE_COLOR | MODE_MATERIAL))) {}

    // Before an element of material: its colour, when it differs from the last one sent.
    void material(uint32_t material) {
        if (materials_ && material != current_)
            glColor3fv(model_->materials[material].diffuse);
        current_ = material;
    }
    // One end of an element.
    void vertex(uint32_t vindex) const {
        if (vertexColors_)
            glColor3fv(&model_->colors[3 * vindex]);
        glVertex3fv(&model_->vertices[3 * vindex]);
    }

  private:
    const Model* model_;
    bool vertexColors_;
    bool materials_;
    uint32_t current_ = UINT32_MAX;
};

// The segments as GL_LINES and then the points as GL_POINTS, after the triangles: unlit and
// untextured, coloured as ElementColor says; everything they change is put back.
void drawElements(const Model* model, uint32_t mode) {
    if (!model->numsegments && !model->numpoints)
        return;
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    // With colour material on, the colours would also overwrite the material of what follows.
    glDisable(GL_COLOR_MATERIAL);
    ElementColor color(model, mode);
    if (model->numsegments) {
        glBegin(GL_LINES);
        for (uint32_t i = 0; i < model->numsegments; i++) {
            color.material(model->segments[i].material);
            color.vertex(model->segments[i].vindex[0]);
            color.vertex(model->segments[i].vindex[1]);
        }
        glEnd();
    }
    if (model->numpoints) {
        glBegin(GL_POINTS);
        for (uint32_t i = 0; i < model->numpoints; i++) {
            color.material(model->points[i].material);
            color.vertex(model->points[i].vindex);
        }
        glEnd();
    }
    glPopAttrib();
}

} // namespace

void vakDraw(const Model* model, uint32_t mode) {
    VAK_CHECK(model);
    VAK_CHECK(model->vertices);
    mode = vakPrivateNarrowMode(model, mode, kDrawMessages, kVertexColorMessage);
    setColorMaterial(mode);
    FaceDrawer(model, mode).draw();
    drawElements(model, mode);
}

unsigned int vakCompileList(const Model* model, uint32_t mode) {
    // Without a name there is no list to record into: drawing now would put the model on the
    // screen, which the caller asked to have only later.
    GLuint list = glGenLists(1);
    if (!list)
        return 0;
    // The list keeps copies of the data, so the warnings are printed once, while recording.
    glNewList(list, GL_COMPILE);
    vakDraw(model, mode);
    glEndList();
    return list;
}
