// The viewer end to end, as a user meets it: the bundled model's fixed picture, keys and
// messages without an argument, and a model named on the command line drawn once per change,
// its warnings once, with its own keys. The built program runs in a directory of its own on the
// test's display, gets keys through xdotool and is judged by screenshots of its window.
#include "viewer_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace viewertest;

// A thin box spanning -1..1 in y and z, its broad face towards the viewer after the viewer's
// quarter turn, wound outwards.
const char* const kBox = "v -0.2 -1 -1\nv -0.2 -1 1\nv -0.2 1 1\nv -0.2 1 -1\n"
                         "v 0.2 -1 -1\nv 0.2 -1 1\nv 0.2 1 1\nv 0.2 1 -1\n"
                         "f 1 2 3 4\nf 5 8 7 6\nf 1 5 6 2\nf 4 3 7 8\nf 1 4 8 5\nf 2 6 7 3\n";
const char* const kGreen = "newmtl green\nKa 0.2 0.8 0.2\nKd 0.2 0.8 0.2\n";

bool lit(const unsigned char* p) {
    return dominant(p, 1);
}

// The box seen through a side by side viewport at the lower-left corner: the projection's
// -1.15..1.15 puts the box's edges 6.5% in from each side of the viewport, and everything
// outside the viewport shows the clear colour.
bool showsViewport(const Image& image, int side_x, int side_y) {
    if (image.width == 0)
        return false;
    auto at = [&](double fx, double fy) { return image.at(int(fx * side_x), int(fy * side_y)); };
    for (double inside : {0.075, 0.5, 0.925})
        if (!lit(at(inside, 0.5)) || !lit(at(0.5, inside)))
            return false;
    for (double outside : {0.055, 0.945})
        if (!clear(at(outside, 0.5)) || !clear(at(0.5, outside)))
            return false;
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++)
            if ((x >= side_x || y >= side_y) && !clear(image.at(x, y)))
                return false;
    return true;
}

TEST_F(ViewerTest, ShowsTheLitModelAndSwitchesViewportsWithSpace) {
    write("bronco.obj", std::string("mtllib box.mtl\nusemtl green\n") + kBox);
    write("box.mtl", kGreen);
    Viewer viewer(dir, kViewportSlot);
    std::string window = mapped(viewer);
    ASSERT_NE(window, "");
    EXPECT_EQ(output("xdotool getwindowname " + window), std::string(kTitle) + "\n");

    auto full = [](const Image& image) { return showsViewport(image, image.width, image.height); };
    auto square = [](const Image& image) {
        int side = std::min(image.width, image.height);
        return showsViewport(image, side, side);
    };
    waitFor(window, full, "at start the lit model fills the whole window");
    // Read once, on the first frame: the files are not needed any more.
    ASSERT_EQ(unlink(path("bronco.obj").c_str()), 0);
    ASSERT_EQ(unlink(path("box.mtl").c_str()), 0);

    resize(window, 400, 300);
    Image stretched = waitFor(
        window, [&](const Image& image) { return image.width == 400 && full(image); },
        "a wider window stretches the model");
    // Keys other than SPACE change nothing: the SPACE after them still switches to square.
    keys(window, "a A z Return Tab BackSpace 1 w f t c h space");
    waitFor(window, square, "SPACE shows a square viewport, clear colour to its right");
    resize(window, 300, 400);
    waitFor(
        window, [&](const Image& image) { return image.height == 400 && square(image); },
        "a resize keeps the square viewport, now at the bottom");
    resize(window, 400, 300);
    waitFor(
        window, [&](const Image& image) { return image.width == 400 && square(image); },
        "back to wider than tall, still square");
    keys(window, "b Q space");
    Image restored = waitFor(window, full, "a second SPACE restores the full window");
    EXPECT_TRUE(restored.rgb == stretched.rgb);

    expectQuitsOnEscape(viewer, window, "");
}

