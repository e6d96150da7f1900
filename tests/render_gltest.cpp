// Drawing against Mesa's OpenGL: what vakDraw sends is read back through feedback mode (positions,
// texture coordinates and lit colours per corner) and through the current state it leaves.
#include "images.h"
#include "support.h"
#include "texture.h"
#include "vak.h"

#include <gmock/gmock.h>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <math.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define VAK_TEST_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VAK_TEST_LSAN 1
#endif
#endif
#ifdef VAK_TEST_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

#ifdef VAK_TEST_LSAN
// The leak check normally runs at exit, after the GL driver has been unloaded: what the driver
// still holds then looks lost, with stacks that name no module. Checking once the tests are done,
// with the driver still loaded, finds it reachable.
class LeakCheckWithDriverLoaded : public ::testing::Environment {
    void TearDown() override {
        __lsan_do_leak_check();
    }
};
const ::testing::Environment* const kLeakCheck =
    ::testing::AddGlobalTestEnvironment(new LeakCheckWithDriverLoaded);
#endif

const char* const kWarnings[7] = {
    "vakDraw() warning: flat render mode requested with no facet normals defined.\n",
    "vakDraw() warning: smooth render mode requested with no normals defined.\n",
    "vakDraw() warning: texture render mode requested with no texture coordinates defined.\n",
    ("vakDraw() warning: flat render mode requested and smooth render mode requested "
     "(using smooth).\n"),
    "vakDraw() warning: color render mode requested with no materials defined.\n",
    "vakDraw() warning: material render mode requested with no materials defined.\n",
    "vakDraw() warning: color and material render mode requested using only material mode.\n",
};

const uint32_t kAllModes = MODE_FLAT | MODE_SMOOTH | MODE_TEXTURE | MODE_COLOR | MODE_MATERIAL;

// Which optional arrays a test model carries.
enum Arrays : unsigned {
    kFacetNorms = 1,
    kNormals = 2,
    kTexCoords = 4,
    kMaterials = 8,
    kEverything = 15,
};

// Three triangles in two groups and an empty group at the tail of the list. Every index kind
// runs differently (vertex, normal, texture coordinate and facet normal of one corner never
// share a number), group "a" lists its triangles out of order, and each group has a material
// of its own, so a mixed-up index or group shows in what is drawn. Normals lie in the positive
// octant, so a light along any axis reads a component back.
Model* testModel(unsigned arrays) {
    vaktest::ModelBuilder model;
    model.vertices({{-0.8f, -0.7f, 0.1f},
                    {0.75f, -0.6f, -0.2f},
                    {0.1f, 0.9f, 0.3f},
                    {-0.3f, 0.2f, -0.4f},
                    {0.5f, 0.45f, 0.6f}});
    if (arrays & kNormals)
        model.normals({{0.6f, 0.8f, 0}, {0, 0.6f, 0.8f}, {0.48f, 0.6f, 0.64f}, {0.8f, 0, 0.6f}});
    if (arrays & kTexCoords)
        model.texcoords({{0.125f, 0.25f}, {0.5f, 0.0625f}, {0.75f, 0.875f}, {0.375f, 0.625f}});
    if (arrays & kFacetNorms)
        model.facetnorms({{0.36f, 0.48f, 0.8f}, {0.64f, 0.48f, 0.6f}, {0, 0, 1}});
    model.triangles({{{1, 2, 4}, {2, 4, 1}, {4, 1, 2}, 3},
                     {{2, 4, 5}, {4, 3, 2}, {3, 2, 4}, 1},
                     {{5, 3, 1}, {4, 1, 3}, {3, 4, 2}, 2}});
    if (arrays & kMaterials) {
        Material materials[3] = {};
        const float values[3][3][4] = {
            {{0.3f, 0.35f, 0.4f, 0.9f}, {0.05f, 0.1f, 0.15f, 1}, {0.2f, 0.1f, 0.3f, 1}},
            {{0.7f, 0.2f, 0.1f, 1}, {0.3f, 0.05f, 0.02f, 1}, {0.5f, 0.5f, 0.4f, 1}},
            {{0.1f, 0.3f, 0.6f, 0.5f}, {0.02f, 0.12f, 0.2f, 0.7f}, {0.9f, 0.8f, 0.7f, 1}},
        };
        const float shininess[3] = {12, 5, 40};
        const char* names[3] = {"default", "red", "blue"};
        for (int i = 0; i < 3; i++) {
            memcpy(materials[i].diffuse, values[i][0], sizeof materials[i].diffuse);
            memcpy(materials[i].ambient, values[i][1], sizeof materials[i].ambient);
            memcpy(materials[i].specular, values[i][2], sizeof materials[i].specular);
            materials[i].shininess = shininess[i];
            model.material(names[i], materials[i]);
        }
    }
    return model.group("empty", {}, 0).group("b", {1}, 2).group("a", {2, 0}, 1).build();
}

// One corner as the model defines it: what drawing it must send.
struct Corner {
    const float* position;
    const float* normal;      // vertex normal
    const float* facetnormal; // the triangle's facet normal
    const float* texcoord;
    const Material* material; // the group's, or null without materials
};

// The corners in drawing order: groups in list order, triangles in group order, corners 0 to 2.
std::vector<Corner> cornersOf(const Model* model) {
    std::vector<Corner> corners;
    for (const Group* group = model->groups; group; group = group->next)
        for (uint32_t i = 0; i < group->numtriangles; i++) {
            const Triangle& t = model->triangles[group->triangles[i]];
            for (int k = 0; k < 3; k++)
                corners.push_back(
                    {&model->vertices[3 * t.vindex[k]],
                     model->normals ? &model->normals[3 * t.nindex[k]] : nullptr,
                     model->facetnorms ? &model->facetnorms[3 * t.findex] : nullptr,
                     model->texcoords ? &model->texcoords[2 * t.tindex[k]] : nullptr,
                     model->materials ? &model->materials[group->material] : nullptr});
        }
    return corners;
}

struct ModelDeleter {
    void operator()(Model* model) const {
        vakReleaseTextures(model);
        vakFreeModel(model);
    }
};
using ModelPtr = std::unique_ptr<Model, ModelDeleter>;

// One corner as feedback mode reports it: window position, colour after lighting, texture
// coordinate.
struct Fed {
    float position[4];
    float color[4];
    float texcoord[4];
};

const int kViewport = 2000;

// One primitive as feedback mode reports it: its token and its corners.
struct Primitive {
    GLfloat token;
    std::vector<Fed> corners;
};

