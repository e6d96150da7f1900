// The viewer on a corpus of models, each named on the command line as a user names one: real
// files from assimp's test models (the Debian package assimp-testmodels) and small files of our
// own that have each shown a poor first picture. In every first frame the model covers a good
// part of the window, lit, and no face that the viewer sees is black; the viewer prints exactly
// the model's warnings, each once. With VAK_CORPUS_SHOTS naming a directory, each first frame is
// saved there as NAME.png.
#include "viewer_support.h"

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

using namespace viewertest;

const std::string kAssimp = "/usr/share/assimp/models/OBJ/";

// A flat grid of 4 by 3 quads across the axes u and v, at a distance from the origin on all
// three axes, wound counter-clockwise seen from the positive third axis.
std::string grid(int u, int v) {
    std::string text;
    for (int j = 0; j <= 3; j++)
        for (int i = 0; i <= 4; i++) {
            float p[3] = {5, 5, 5};
            p[u] = 10 + i;
            p[v] = 20 + 0.75f * j;
            text += "v " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " +
                    std::to_string(p[2]) + "\n";
        }
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 4; i++) {
            int a = 1 + j * 5 + i;
            text += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " +
                    std::to_string(a + 6) + " " + std::to_string(a + 5) + "\n";
        }
    return text;
}

// A box from -1 to 1 in x and y and from -0.5 to 0.5 in z, and the faces of its six sides wound
// outwards: back, front, left, right, bottom, top.
const char* const kBoxVertices = "v -1 -1 -0.5\nv 1 -1 -0.5\nv 1 1 -0.5\nv -1 1 -0.5\n"
                                 "v -1 -1 0.5\nv 1 -1 0.5\nv 1 1 0.5\nv -1 1 0.5\n";
const char* const kBoxFaces[6] = {"f 1 4 3 2\n", "f 5 6 7 8\n", "f 1 5 8 4\n",
                                  "f 2 3 7 6\n", "f 1 2 6 5\n", "f 4 8 7 3\n"};

std::string box(bool front) {
    std::string text = kBoxVertices;
    for (int side = 0; side < 6; side++)
        if (front || side != 1)
            text += kBoxFaces[side];
    return text;
}

// The same box wound inwards, with normals that point inwards too.
const char* const kInwardBox = "v -1 -1 -0.5\nv 1 -1 -0.5\nv 1 1 -0.5\nv -1 1 -0.5\n"
                               "v -1 -1 0.5\nv 1 -1 0.5\nv 1 1 0.5\nv -1 1 0.5\n"
                               "vn 0 0 1\nvn 0 0 -1\nvn 1 0 0\nvn -1 0 0\nvn 0 1 0\nvn 0 -1 0\n"
                               "f 1//1 2//1 3//1 4//1\nf 8//2 7//2 6//2 5//2\n"
                               "f 4//3 8//3 5//3 1//3\nf 6//4 7//4 3//4 2//4\n"
                               "f 5//5 6//5 2//5 1//5\nf 3//6 7//6 8//6 4//6\n";

// n by n vertices spread evenly over the square from -1 to 1 in x and y.
std::string squareOfVertices(int n) {
    std::string text;
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++)
            text += "v " + std::to_string(-1 + 2.0 * i / (n - 1)) + " " +
                    std::to_string(-1 + 2.0 * j / (n - 1)) + " 0\n";
    return text;
}

// A point cloud: 50 by 50 points in one p statement per row.
std::string pointCloud() {
    std::string text = squareOfVertices(50);
    for (int j = 0; j < 50; j++) {
        text += "p";
        for (int i = 0; i < 50; i++)
            text += " " + std::to_string(1 + j * 50 + i);
        text += "\n";
    }
    return text;
}

// A line set: the 21 rows and 21 columns of a grid, each a line from one side to the other.
std::string lineSet() {
    std::string text = squareOfVertices(21);
    for (int k = 0; k < 21; k++) {
        text += "l " + std::to_string(1 + k * 21) + " " + std::to_string(21 + k * 21) + "\n";
        text += "l " + std::to_string(1 + k) + " " + std::to_string(1 + k + 20 * 21) + "\n";
    }
    return text;
}