// The model named on the command line or, without one, bronco.obj, which is there but not asked
// for then.
TEST_F(ViewerTest, MissingModelEndsWithTheReadersMessage) {
    struct Case {
        std::vector<std::string> arguments;
        const char* file;
    };
    const Case cases[] = {{{}, "bronco.obj"}, {{"nowhere.obj"}, "nowhere.obj"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (!c.arguments.empty())
            write("bronco.obj", kBox);
        Viewer viewer(dir, kMissingSlot, c.arguments);
        int status = viewer.status();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
        EXPECT_EQ(viewer.err(),
                  "vakReadOBJ() failed: can't open data file \"" + std::string(c.file) + "\".\n");
        EXPECT_EQ(viewer.out(), "");
    }
}

TEST_F(ViewerTest, ModelWithoutMaterialsWarnsOnEveryFrame) {
    write("bronco.obj", kBox);
    Viewer viewer(dir, kEveryFrameSlot);
    const std::string warning =
        "vakDraw() warning: material render mode requested with no materials defined.\n";
    // Standard output is a file, so the warnings arrive a buffer at a time.
    std::vector<std::string> lines;
    ASSERT_TRUE(eventually([&] {
        std::istringstream text(viewer.out());
        lines.clear();
        for (std::string line; std::getline(text, line);)
            if (!text.eof())
                lines.push_back(line + "\n");
        return lines.size() >= 3;
    })) << viewer.out();
    EXPECT_THAT(lines, testing::Each(warning));
    // Frames follow one another with nothing happening.
    EXPECT_TRUE(eventually([&] { return viewer.frames() >= 10; })) << viewer.frames();
}

// A named model whose library is missing is drawn, warned about once and drawn again only when
// the picture changes: keys that change nothing draw no frame, however many.
TEST_F(ViewerTest, ANamedModelWarnsOnceAndDrawsOnlyWhenThePictureChanges) {
    std::string faces;
    std::istringstream lines(kBox);
    for (std::string line; std::getline(lines, line);)
        faces += (line[0] == 'f' ? "usemtl green\n" : "") + line + "\n";
    write("box.obj", "mtllib nowhere.mtl\n" + faces);
    const std::string warnings = "vakReadMTL() failed: can't open material file \"nowhere.mtl\".\n"
                                 "vakFindMaterial():  can't find material \"green\".\n";
    Viewer viewer(dir, kOnceSlot, {"box.obj"});
    std::string window = mapped(viewer);
    ASSERT_NE(window, "");
    ASSERT_TRUE(eventually([&] { return viewer.frames() > 0; }));
    // The model is read and its messages printed before its first frame is shown.
    EXPECT_EQ(viewer.out(), warnings);
    waitFor(
        window,
        [](const Image& image) {
            return image.width > 0 &&
                   !std::equal(image.at(0, 0), image.at(0, 0) + 3, image.at(150, 150));
        },
        "the model is drawn over the background");
    for (int frame = 0; frame < 3; frame++) {
        size_t before = viewer.frames();
        keys(window, "r");
        EXPECT_TRUE(eventually([&] { return viewer.frames() > before; })) << "r draws again";
    }
    EXPECT_EQ(viewer.out(), warnings);
    std::string out = warnings;
    size_t idle = viewer.frames();
    for (int press = 0; press < 5; press++) {
        keys(window, "a 1 h");
        out += kKeys;
        EXPECT_TRUE(eventually([&] { return viewer.out() == out; })) << viewer.out();
    }
    EXPECT_EQ(viewer.frames(), idle);
    expectQuitsOnEscape(viewer, window, out);
}

// The box's broad face towards the viewer, with texture coordinates from 0, 0 at its lower left
// to 1, 1 at its upper right, in material "picture".
const char* const kPictureBox = "mtllib box.mtl\n"
                                "v -0.2 -1 -1\nv -0.2 -1 1\nv -0.2 1 1\nv -0.2 1 -1\n"
                                "v 0.2 -1 -1\nv 0.2 -1 1\nv 0.2 1 1\nv 0.2 1 -1\n"
                                "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                                "usemtl picture\n"
                                "f 1/1 2/2 3/3 4/4\nf 5 8 7 6\nf 1 5 6 2\nf 4 3 7 8\nf 1 4 8 5\n"
                                "f 2 6 7 3\n";

// The model named on the command line, wherever it lies, with its library and texture beside
// it: the viewer draws it textured, the image the right way up, and says nothing.
TEST_F(ViewerTest, OpensTheModelNamedOnTheCommandLineAndDrawsItTextured) {
    ASSERT_EQ(mkdir(path("models").c_str(), 0755), 0);
    write("models/picture.obj", kPictureBox);
    write("models/box.mtl", "newmtl picture\nKa 1 1 1\nKd 1 1 1\nmap_Kd picture.png\n");
    write("models/picture.png", redOverBluePNG());
    Viewer viewer(dir, kTexturedSlot, {"models/picture.obj"});
    std::string window = mapped(viewer);
    ASSERT_NE(window, "");
    waitFor(
        window,
        [](const Image& image) {
            return image.width > 0 && dominant(image.at(150, 240), 0) &&
                   dominant(image.at(150, 60), 2);
        },
        "red above, blue below");
    expectQuitsOnEscape(viewer, window, "");
}

// A texture that is missing is reported once, on the first frame, and the model is drawn in its
// material's colour on every frame. Dragging with the left button turns it, the wheel zooms it,
// and r brings back the picture of the start exactly.
TEST_F(ViewerTest, AMissingTextureWarnsOnceAndTheModelStillDrawsTurnsAndZooms) {
    write("bronco.obj", kPictureBox);
    write("box.mtl", "newmtl picture\nKa 0.2 0.8 0.2\nKd 0.2 0.8 0.2\nmap_Kd missing.png\n");
    Viewer viewer(dir, kTurnSlot);
    std::string window = mapped(viewer);
    ASSERT_NE(window, "");
    Image start = waitFor(
        window, [](const Image& image) { return showsViewport(image, image.width, image.height); },
        "at start the model fills the window, in its material's colour");
    // Three quarters of a right angle sideways show the box nearly edge-on: its sides clear.
    output("xdotool mousemove --window " + window + " 100 150 mousedown 1 mousemove --window " +
           window + " 180 150 mousemove --window " + window + " 250 150 mouseup 1");
    waitFor(
        window,
        [](const Image& image) {
            return image.width > 0 && clear(image.at(40, 150)) && clear(image.at(260, 150)) &&
                   lit(image.at(150, 150));
        },
        "the drag turns the box");
    keys(window, "r");
    waitFor(
        window, [&](const Image& image) { return image.rgb == start.rgb; },
        "r restores the first picture");
    // Wheel steps towards the viewer enlarge the box past the window's edges.
    output("xdotool mousemove --window " + window + " 150 150 click --repeat 3 4");
    waitFor(
        window, [](const Image& image) { return image.width > 0 && lit(image.at(5, 150)); },
        "the wheel zooms in");
    keys(window, "r");
    waitFor(
        window, [&](const Image& image) { return image.rgb == start.rgb; },
        "r restores the first picture after zooming");
    expectQuitsOnEscape(viewer, window,
                        "vakLoadTextures() warning: can't load texture \"missing.png\".\n");
}

} // namespace