// Every primitive that draw sends to the rasteriser, polygons, lines and points alike.
std::vector<Primitive> primitives(const std::function<void()>& draw) {
    std::vector<GLfloat> buffer(1 << 16);
    glFeedbackBuffer((GLsizei)buffer.size(), GL_4D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    GLint size = glRenderMode(GL_RENDER);
    EXPECT_GE(size, 0) << "feedback buffer overflow";
    std::vector<Primitive> result;
    const int kFloats = sizeof(Fed) / sizeof(float);
    for (GLint i = 0; i < size;) {
        Primitive primitive = {buffer[i++], {}};
        // A line of GL_LINES starts a new stipple, so Mesa may report it as a reset line.
        if (primitive.token == GL_LINE_RESET_TOKEN)
            primitive.token = GL_LINE_TOKEN;
        int corners = primitive.token == GL_POLYGON_TOKEN ? (int)buffer[i++]
                      : primitive.token == GL_LINE_TOKEN  ? 2
                      : primitive.token == GL_POINT_TOKEN ? 1
                                                          : 0;
        EXPECT_NE(corners, 0) << "token " << primitive.token;
        if (corners == 0)
            break;
        for (int k = 0; k < corners; k++, i += kFloats) {
            Fed corner;
            memcpy(&corner, &buffer[i], sizeof corner);
            primitive.corners.push_back(corner);
        }
        result.push_back(primitive);
    }
    return result;
}

// Everything that draw sends to the rasteriser; each triangle must arrive as one polygon of three
// corners.
std::vector<Fed> feedback(const std::function<void()>& draw) {
    std::vector<Fed> corners;
    for (const Primitive& primitive : primitives(draw)) {
        EXPECT_EQ(primitive.token, (GLfloat)GL_POLYGON_TOKEN);
        EXPECT_EQ(primitive.corners.size(), 3u);
        if (primitive.token != GL_POLYGON_TOKEN || primitive.corners.size() != 3)
            break;
        corners.insert(corners.end(), primitive.corners.begin(), primitive.corners.end());
    }
    return corners;
}

void expectNear3(const float* actual, const float* expected, float tolerance) {
    for (int c = 0; c < 3; c++)
        EXPECT_NEAR(actual[c], expected[c], tolerance) << "component " << c;
}

// The X display, connected to once it accepts: a server that many clients reach at once on a
// busy machine can turn one away, and then takes it a moment later. Null when it still refuses
// after minutes.
Display* openDisplay() {
    for (int attempt = 0; attempt < 3000; attempt++) {
        if (Display* display = XOpenDisplay(nullptr))
            return display;
        usleep(100 * 1000);
    }
    return nullptr;
}

// A context of an unmapped window, current for every test; identity matrices and a large
// viewport make feedback positions an exact affine image of the model's coordinates. What is
// read back as pixels is drawn into a framebuffer object of the test's own.
class Render : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static bool open = false;
        if (open)
            return;
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "the GL tests need an X display";
        Display* display = openDisplay();
        ASSERT_NE(display, nullptr) << "the X display " << getenv("DISPLAY") << " refuses";
        int attributes[] = {GLX_RGBA,       GLX_RED_SIZE, 8,   GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                            GLX_DEPTH_SIZE, 16,           None};
        XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
        ASSERT_NE(visual, nullptr);
        Window root = RootWindow(display, visual->screen);
        XSetWindowAttributes window = {};
        window.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
        Window drawable = XCreateWindow(display, root, 0, 0, 16, 16, 0, visual->depth, InputOutput,
                                        visual->visual, CWColormap, &window);
        GLXContext context = glXCreateContext(display, visual, nullptr, True);
        XFree(visual);
        ASSERT_NE(context, nullptr);
        ASSERT_TRUE(glXMakeCurrent(display, drawable, context));
        open = true;
    }

    void SetUp() override {
        resetState();
    }

    // No lighting, colour material off, and sentinel values in every attribute and material
    // that drawing may change. The matrices stay the identity throughout.
    static void resetState() {
        glViewport(0, 0, kViewport, kViewport);
        glDisable(GL_LIGHTING);
        glDisable(GL_COLOR_MATERIAL);
        const GLfloat sentinel[4] = {0.25f, 0.5f, 0.75f, 0.375f};
        glColor4fv(sentinel);
        glNormal3fv(sentinel);
        glTexCoord2fv(sentinel);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, sentinel);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, sentinel);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, sentinel);
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 7);
    }

    void TearDown() override {
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }

    // vakDraw under feedback, its standard output checked against expected.
    static std::vector<Fed> drawn(const Model* model, uint32_t mode, const std::string& expected) {
        vaktest::Capture out(1);
        std::vector<Fed> corners = feedback([&] { vakDraw(model, mode); });
        EXPECT_EQ(out.take(), expected);
        return corners;
    }

    // One white directional light with only the given components, no global ambient, and a
    // material that the caller sets (or vakDraw does).
    static void light(const float* direction, bool ambient, bool diffuse, bool specular) {
        const GLfloat zero[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient ? white : zero);
        glLightfv(GL_LIGHT0, GL_AMBIENT, zero);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse ? white : zero);
        glLightfv(GL_LIGHT0, GL_SPECULAR, specular ? white : zero);
        const GLfloat position[4] = {direction[0], direction[1], direction[2], 0};
        glLightfv(GL_LIGHT0, GL_POSITION, position);
    }
};

TEST(RenderDeathTest, NeedsAModelWithVertices) {
    EXPECT_EXIT(vakDraw(nullptr, MODE_NONE), testing::KilledBySignal(SIGABRT),
                testing::HasSubstr("vakDraw: Assertion `model' failed.\n"));
    Model empty = {};
    EXPECT_EXIT(vakDraw(&empty, MODE_NONE), testing::KilledBySignal(SIGABRT),
                testing::HasSubstr("vakDraw: Assertion `model->vertices' failed.\n"));
}

TEST_F(Render, SendsPositionsTexCoordsAndGroupColoursPerCorner) {
    ModelPtr model(testModel(kEverything));
    std::vector<Corner> expected = cornersOf(model.get());
    for (uint32_t mode : {MODE_NONE, MODE_TEXTURE | MODE_COLOR}) {
        SCOPED_TRACE(mode);
        std::vector<Fed> corners = drawn(model.get(), mode, "");
        ASSERT_EQ(corners.size(), expected.size());
        for (size_t i = 0; i < corners.size(); i++) {
            SCOPED_TRACE(i);
            const Fed& c = corners[i];
            const float scale = kViewport / 2.0f;
            const float position[3] = {c.position[0] / scale - 1, c.position[1] / scale - 1,
                                       c.position[2] * 2 - 1};
            expectNear3(position, expected[i].position, 1e-5f);
            if (mode & MODE_TEXTURE) {
                EXPECT_EQ(c.texcoord[0], expected[i].texcoord[0]);
                EXPECT_EQ(c.texcoord[1], expected[i].texcoord[1]);
                // glColor3fv leaves alpha at 1, whatever the material's diffuse alpha.
                const float* diffuse = expected[i].material->diffuse;
                EXPECT_THAT(c.color, testing::ElementsAre(diffuse[0], diffuse[1], diffuse[2], 1));
            } else {
                EXPECT_THAT(c.texcoord, testing::ElementsAre(0.25f, 0.5f, 0, 1));
                EXPECT_THAT(c.color, testing::ElementsAre(0.25f, 0.5f, 0.75f, 0.375f));
            }
        }
    }
}

// A white diffuse light along one axis and a white diffuse material turn each lit colour into
// one component of the normal that came with the corner.
TEST_F(Render, FlatSendsTheFacetNormalAndSmoothTheVertexNormalOfEachCorner) {
    ModelPtr model(testModel(kEverything));
    std::vector<Corner> expected = cornersOf(model.get());
    for (uint32_t mode : {MODE_FLAT, MODE_SMOOTH}) {
        SCOPED_TRACE(mode);
        std::vector<std::vector<Fed>> passes;
        for (int axis = 0; axis < 3; axis++) {
            float direction[3] = {0, 0, 0};
            direction[axis] = 1;
            light(direction, false, true, false);
            const GLfloat black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
            glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, black);
            glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
            glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
            passes.push_back(drawn(model.get(), mode, ""));
            ASSERT_EQ(passes.back().size(), expected.size());
        }
        for (size_t i = 0; i < expected.size(); i++) {
            SCOPED_TRACE(i);
            const float normal[3] = {passes[0][i].color[0], passes[1][i].color[0],
                                     passes[2][i].color[0]};
            expectNear3(normal, mode == MODE_FLAT ? expected[i].facetnormal : expected[i].normal,
                        1e-5f);
        }
    }
}