// A square facing +z, textured with picture.png, red above blue, through a material library
// made on Windows.
const char* const kWindowsPicture = "mtllib picture.mtl\n"
                                    "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n"
                                    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                                    "usemtl picture\nf 1/1 2/2 3/3 4/4\n";
const char* const kWindowsLibrary = "newmtl picture\nKa 1 1 1\nKd 1 1 1\n"
                                    "map_Kd textures\\picture.png\n";

// One model of the corpus: its name, the file given to the viewer, and what the viewer prints
// before h is pressed. A model whose own textures are dark is judged for black faces with its
// textures switched off: a dark texel is the picture, not a face the light missed.
struct CorpusModel {
    std::string name, file, out;
    bool darkTextures = false;
};

std::string notFound(const char* material) {
    return "vakFindMaterial():  can't find material \"" + std::string(material) + "\".\n";
}

const char* const kUnused = "vakVertexNormals(): vertex w/o a triangle\n";

// The model's pixels in a first frame: those that differ from the background, which fills the
// window's corner; the lit ones among them, and the black ones.
struct Coverage {
    size_t model = 0, lit = 0, black = 0;
};

Coverage measure(const Image& image) {
    Coverage c;
    const unsigned char* background = image.at(0, 0);
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++) {
            const unsigned char* p = image.at(x, y);
            if (p[0] == background[0] && p[1] == background[1] && p[2] == background[2])
                continue;
            c.model++;
            if (std::max({p[0], p[1], p[2]}) < 24)
                c.black++;
            else
                c.lit++;
        }
    return c;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class ViewerCorpus : public ViewerTest {
  protected:
    void SetUp() override {
        ViewerTest::SetUp();
        struct stat info;
        if (stat(kAssimp.c_str(), &info) != 0)
            GTEST_SKIP() << "no assimp test models in " << kAssimp << " (assimp-testmodels)";
    }

    // Opens model as a user does and judges its first frame: lit pixels cover at least 2% of
    // the window and at most 1 in 50 of the model's pixels is black, the silhouette's rim of a
    // curved surface lit from the eye. Returns the frame.
    Image firstFrame(const CorpusModel& model, Slot slot) {
        SCOPED_TRACE(model.name);
        Viewer viewer(dir, slot, {model.file});
        std::string window = mapped(viewer);
        if (window.empty())
            return Image();
        EXPECT_TRUE(eventually([&] { return viewer.frames() > 0; })) << "a frame is drawn";
        // Once h is answered, the frame drawn before it has reached the window.
        keys(window, "h");
        EXPECT_TRUE(eventually([&] { return endsWith(viewer.out(), kKeys); })) << viewer.out();
        EXPECT_EQ(viewer.out(), model.out + kKeys);
        Image image;
        EXPECT_TRUE(eventually([&] { return (image = screenshot(window)).width > 0; }));
        save(model.name, image);
        Coverage c = measure(image);
        size_t window_pixels = (size_t)image.width * image.height;
        EXPECT_GE(c.lit * 50, window_pixels) << c.lit << " lit pixels";
        std::string out = model.out + kKeys;
        if (model.darkTextures) {
            size_t drawn = viewer.frames();
            keys(window, "t");
            EXPECT_TRUE(eventually([&] { return viewer.frames() > drawn; })) << "drawn again";
            keys(window, "h");
            out += kKeys;
            EXPECT_TRUE(eventually([&] { return viewer.out() == out; })) << viewer.out();
            Image untextured;
            EXPECT_TRUE(eventually([&] { return (untextured = screenshot(window)).width > 0; }));
            c = measure(untextured);
        }
        EXPECT_LE(c.black * 50, c.model) << c.black << " black of " << c.model;
        expectQuitsOnEscape(viewer, window, out);
        return image;
    }

    static void save(const std::string& name, const Image& image) {
        const char* shots = getenv("VAK_CORPUS_SHOTS");
        if (!shots || image.width == 0)
            return;
        std::string file = std::string(shots) + "/" + name + ".png";
        std::string png =
            vaktest::encodePNG(image.width, image.height, PNG_COLOR_TYPE_RGB, 8, image.rgb);
        FILE* out = fopen(file.c_str(), "wb");
        ASSERT_NE(out, nullptr) << file;
        EXPECT_EQ(fwrite(png.data(), 1, png.size(), out), png.size());
        fclose(out);
    }
};