// A tent facing +z: two faces meeting at a ridge along y, 53 degrees apart, so smooth normals
// shade it across and flat ones give each face one colour; red vertex colours, no materials.
const char* const kTent = "v -1 -1 0 1 0 0\nv 0 -1 0.5 1 0 0\nv 0 1 0.5 1 0 0\nv -1 1 0 1 0 0\n"
                          "v 1 -1 0 1 0 0\nv 1 1 0 1 0 0\nf 1 2 3 4\nf 2 5 6 3\n";
// A square facing +z with kPictureBox's texture coordinates and material.
const char* const kPictureSquare = "mtllib box.mtl\n"
                                   "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n"
                                   "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                                   "usemtl picture\nf 1/1 2/2 3/3 4/4\n";

// Each of w, f, t and c changes a named model's picture, and pressed again brings the picture
// back; h prints the keys.
TEST_F(ViewerTest, KeysSwitchWireframeFlatShadingTexturesAndVertexColours) {
    write("picture.obj", kPictureSquare);
    write("box.mtl", "newmtl picture\nKa 1 1 1\nKd 1 1 1\nmap_Kd picture.png\n");
    write("picture.png", redOverBluePNG());
    write("tent.obj", kTent);
    auto centre = [](const Image& image) { return image.at(150, 150); };
    // Inside the square, off the diagonal between its two triangles.
    auto background = [](const Image& image) {
        return std::equal(image.at(0, 0), image.at(0, 0) + 3, image.at(200, 100));
    };
    struct Case {
        const char* model;
        const char* key;
        std::function<bool(const Image&)> starts, switched;
    };
    const Case cases[] = {
        {"picture.obj", "t", [](const Image& i) { return dominant(i.at(150, 240), 0); },
         [](const Image& i) { return !dominant(i.at(150, 240), 0); }},
        {"picture.obj", "w", [&](const Image& i) { return !background(i); }, background},
        {"tent.obj", "c", [&](const Image& i) { return dominant(centre(i), 0); },
         [&](const Image& i) { return !dominant(centre(i), 0); }},
        // The first picture is the drawn tent, never a frame from before the model was read.
        {"tent.obj", "f", [&](const Image& i) { return dominant(centre(i), 0); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.key);
        Viewer viewer(dir, kKeysSlot, {c.model});
        std::string window = mapped(viewer);
        ASSERT_NE(window, "");
        Image start = waitFor(
            window, [&](const Image& i) { return i.width > 0 && c.starts(i); }, "first picture");
        keys(window, c.key);
        // Flat shading is told from smooth by the change alone.
        waitFor(
            window,
            [&](const Image& i) {
                return i.width > 0 && i.rgb != start.rgb && (!c.switched || c.switched(i));
            },
            "the key changes the picture");
        keys(window, std::string(c.key) + " h");
        waitFor(
            window, [&](const Image& i) { return i.rgb == start.rgb; },
            "pressed again, the key brings the first picture back");
        expectQuitsOnEscape(viewer, window, kKeys);
    }
}