// Each lighting term alone shows one part of each group's material: the global ambient light
// gives the ambient colour, the diffuse light the diffuse colour times N.L, the specular light
// the specular colour times (N.H) to the shininess.
TEST_F(Render, MaterialModeLightsEachGroupWithItsOwnMaterial) {
    ModelPtr model(testModel(kEverything));
    std::vector<Corner> expected = cornersOf(model.get());
    const float s = (float)(1 / sqrt(3.0));
    const float direction[3] = {s, s, s};
    float half[3] = {s, s, s + 1};
    vakNormalize(half);
    for (int term = 0; term < 3; term++) {
        SCOPED_TRACE(term);
        light(direction, term == 0, term == 1, term == 2);
        std::vector<Fed> corners = drawn(model.get(), MODE_SMOOTH | MODE_MATERIAL, "");
        ASSERT_EQ(corners.size(), expected.size());
        for (size_t i = 0; i < corners.size(); i++) {
            SCOPED_TRACE(i);
            const Material& m = *expected[i].material;
            const float nl = vakDot(expected[i].normal, direction);
            const float nh = vakDot(expected[i].normal, half);
            float colour[3];
            for (int c = 0; c < 3; c++)
                colour[c] = term == 0   ? m.ambient[c]
                            : term == 1 ? m.diffuse[c] * nl
                                        : m.specular[c] * powf(nh, m.shininess);
            expectNear3(corners[i].color, colour, 2e-4f);
            EXPECT_NEAR(corners[i].color[3], m.diffuse[3], 1e-6f);
        }
    }
}

// The state vakDraw leaves behind: the current attributes, both faces' materials and the
// colour-material enable.
struct DrawState {
    float normal[3], texcoord[4], color[4];
    float material[2][13]; // front, back: ambient, diffuse, specular, shininess
    bool colorMaterial;

    static DrawState read() {
        DrawState state;
        glGetFloatv(GL_CURRENT_NORMAL, state.normal);
        glGetFloatv(GL_CURRENT_TEXTURE_COORDS, state.texcoord);
        glGetFloatv(GL_CURRENT_COLOR, state.color);
        const GLenum faces[2] = {GL_FRONT, GL_BACK};
        for (int f = 0; f < 2; f++) {
            glGetMaterialfv(faces[f], GL_AMBIENT, &state.material[f][0]);
            glGetMaterialfv(faces[f], GL_DIFFUSE, &state.material[f][4]);
            glGetMaterialfv(faces[f], GL_SPECULAR, &state.material[f][8]);
            glGetMaterialfv(faces[f], GL_SHININESS, &state.material[f][12]);
        }
        state.colorMaterial = glIsEnabled(GL_COLOR_MATERIAL);
        return state;
    }

    // What drawing model in the narrowed mode leaves after this state: the last corner's
    // attributes, and the material and colour of the last group, the empty one included.
    DrawState after(const Model* model, uint32_t mode) const {
        DrawState next = *this;
        const Corner last = cornersOf(model).back();
        const Group* tail = model->groups;
        while (tail->next)
            tail = tail->next;
        if (mode & MODE_SMOOTH)
            memcpy(next.normal, last.normal, sizeof next.normal);
        else if (mode & MODE_FLAT)
            memcpy(next.normal, last.facetnormal, sizeof next.normal);
        if (mode & MODE_TEXTURE) {
            const float texcoord[4] = {last.texcoord[0], last.texcoord[1], 0, 1};
            memcpy(next.texcoord, texcoord, sizeof texcoord);
        }
        if (!(mode & (MODE_COLOR | MODE_MATERIAL)))
            return next;
        next.colorMaterial = mode & MODE_COLOR;
        const Material& m = model->materials[tail->material];
        const float color[4] = {m.diffuse[0], m.diffuse[1], m.diffuse[2], 1};
        for (float* material : next.material) {
            if (mode & MODE_MATERIAL) {
                memcpy(&material[0], m.ambient, 4 * sizeof(float));
                memcpy(&material[4], m.diffuse, 4 * sizeof(float));
                memcpy(&material[8], m.specular, 4 * sizeof(float));
                material[12] = m.shininess;
            } else {
                // Colour material tracks the current colour into ambient and diffuse.
                memcpy(&material[0], color, sizeof color);
                memcpy(&material[4], color, sizeof color);
            }
        }
        if (mode & MODE_COLOR)
            memcpy(next.color, color, sizeof color);
        return next;
    }
};

void expectSameState(const DrawState& actual, const DrawState& expected) {
    EXPECT_THAT(actual.normal, testing::Pointwise(testing::FloatEq(), expected.normal));
    EXPECT_THAT(actual.texcoord, testing::Pointwise(testing::FloatEq(), expected.texcoord));
    EXPECT_THAT(actual.color, testing::Pointwise(testing::FloatEq(), expected.color));
    EXPECT_THAT(actual.material[0], testing::Pointwise(testing::FloatEq(), expected.material[0]));
    EXPECT_THAT(actual.material[1], testing::Pointwise(testing::FloatEq(), expected.material[1]));
    EXPECT_EQ(actual.colorMaterial, expected.colorMaterial);
}

struct NarrowCase {
    const char* name;
    unsigned arrays;
    uint32_t mode;
    std::vector<int> warnings; // numbers 1 to 7, in printing order
    uint32_t drawn;            // the mode that must survive
};

const NarrowCase kNarrowCases[] = {
    {"everything served",
     kEverything,
     MODE_FLAT | MODE_TEXTURE | MODE_COLOR,
     {},
     MODE_FLAT | MODE_TEXTURE | MODE_COLOR},
    {"flat and smooth: smooth wins", kEverything, MODE_FLAT | MODE_SMOOTH, {4}, MODE_SMOOTH},
    {"flat and smooth without normals: flat", kFacetNorms, MODE_FLAT | MODE_SMOOTH, {2}, MODE_FLAT},
    {"flat without facet normals", kNormals, MODE_FLAT, {1}, MODE_NONE},
    {"texture without texture coordinates", kNormals, MODE_SMOOTH | MODE_TEXTURE, {3}, MODE_SMOOTH},
    {"colour and material: material wins",
     kEverything,
     MODE_COLOR | MODE_MATERIAL,
     {7},
     MODE_MATERIAL},
    {"colour and material without materials",
     kNormals,
     MODE_COLOR | MODE_MATERIAL,
     {5, 6},
     MODE_NONE},
    {"colour alone", kMaterials, MODE_COLOR, {}, MODE_COLOR},
    {"material alone", kMaterials, MODE_MATERIAL, {}, MODE_MATERIAL},
    {"nothing requested", kEverything, MODE_NONE, {}, MODE_NONE},
    {"everything requested, nothing there", 0, kAllModes, {1, 2, 3, 5, 6}, MODE_NONE},
    {"everything requested, everything there",
     kEverything,
     kAllModes,
     {4, 7},
     MODE_SMOOTH | MODE_TEXTURE | MODE_MATERIAL},
    {"unknown bits are ignored", kFacetNorms, MODE_FLAT | 0x100u | 0x80000000u, {}, MODE_FLAT},
};

// Each case runs with colour material first off, then on, so an enable that must stay as it
// was is seen to stay either way.
TEST_F(Render, NarrowsTheModeWithItsWarningsAndDrawsWhatSurvives) {
    for (const NarrowCase& c : kNarrowCases) {
        for (bool colorMaterial : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (colorMaterial ? ", colour material on" : ""));
            resetState();
            if (colorMaterial)
                glEnable(GL_COLOR_MATERIAL);
            ModelPtr model(testModel(c.arrays));
            DrawState before = DrawState::read();
            std::string expected;
            for (int warning : c.warnings)
                expected += kWarnings[warning - 1];
            vaktest::Capture out(1);
            vakDraw(model.get(), c.mode);
            EXPECT_EQ(out.take(), expected);
            expectSameState(DrawState::read(), before.after(model.get(), c.drawn));
        }
    }
}