TEST_F(ViewerCorpus, FirstFramesShowEveryModelLit) {
    write("flat_xy.obj", grid(0, 1));
    write("flat_xz.obj", grid(0, 2));
    write("flat_yz.obj", grid(1, 2));
    write("cube.obj", "mtllib grey.mtl\nusemtl grey\n" + box(true));
    write("grey.mtl", "newmtl grey\nKa 0 0 0\nKd 0.6 0.6 0.6\n");
    write("open_box.obj", "mtllib orange.mtl\nusemtl orange\n" + box(false));
    write("orange.mtl", "newmtl orange\nKa 0 0 0\nKd 0.9 0.5 0.1\n");
    write("inward.obj", kInwardBox);
    write("no_library.obj", "mtllib nowhere.mtl\nusemtl red\n" + box(true));
    const std::string missing = "vakReadMTL() failed: can't open material file \"";
    const std::vector<CorpusModel> corpus = {
        {"flat_xy", "flat_xy.obj", ""},
        {"flat_xz", "flat_xz.obj", ""},
        {"flat_yz", "flat_yz.obj", ""},
        {"cube", "cube.obj", ""},
        {"open_box", "open_box.obj", ""},
        {"inward", "inward.obj", ""},
        {"no_library", "no_library.obj", missing + "nowhere.mtl\".\n" + notFound("red")},
        {"WusonOBJ", kAssimp + "WusonOBJ.obj", ""},
        {"box", kAssimp + "box.obj", notFound("Default")},
        {"box_longline", kAssimp + "box_longline.obj", notFound("Defauli")},
        {"box_mat_with_spaces", kAssimp + "box_mat_with_spaces.obj", ""},
        {"box_without_lineending", kAssimp + "box_without_lineending.obj", notFound("Default")},
        {"concave_polygon", kAssimp + "concave_polygon.obj", ""},
        {"cube_mtllib_after_g", kAssimp + "cube_mtllib_after_g.obj",
         missing + kAssimp + "cube_mtllib_after_g.mat\".\n" + notFound("MyMaterial")},
        {"cube_usemtl", kAssimp + "cube_usemtl.obj", notFound("mtl3")},
        {"cube_with_vertexcolors", kAssimp + "cube_with_vertexcolors.obj", ""},
        {"cube_with_vertexcolors_uni", kAssimp + "cube_with_vertexcolors_uni.obj", ""},
        // A usemtl with only a blank after it names the rest of its line.
        {"empty_mat", kAssimp + "empty_mat.obj", notFound(" \n")},
        {"multiple_spaces", kAssimp + "multiple_spaces.obj", kUnused},
        {"regr01", kAssimp + "regr01.obj", ""},
        {"regr_3429812", kAssimp + "regr_3429812.obj",
         "vakReadMTL() warning: 1 line that is not a material statement was skipped in \"" +
             kAssimp + "regr_3429812.mtl\".\n"},
        {"space_in_material_name", kAssimp + "space_in_material_name.obj", ""},
        {"testmixed", kAssimp + "testmixed.obj", notFound("Default")},
    };
    for (const CorpusModel& model : corpus)
        firstFrame(model, kCorpusSlot);
}

// Points, lines and texture maps named the Windows way, in files of our own and in a real one.
TEST_F(ViewerCorpus, PointsLinesAndWindowsPaths) {
    write("points.obj", pointCloud());
    write("lines.obj", lineSet());
    ASSERT_EQ(mkdir(path("textures").c_str(), 0755), 0);
    write("textures/picture.png", redOverBluePNG());
    write("windows.obj", kWindowsPicture);
    write("picture.mtl", kWindowsLibrary);
    firstFrame({"points", "points.obj", kUnused}, kPointsSlot);
    firstFrame({"lines", "lines.obj", kUnused}, kPointsSlot);
    Image picture = firstFrame({"windows", "windows.obj", ""}, kPointsSlot);
    if (picture.width > 0) {
        EXPECT_TRUE(dominant(picture.at(150, 240), 0)) << "red above";
        EXPECT_TRUE(dominant(picture.at(150, 60), 2)) << "blue below";
    }
    firstFrame({"spider", kAssimp + "spider.obj", "", true}, kPointsSlot);
}

} // namespace