TEST_F(Render, AnEmptyGroupListSendsNothingButStillSetsColourMaterial) {
    ModelPtr model(testModel(kMaterials));
    // The list is set aside, not lost, so the model still frees it.
    Group* groups = model->groups;
    model->groups = nullptr;
    EXPECT_TRUE(drawn(model.get(), MODE_COLOR, "").empty());
    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    EXPECT_TRUE(drawn(model.get(), MODE_MATERIAL, "").empty());
    EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
    model->groups = groups;
}

struct ListCase {
    uint32_t mode;
    std::vector<int> warnings;
    bool colorMaterial; // the enable after replaying
};

// The list holds what vakDraw sent at recording, the colour-material switch included, and the
// warnings are printed once, while it is recorded.
TEST_F(Render, CompiledListReplaysTheSameDrawing) {
    const ListCase cases[] = {{MODE_SMOOTH | MODE_TEXTURE | MODE_COLOR, {3}, true},
                              {MODE_FLAT | MODE_MATERIAL, {}, false},
                              {kAllModes, {3, 4, 7}, false}};
    const float s = (float)(1 / sqrt(3.0));
    const float direction[3] = {s, s, s};
    auto start = [&] {
        resetState();
        light(direction, true, true, true);
        glEnable(GL_COLOR_MATERIAL);
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.mode);
        ModelPtr model(testModel(kEverything & ~kTexCoords));
        std::string expected;
        for (int warning : c.warnings)
            expected += kWarnings[warning - 1];
        start();
        std::vector<Fed> direct = drawn(model.get(), c.mode, expected);

        start();
        vaktest::Capture recording(1);
        GLuint list = vakCompileList(model.get(), c.mode);
        EXPECT_EQ(recording.take(), expected);
        ASSERT_NE(list, 0u);
        EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL)) << "recording must not execute";
        // Later changes to the model do not reach the list.
        model->vertices[3] = 5;

        vaktest::Capture replaying(1);
        std::vector<Fed> replayed = feedback([&] { glCallList(list); });
        EXPECT_EQ(replaying.take(), "");
        ASSERT_EQ(replayed.size(), direct.size());
        for (size_t i = 0; i < direct.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(memcmp(&replayed[i], &direct[i], sizeof(Fed)), 0);
        }
        EXPECT_EQ(glIsEnabled(GL_COLOR_MATERIAL), c.colorMaterial);
        glDeleteLists(list, 1);
    }
}

// Without a list name nothing may be drawn: glGenLists gives 0 inside a glBegin/glEnd block,
// where anything drawn would reach the rasteriser as part of the caller's block.
TEST_F(Render, CompiledListWithoutANameDrawsNothing) {
    ModelPtr model(testModel(kEverything));
    vaktest::Capture out(1);
    GLuint list = 1;
    std::vector<Fed> fed = feedback([&] {
        glBegin(GL_TRIANGLES);
        list = vakCompileList(model.get(), kAllModes);
        glEnd();
    });
    EXPECT_EQ(list, 0u);
    EXPECT_EQ(out.take(), "");
    EXPECT_TRUE(fed.empty());
    EXPECT_EQ(glGetError(), (GLenum)GL_INVALID_OPERATION) << "glGenLists inside a block";
}

const char* const kVertexColorWarning =
    "vakDraw() warning: vertex color render mode requested with no vertex colors defined.\n";

// Each corner carries its own vertex's colour: as the current colour unlit, and through colour
// material as the lit ambient colour next to a full material.
TEST_F(Render, VertexColourModeSendsEachCornersVertexColour) {
    vaktest::ModelBuilder builder;
    builder.vertices({{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0, 0.5f, 0}, {0.5f, 0.5f, 0}})
        .colors({{1, 0, 0}, {0, 0.5f, 0}, {0.25f, 0.5f, 1}, {0.75f, 0.125f, 0.375f}})
        .normals({{0, 0, 1}})
        .triangles({{{1, 2, 3}, {1, 1, 1}, {0, 0, 0}, 0}, {{2, 4, 3}, {1, 1, 1}, {0, 0, 0}, 0}});
    Material white = {};
    const float one[4] = {1, 1, 1, 1};
    memcpy(white.diffuse, one, sizeof one);
    builder.material("default", white);
    ModelPtr model(builder.group("default", {0, 1}, 0).build());
    const float up[3] = {0, 0, 1};
    for (uint32_t mode : {MODE_VERTEXCOLOR, MODE_VERTEXCOLOR | MODE_SMOOTH | MODE_MATERIAL}) {
        SCOPED_TRACE(mode);
        resetState();
        if (mode & MODE_MATERIAL)
            light(up, true, false, false);
        std::vector<Fed> corners = drawn(model.get(), mode, "");
        ASSERT_EQ(corners.size(), 6u);
        const uint32_t order[6] = {1, 2, 3, 2, 4, 3};
        for (int i = 0; i < 6; i++) {
            SCOPED_TRACE(i);
            expectNear3(corners[i].color, &model->colors[3 * order[i]], 1e-6f);
            EXPECT_EQ(corners[i].color[3], 1);
        }
        EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    }
}

// The vertex colour test comes after the seven, and a model without colours draws as if the
// bit had not been asked for.
TEST_F(Render, VertexColourModeWithoutColoursWarnsAfterTheSeven) {
    ModelPtr bare(testModel(0));
    std::string expected = std::string(kWarnings[0]) + kWarnings[1] + kWarnings[2] + kWarnings[4] +
                           kWarnings[5] + kVertexColorWarning;
    EXPECT_EQ(drawn(bare.get(), kAllModes | MODE_VERTEXCOLOR, expected).size(), 9u);
    EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
    ModelPtr model(testModel(kEverything));
    std::vector<Fed> plain = drawn(model.get(), MODE_TEXTURE, "");
    std::vector<Fed> narrowed =
        drawn(model.get(), MODE_TEXTURE | MODE_VERTEXCOLOR, kVertexColorWarning);
    ASSERT_EQ(narrowed.size(), plain.size());
    for (size_t i = 0; i < plain.size(); i++)
        EXPECT_EQ(memcmp(&narrowed[i], &plain[i], sizeof(Fed)), 0) << i;
}

const int kCanvas = 64;

// An offscreen colour and depth buffer kCanvas pixels square, drawn into through the identity
// matrices and read back pixel by pixel; the state it changes is put back when it goes.
class Canvas {
  public:
    Canvas() {
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glGenFramebuffers(1, &framebuffer_);
        glGenRenderbuffers(2, renderbuffers_);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kCanvas, kCanvas);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kCanvas, kCanvas);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  renderbuffers_[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                  renderbuffers_[1]);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), (GLenum)GL_FRAMEBUFFER_COMPLETE);
        glViewport(0, 0, kCanvas, kCanvas);
        glEnable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    ~Canvas() {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteRenderbuffers(2, renderbuffers_);
        glDeleteFramebuffers(1, &framebuffer_);
        glPopAttrib();
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // The red, green and blue of the pixel x, y from the lower-left corner.
    std::array<int, 3> at(int x, int y) const {
        unsigned char p[4];
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }

  private:
    GLuint framebuffer_ = 0;
    GLuint renderbuffers_[2] = {};
};

void expectPixel(const std::array<int, 3>& actual, const std::array<int, 3>& expected) {
    for (int c = 0; c < 3; c++)
        EXPECT_NEAR(actual[c], expected[c], 2) << "component " << c;
}

using Rgb = std::array<int, 3>;

// The PNG file of an image of width by height pixels, rgb holding their colours row by row
// from the top.
std::string encodePNG(int width, int height, const std::vector<unsigned char>& rgb) {
    return vaktest::encodePNG(width, height, PNG_COLOR_TYPE_RGB, 8, rgb);
}

// A PNG image of width by height pixels, all of them colour.
std::string plainPNG(int width, int height, const Rgb& colour) {
    std::vector<unsigned char> rgb;
    for (int i = 0; i < width * height; i++)
        rgb.insert(rgb.end(), colour.begin(), colour.end());
    return encodePNG(width, height, rgb);
}

// A PNG image of a two by two checkerboard of 8-texel cells: first at the top left and bottom
// right as the image is shown, second in the other two cells.
std::string checkerboard(const Rgb& first, const Rgb& second) {
    const int cell = 8, side = 2 * cell;
    std::vector<unsigned char> rgb;
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++)
            for (int c : ((x / cell) ^ (y / cell)) ? second : first)
                rgb.push_back((unsigned char)c);
    return encodePNG(side, side, rgb);
}

// The model the OBJ text reads as from /m/model.obj, its library and images served from memory
// through the file opener, with its textures loaded.
ModelPtr served(const std::string& obj, std::map<std::string, std::string> files,
                const std::string& expected = "") {
    files["/m/model.obj"] = obj;
    vaktest::MemoryFiles memory(files);
    ModelPtr model(vakReadOBJ("/m/model.obj"));
    vaktest::Capture out(1);
    vakLoadTextures(model.get());
    EXPECT_EQ(out.take(), expected);
    return model;
}

// A quad over the whole canvas, its texture coordinates running from 0, 0 at the lower left to
// 1, 1 at the upper right, in material "checker".
const char* const kTexturedQuad = "mtllib model.mtl\n"
                                  "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n"
                                  "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                                  "usemtl checker\nf 1/1 2/2 3/3 4/4\n";

const float kUp[3] = {0, 0, 1};

// The image's rows run top down, the texture coordinates bottom up: the cell at the image's lower
// left shows at the quad's lower left. Lit white, the texture shows as it is; lit at half, at
// half its brightness.
TEST_F(Render, TexturedQuadShowsTheImageWhereItsTextureCoordinatesPlaceIt) {
    const Rgb first = {200, 40, 30}, second = {20, 90, 230};
    const std::string png = checkerboard(first, second);
    for (float ambient : {1.0f, 0.5f}) {
        SCOPED_TRACE(ambient);
        std::string mtl = "newmtl checker\nKa " + std::to_string(ambient) + " " +
                          std::to_string(ambient) + " " + std::to_string(ambient) +
                          "\nKd 1 1 1\nmap_Kd checker.png\n";
        ModelPtr model = served(kTexturedQuad, {{"/m/model.mtl", mtl}, {"/m/checker.png", png}});
        ASSERT_NE(model->materials[1].texture, 0u);
        Canvas canvas;
        light(kUp, true, false, false);
        vakDraw(model.get(), MODE_TEXTURE | MODE_MATERIAL);
        auto scaled = [&](const Rgb& c) {
            return Rgb{int(c[0] * ambient + 0.5f), int(c[1] * ambient + 0.5f),
                       int(c[2] * ambient + 0.5f)};
        };
        const int low = kCanvas / 4, high = 3 * kCanvas / 4;
        expectPixel(canvas.at(low, high), scaled(first));
        expectPixel(canvas.at(high, low), scaled(first));
        expectPixel(canvas.at(low, low), scaled(second));
        expectPixel(canvas.at(high, high), scaled(second));
        // Texturing was switched on for the quad only.
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        GLint bound = -1;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(bound, 0);
    }
}

// Texture coordinates alone only send coordinates, as they always have; so does a model whose
// materials have no textures.
TEST_F(Render, TexturesNeedMaterialModeAndALoadedTexture) {
    const Rgb first = {200, 40, 30}, second = {20, 90, 230};
    std::string mtl = "newmtl checker\nKa 1 1 1\nKd 1 1 1\nmap_Kd checker.png\n";
    ModelPtr model = served(
        kTexturedQuad, {{"/m/model.mtl", mtl}, {"/m/checker.png", checkerboard(first, second)}});
    for (uint32_t mode : {MODE_TEXTURE | MODE_COLOR, MODE_MATERIAL}) {
        SCOPED_TRACE(mode);
        Canvas canvas;
        light(kUp, true, false, false);
        vakDraw(model.get(), mode);
        for (int x : {kCanvas / 4, 3 * kCanvas / 4})
            expectPixel(canvas.at(x, x), {255, 255, 255});
    }
    vakReleaseTextures(model.get());
    Canvas canvas;
    light(kUp, true, false, false);
    vakDraw(model.get(), MODE_TEXTURE | MODE_MATERIAL);
    expectPixel(canvas.at(kCanvas / 4, kCanvas / 4), {255, 255, 255});
}

// Every file is loaded once, into one texture however many materials name it; a file that is
// missing, no image or an image larger than any texture warns once and leaves its materials
// untextured, drawn in their colour.
TEST_F(Render, ATextureThatCannotBeLoadedWarnsOnceAndDrawsUntextured) {
    const std::string mtl = "newmtl lost\nKa 1 1 1\nmap_Kd missing.png\n"
                            "newmtl lost-too\nmap_Kd missing.png\n"
                            "newmtl broken\nmap_Kd broken.png\n"
                            "newmtl huge\nmap_Kd huge.png\n"
                            "newmtl checker\nmap_Kd checker.png\n"
                            "newmtl checker-too\nmap_Kd -s 2 2 1 checker.png\n"
                            "newmtl plain\n"
                            "newmtl unnamed\nmap_Kd\n"
                            "newmtl widest\nmap_Kd widest.png\n";
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    // The quad in the first material, whose image is missing.
    std::string obj = kTexturedQuad;
    obj.replace(obj.find("checker"), 7, "lost");
    ModelPtr model = served(obj,
                            {{"/m/model.mtl", mtl},
                             {"/m/broken.png", "\x89PNG\r\n\x1a\n not really"},
                             {"/m/huge.png", plainPNG(largest + 1, 1, {255, 0, 0})},
                             {"/m/checker.png", checkerboard({0, 0, 0}, {255, 255, 255})},
                             {"/m/widest.png", plainPNG(largest, 1, {0, 255, 0})}},
                            "vakLoadTextures() warning: can't load texture \"/m/missing.png\".\n"
                            "vakLoadTextures() warning: can't load texture \"/m/broken.png\".\n"
                            "vakLoadTextures() warning: can't load texture \"/m/huge.png\".\n");
    const Material* m = model->materials;
    // A map without a file name is no file to try; an image as wide as a texture can be loads.
    ASSERT_EQ(model->nummaterials, 10u);
    for (int i : {0, 1, 2, 3, 4, 7, 8})
        EXPECT_EQ(m[i].texture, 0u) << i;
    EXPECT_NE(m[9].texture, 0u);
    EXPECT_NE(m[5].texture, 0u);
    EXPECT_EQ(m[6].texture, m[5].texture);
    EXPECT_TRUE(glIsTexture(m[5].texture));

    Canvas canvas;
    light(kUp, true, false, false);
    vaktest::Capture out(1);
    vakDraw(model.get(), MODE_TEXTURE | MODE_MATERIAL);
    EXPECT_EQ(out.take(), "");
    expectPixel(canvas.at(3 * kCanvas / 4, kCanvas / 4), {255, 255, 255});

    GLuint texture = m[5].texture;
    vakReleaseTextures(model.get());
    EXPECT_FALSE(glIsTexture(texture));
    for (uint32_t i = 0; i < model->nummaterials; i++)
        EXPECT_EQ(m[i].texture, 0u) << i;
}

// Files that have hung, overrun or exhausted image decoders (cut-short rows, 16-bit samples, bad
// Huffman tables, sizes their bytes cannot hold, cut-off files) load nothing and warn once each;
// the model's good image still loads.
TEST_F(Render, HostileImagesLoadNoTextureAndWarnOnce) {
    std::string mtl, warnings;
    std::map<std::string, std::string> files;
    for (const vaktest::HostileImage& hostile : vaktest::hostileImages()) {
        mtl += std::string("newmtl ") + hostile.name + "\nmap_Kd " + hostile.name + "\n";
        files[std::string("/m/") + hostile.name] = hostile.bytes;
        warnings += std::string("vakLoadTextures() warning: can't load texture \"/m/") +
                    hostile.name + "\".\n";
    }
    mtl += "newmtl checker\nmap_Kd checker.png\n";
    files["/m/checker.png"] = checkerboard({0, 0, 0}, {255, 255, 255});
    files["/m/model.mtl"] = mtl;
    ModelPtr model = served(kTexturedQuad, files, warnings);
    for (uint32_t i = 0; i + 1 < model->nummaterials; i++)
        EXPECT_EQ(model->materials[i].texture, 0u) << model->materials[i].name;
    EXPECT_NE(model->materials[model->nummaterials - 1].texture, 0u);
}

// Each format's decoder reaches the texture, its first row the bottom of the image.
TEST_F(Render, EveryFormatLoadsItsPixelsTheRightWayUp) {
    const vaktest::Rgba image = vaktest::pattern(4, 2);
    std::string tga = vaktest::tgaHeader(2, 4, 2, 24, 0x20), bmp;
    for (size_t i = 0; i < image.pixels.size(); i += 4)
        tga += {(char)image.pixels[i + 2], (char)image.pixels[i + 1], (char)image.pixels[i]};
    for (int y = 1; y >= 0; y--)
        for (int x = 0; x < 4; x++)
            bmp += {(char)image.pixels[4 * (4 * y + x) + 2],
                    (char)image.pixels[4 * (4 * y + x) + 1], (char)image.pixels[4 * (4 * y + x)]};
    const std::map<std::string, std::string> images = {
        {"a.png", vaktest::encodePNG(image)},
        {"a.tga", tga},
        {"a.bmp", vaktest::bmpFile(40, 4, 2, 24, 0, "", bmp)},
        {"a.jpg", vaktest::encodeJPEG(vaktest::pattern(4, 2), false, false)},
    };
    for (const auto& file : images) {
        SCOPED_TRACE(file.first);
        ModelPtr model =
            served(kTexturedQuad, {{"/m/model.mtl", "newmtl checker\nmap_Kd " + file.first + "\n"},
                                   {"/m/" + file.first, file.second}});
        ASSERT_NE(model->materials[1].texture, 0u);
        std::vector<unsigned char> texels(4 * 4 * 2);
        glBindTexture(GL_TEXTURE_2D, model->materials[1].texture);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        int tolerance = file.first == "a.jpg" ? 40 : 0;
        for (int y = 0; y < 2; y++)
            for (int i = 0; i < 16; i++)
                EXPECT_NEAR(texels[16 * y + i], image.pixels[16 * (1 - y) + i], tolerance)
                    << "row " << y << " byte " << i;
    }
}

// One 4096 by 4096 texture is well within the budgets; the textures of one model together are
// held to the model's budget, here made small, and the one that would pass it warns.
TEST_F(Render, TexturesAreHeldToTheModelsBudget) {
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    ASSERT_GE(largest, 4096);
    const unsigned char grey[3] = {128, 128, 128};
    ModelPtr large = served(kTexturedQuad, {{"/m/model.mtl", "newmtl checker\nmap_Kd big.png\n"},
                                            {"/m/big.png", vaktest::plainPNG(4096, 4096, grey)}});
    EXPECT_NE(large->materials[1].texture, 0u);
    vakReleaseTextures(large.get());
    vakSetModelTexturePixels(16 * 16 + 8 * 8);
    const std::string mtl = "newmtl checker\nmap_Kd a.png\nnewmtl b\nmap_Kd b.png\n"
                            "newmtl c\nmap_Kd c.png\nnewmtl d\nmap_Kd d.png\n";
    ModelPtr model = served(kTexturedQuad,
                            {{"/m/model.mtl", mtl},
                             {"/m/a.png", vaktest::plainPNG(16, 16, grey)},
                             {"/m/b.png", vaktest::plainPNG(8, 9, grey)},
                             {"/m/c.png", vaktest::plainPNG(8, 8, grey)},
                             {"/m/d.png", vaktest::plainPNG(1, 1, grey)}},
                            "vakLoadTextures() warning: can't load texture \"/m/b.png\".\n"
                            "vakLoadTextures() warning: can't load texture \"/m/d.png\".\n");
    vakSetModelTexturePixels(0);
    const Material* m = model->materials;
    EXPECT_NE(m[1].texture, 0u);
    EXPECT_EQ(m[2].texture, 0u);
    EXPECT_NE(m[3].texture, 0u);
    EXPECT_EQ(m[4].texture, 0u);
}

// Exporters write the absolute path of the machine a model was made on. It is tried as it is,
// then its last component beside the model; the warning names the path as the library gave it.
TEST_F(Render, AnAbsoluteMapPathIsTriedAsItIsThenBesideTheModel) {
    const std::string png = checkerboard({0, 0, 0}, {255, 255, 255});
    const std::string mtl =
        "newmtl checker\nKa 1 1 1\nKd 1 1 1\nmap_Kd /home/me/my textures/checker.png\n";
    struct Case {
        const char* served; // where the image is, or nullptr for nowhere
        const char* warning;
    };
    const Case cases[] = {
        {"/home/me/my textures/checker.png", ""},
        {"/m/checker.png", ""},
        {nullptr,
         "vakLoadTextures() warning: can't load texture \"/home/me/my textures/checker.png\".\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.served ? c.served : "nowhere");
        std::map<std::string, std::string> files = {{"/m/model.mtl", mtl}};
        if (c.served)
            files[c.served] = png;
        ModelPtr model = served(kTexturedQuad, files, c.warning);
        EXPECT_EQ(model->materials[1].texture != 0, c.served != nullptr);
    }
}

// A map named on Windows, with backslashes, is found where they lead as separators, or beside the
// model; the material keeps the name as written, and the warning names it.
TEST_F(Render, AMapPathWithBackslashesIsFoundWhereTheyLead) {
    const std::string png = checkerboard({0, 0, 0}, {255, 255, 255});
    struct Case {
        const char* map;
        const char* served; // where the image is, or nullptr for nowhere
        const char* warning;
    };
    const Case cases[] = {
        {"textures\\checker.png", "/m/textures/checker.png", ""},
        {".\\checker.png", "/m/checker.png", ""},
        {"C:\\Users\\me\\checker.png", "/m/checker.png", ""},
        {"textures\\checker.png", nullptr,
         "vakLoadTextures() warning: can't load texture \"/m/textures\\checker.png\".\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        std::map<std::string, std::string> files = {
            {"/m/model.mtl", std::string("newmtl checker\nmap_Kd ") + c.map + "\n"}};
        if (c.served)
            files[c.served] = png;
        ModelPtr model = served(kTexturedQuad, files, c.warning);
        EXPECT_EQ(model->materials[1].texture != 0, c.served != nullptr);
        EXPECT_STREQ(model->materials[1].diffusemap, c.map);
    }
}

// A cube in one group whose faces take turns between two materials, seen from a corner: both
// colours show, each face in its own.
TEST_F(Render, EachFaceIsDrawnWithItsOwnMaterial) {
    const std::string obj = "mtllib model.mtl\n"
                            "v -0.5 -0.5 -0.5\nv 0.5 -0.5 -0.5\nv 0.5 0.5 -0.5\nv -0.5 0.5 -0.5\n"
                            "v -0.5 -0.5 0.5\nv 0.5 -0.5 0.5\nv 0.5 0.5 0.5\nv -0.5 0.5 0.5\n"
                            "usemtl red\nf 5 6 7 8\n"
                            "usemtl green\nf 2 3 7 6\n"
                            "usemtl red\nf 4 8 7 3\n"
                            "usemtl green\nf 1 4 3 2\n"
                            "usemtl red\nf 1 5 8 4\n"
                            "usemtl green\nf 1 2 6 5\n";
    const std::string mtl = "newmtl red\nKa 1 0 0\nKd 1 0 0\nnewmtl green\nKa 0 1 0\nKd 0 1 0\n";
    ModelPtr model = served(obj, {{"/m/model.mtl", mtl}});
    ASSERT_EQ(model->numgroups, 1u);
    Canvas canvas;
    light(kUp, true, false, false);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glRotatef(30, 1, 0, 0);
    glRotatef(-40, 0, 1, 0);
    vakDraw(model.get(), MODE_MATERIAL);
    glPopMatrix();
    int red = 0, green = 0;
    for (int y = 0; y < kCanvas; y++)
        for (int x = 0; x < kCanvas; x++) {
            Rgb p = canvas.at(x, y);
            red += p == Rgb{255, 0, 0};
            green += p == Rgb{0, 255, 0};
        }
    // Three faces are in view: the front and the top red, the side green.
    EXPECT_GT(red, 400);
    EXPECT_GT(green, 200);
}

// A glass pane in front of an opaque red one, listed before it, and a blue pane between them over
// the right half, listed after the glass: the glass and then the blue are drawn last, blended
// over what is behind them, and the nearer glass does not hide the blue in the depth buffer.
// The state blending needs is put back.
TEST_F(Render, TranslucentFacesAreBlendedOverTheOpaqueOnes) {
    const std::string obj = "mtllib model.mtl\n"
                            "v -1 -1 -0.5\nv 1 -1 -0.5\nv 1 1 -0.5\nv -1 1 -0.5\n"
                            "v -1 -1 0.5\nv 1 -1 0.5\nv 1 1 0.5\nv -1 1 0.5\n"
                            "v 0 -1 0\nv 1 -1 0\nv 1 1 0\nv 0 1 0\n"
                            "usemtl glass\nf 1 2 3 4\n"
                            "usemtl red\nf 5 6 7 8\n"
                            "usemtl blue\nf 9 10 11 12\n";
    const std::string mtl = "newmtl glass\nKa 0 1 0\nKd 0 1 0\nd 0.5\n"
                            "newmtl red\nKa 1 0 0\nKd 1 0 0\n"
                            "newmtl blue\nKa 0 0 1\nKd 0 0 1\nd 0.5\n";
    ModelPtr model = served(obj, {{"/m/model.mtl", mtl}});
    Canvas canvas;
    light(kUp, true, false, false);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    auto expectBlended = [&] {
        expectPixel(canvas.at(kCanvas / 4, kCanvas / 2), {128, 128, 0});
        expectPixel(canvas.at(3 * kCanvas / 4, kCanvas / 2), {64, 64, 128});
    };
    vakDraw(model.get(), MODE_MATERIAL);
    expectBlended();
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_TRUE(depthWrites);

    // The same through a display list.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GLuint list = vakCompileList(model.get(), MODE_MATERIAL);
    glCallList(list);
    glDeleteLists(list, 1);
    expectBlended();
}

// A triangle, then a polyline and points in two materials, with vertex colours.
const char* const kWireframe = "mtllib model.mtl\n"
                               "v -0.5 -0.5 0 1 0 0\nv 0.5 -0.5 0 0 1 0\nv 0 0.5 0 0 0 1\n"
                               "v 0.25 0.25 0 0.5 0.5 0\nvn 0 0 1\n"
                               "usemtl red\nf 1//1 2//1 3//1\nl 1 2 3\nusemtl blue\np 4 -1\n";
const char* const kWireframeMtl = "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0.5 1\nd 0.5\n";

// The colour each corner of the line and point primitives came with, as "r g b" text.
std::vector<std::string> elementColours(const std::vector<Primitive>& drawn) {
    std::vector<std::string> colours;
    for (const Primitive& primitive : drawn)
        for (const Fed& corner : primitive.corners)
            if (primitive.token != GL_POLYGON_TOKEN) {
                char text[64];
                snprintf(text, sizeof text, "%g %g %g %g", corner.color[0], corner.color[1],
                         corner.color[2], corner.color[3]);
                colours.push_back(text);
            }
    return colours;
}

struct ElementCase {
    uint32_t mode;
    std::vector<std::string> colours; // of the segments' ends, then of the points
};
const ElementCase kElementCases[] = {
    // Unlit whatever the lighting: the material's diffuse colour, alpha 1.
    {MODE_SMOOTH | MODE_MATERIAL,
     {"1 0 0 1", "1 0 0 1", "1 0 0 1", "1 0 0 1", "0 0.5 1 1", "0 0.5 1 1"}},
    {MODE_COLOR, {"1 0 0 1", "1 0 0 1", "1 0 0 1", "1 0 0 1", "0 0.5 1 1", "0 0.5 1 1"}},
    // Each end its vertex's colour, also next to a material.
    {MODE_VERTEXCOLOR | MODE_MATERIAL,
     {"1 0 0 1", "0 1 0 1", "0 1 0 1", "0 0 1 1", "0.5 0.5 0 1", "0.5 0.5 0 1"}},
    // The current colour, which drawing leaves alone.
    {MODE_NONE, std::vector<std::string>(6, "0.25 0.5 0.75 0.375")},
};

TEST_F(Render, LinesAndPointsFollowTheTrianglesUnlitInTheirColours) {
    ModelPtr model = served(kWireframe, {{"/m/model.mtl", kWireframeMtl}});
    for (const ElementCase& c : kElementCases) {
        SCOPED_TRACE(c.mode);
        resetState();
        light(kUp, true, true, false);
        if (c.mode == MODE_NONE)
            glEnable(GL_COLOR_MATERIAL);
        vaktest::Capture out(1);
        std::vector<Primitive> drawn = primitives([&] { vakDraw(model.get(), c.mode); });
        EXPECT_EQ(out.take(), "");
        std::vector<GLfloat> tokens;
        for (const Primitive& primitive : drawn)
            tokens.push_back(primitive.token);
        EXPECT_THAT(tokens, testing::ElementsAre(GL_POLYGON_TOKEN, GL_LINE_TOKEN, GL_LINE_TOKEN,
                                                 GL_POINT_TOKEN, GL_POINT_TOKEN));
        EXPECT_EQ(elementColours(drawn), c.colours);
        // In file order, at their vertices: (1, 2), (2, 3), then 4 twice.
        const float scale = kViewport / 2.0f;
        const float ends[6][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f},  {0.5f, -0.5f},
                                  {0, 0.5f},      {0.25f, 0.25f}, {0.25f, 0.25f}};
        int end = 0;
        for (size_t p = 1; p < drawn.size(); p++)
            for (const Fed& corner : drawn[p].corners) {
                EXPECT_NEAR(corner.position[0] / scale - 1, ends[end][0], 1e-5f);
                EXPECT_NEAR(corner.position[1] / scale - 1, ends[end][1], 1e-5f);
                end++;
            }
        // The state is as the triangles left it: lit, the current colour and colour material
        // as they were.
        EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
        EXPECT_EQ((bool)glIsEnabled(GL_COLOR_MATERIAL),
                  (c.mode & (MODE_COLOR | MODE_VERTEXCOLOR)) != 0 || c.mode == MODE_NONE);
        GLfloat current[4];
        glGetFloatv(GL_CURRENT_COLOR, current);
        if (c.mode & MODE_VERTEXCOLOR)
            EXPECT_THAT(current, testing::ElementsAre(0, 0, 1, 1)); // the triangle's last corner
        else if (c.mode & MODE_COLOR)
            EXPECT_THAT(current, testing::ElementsAre(1, 0, 0, 1)); // the triangle's material
        else
            EXPECT_THAT(current, testing::ElementsAre(0.25f, 0.5f, 0.75f, 0.375f));
    }
}

// A model of only a line and a point draws them into the pixels they cover, and a display list
// records them too.
TEST_F(Render, AModelOfOnlyALineAndAPointReachesThePixels) {
    // Pixel centres: row 10 of the canvas, and the pixel at column 40 of row 50.
    auto at = [](int pixel) { return std::to_string((pixel + 0.5) * 2 / kCanvas - 1); };
    std::string obj = "v -1 " + at(10) + " 0\nv 1 " + at(10) + " 0\nv " + at(40) + " " + at(50) +
                      " 0 0 1 0\nl 1 2\np 3\n";
    ModelPtr model(vakReadOBJFromMemory(obj.data(), obj.size(), "m.obj"));
    ASSERT_EQ(model->numtriangles, 0u);
    for (bool listed : {false, true}) {
        SCOPED_TRACE(listed);
        Canvas canvas;
        glColor3f(1, 1, 1);
        if (listed) {
            GLuint list = vakCompileList(model.get(), MODE_VERTEXCOLOR);
            glCallList(list);
            glDeleteLists(list, 1);
        } else {
            vakDraw(model.get(), MODE_VERTEXCOLOR);
        }
        for (int x : {0, 20, 63})
            expectPixel(canvas.at(x, 10), {255, 255, 255});
        expectPixel(canvas.at(30, 11), {0, 0, 0});
        expectPixel(canvas.at(40, 50), {0, 255, 0});
        expectPixel(canvas.at(41, 50), {0, 0, 0});
    }
}

// A quad in one group whose two triangles take two materials, each with a texture of its
// own colour: the left triangle in "west", the right one in "east".
const char* const kTwoTextureQuad = "mtllib model.mtl\n"
                                    "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n"
                                    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                                    "usemtl west\nf 1/1 3/3 4/4\n"
                                    "usemtl east\nf 1/1 2/2 3/3\n";
const char* const kTwoTextureMtl = "newmtl west\nKa 1 1 1\nKd 1 1 1\nmap_Kd west.png\n"
                                   "newmtl east\nKa 1 1 1\nKd 1 1 1\nmap_Kd east.png\n";

std::map<std::string, std::string> twoTextureFiles() {
    return {{"/m/model.mtl", kTwoTextureMtl},
            {"/m/west.png", plainPNG(4, 4, {250, 20, 10})},
            {"/m/east.png", plainPNG(4, 4, {10, 30, 240})}};
}

// Two textures within one group: each triangle is drawn with its own, and texturing is put
// back as it was, however the faces and their textures alternate.
TEST_F(Render, TwoTexturesWithinOneGroupEachShowOnTheirFaces) {
    ModelPtr model = served(kTwoTextureQuad, twoTextureFiles());
    ASSERT_EQ(model->numgroups, 1u);
    ASSERT_NE(model->materials[1].texture, 0u);
    ASSERT_NE(model->materials[2].texture, 0u);
    ASSERT_NE(model->materials[1].texture, model->materials[2].texture);
    Canvas canvas;
    light(kUp, true, false, false);
    vakDraw(model.get(), MODE_TEXTURE | MODE_MATERIAL);
    expectPixel(canvas.at(kCanvas / 8, 7 * kCanvas / 8), {250, 20, 10});
    expectPixel(canvas.at(7 * kCanvas / 8, kCanvas / 8), {10, 30, 240});
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    // The second face's image missing, it is drawn in its colour after the textured one.
    std::map<std::string, std::string> files = twoTextureFiles();
    files.erase("/m/east.png");
    ModelPtr half = served(kTwoTextureQuad, files,
                           "vakLoadTextures() warning: can't load texture \"/m/east.png\".\n");
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    vakDraw(half.get(), MODE_TEXTURE | MODE_MATERIAL);
    expectPixel(canvas.at(kCanvas / 8, 7 * kCanvas / 8), {250, 20, 10});
    expectPixel(canvas.at(7 * kCanvas / 8, kCanvas / 8), {255, 255, 255});
}

// Loading the textures again makes new ones and deletes the old: none of them stays behind,
// and the materials name only live textures.
TEST_F(Render, TexturesLoadedAgainDeleteTheOldOnes) {
    ModelPtr model = served(kTwoTextureQuad, twoTextureFiles());
    std::vector<GLuint> loaded;
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        std::vector<GLuint> old = loaded;
        loaded.clear();
        {
            vaktest::MemoryFiles memory(twoTextureFiles());
            vakLoadTextures(model.get());
        }
        for (uint32_t i = 1; i < model->nummaterials; i++) {
            ASSERT_NE(model->materials[i].texture, 0u);
            EXPECT_TRUE(glIsTexture(model->materials[i].texture));
            loaded.push_back(model->materials[i].texture);
        }
        for (GLuint texture : old) {
            bool reused = std::find(loaded.begin(), loaded.end(), texture) != loaded.end();
            EXPECT_TRUE(reused || !glIsTexture(texture)) << texture;
        }
    }
    // Drawn after all that, each face still shows its own texture.
    Canvas canvas;
    light(kUp, true, false, false);
    vakDraw(model.get(), MODE_TEXTURE | MODE_MATERIAL);
    expectPixel(canvas.at(kCanvas / 8, 7 * kCanvas / 8), {250, 20, 10});
    expectPixel(canvas.at(7 * kCanvas / 8, kCanvas / 8), {10, 30, 240});
}

// The state every draw must leave as it found it, and the error flag.
struct LeftState {
    GLint attribDepth, clientAttribDepth, binding;
    GLboolean texturing, blending, depthWrites;
    bool operator==(const LeftState& other) const {
        return attribDepth == other.attribDepth && clientAttribDepth == other.clientAttribDepth &&
               binding == other.binding && texturing == other.texturing &&
               blending == other.blending && depthWrites == other.depthWrites;
    }
};

LeftState leftState() {
    LeftState state;
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &state.attribDepth);
    glGetIntegerv(GL_CLIENT_ATTRIB_STACK_DEPTH, &state.clientAttribDepth);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &state.binding);
    state.texturing = glIsEnabled(GL_TEXTURE_2D);
    state.blending = glIsEnabled(GL_BLEND);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &state.depthWrites);
    return state;
}

// Every mode on models with and without each array, textures and translucent faces, drawn
// at once and through a list: no draw raises an OpenGL error or leaves its state changed.
TEST_F(Render, EveryDrawLeavesNoErrorAndItsStateAsItWas) {
    std::vector<ModelPtr> models;
    for (unsigned arrays : {0u, (unsigned)kFacetNorms, kNormals | kTexCoords, (unsigned)kMaterials,
                            (unsigned)kEverything})
        models.emplace_back(testModel(arrays));
    models.push_back(served(kTwoTextureQuad, twoTextureFiles()));
    std::string translucent = kTwoTextureMtl;
    translucent.replace(translucent.find("map_Kd east"), 0, "d 0.5\n");
    std::map<std::string, std::string> files = twoTextureFiles();
    files["/m/model.mtl"] = translucent;
    models.push_back(served(kTwoTextureQuad, files));
    ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    for (size_t m = 0; m < models.size(); m++) {
        SCOPED_TRACE("model " + std::to_string(m));
        for (uint32_t mode = 0; mode < 64; mode++) {
            SCOPED_TRACE("mode " + std::to_string(mode));
            Canvas canvas;
            light(kUp, true, true, false);
            LeftState before = leftState();
            vaktest::Capture out(1);
            vakDraw(models[m].get(), mode);
            EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << "drawn at once";
            EXPECT_TRUE(leftState() == before) << "drawn at once";
            GLuint list = vakCompileList(models[m].get(), mode);
            EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << "recorded";
            ASSERT_NE(list, 0u);
            glCallList(list);
            EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << "replayed";
            EXPECT_TRUE(leftState() == before) << "replayed";
            glDeleteLists(list, 1);
            out.take();
        }
    }
}

} // namespace
