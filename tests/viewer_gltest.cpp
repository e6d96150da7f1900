// The viewer end to end, as a user meets it: the built program runs in a directory of its own
// on the test's display, gets keys through xdotool and is judged by screenshots of its window.
// Each test places its window elsewhere on the screen, so tests running side by side neither
// cover nor find each other's windows.
#include "images.h"
#include "support.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const kTitle =
    "Viewport example - press SPACE for model aspect change, press Esc for exit";
const double kTimeout = 30; // seconds: generous for the sanitizer build, never spent when passing

// A thin box spanning -1..1 in y and z, its broad face towards the viewer after the viewer's
// quarter turn, wound outwards.
const char* const kBox = "v -0.2 -1 -1\nv -0.2 -1 1\nv -0.2 1 1\nv -0.2 1 -1\n"
                         "v 0.2 -1 -1\nv 0.2 -1 1\nv 0.2 1 1\nv 0.2 1 -1\n"
                         "f 1 2 3 4\nf 5 8 7 6\nf 1 5 6 2\nf 4 3 7 8\nf 1 4 8 5\nf 2 6 7 3\n";
const char* const kGreen = "newmtl green\nKa 0.2 0.8 0.2\nKd 0.2 0.8 0.2\n";

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// Polls until done() holds or the timeout passes; true when it held.
bool eventually(const std::function<bool()>& done) {
    for (double end = now() + kTimeout; now() < end; usleep(20000))
        if (done())
            return true;
    return done();
}

// The standard output of a shell command; its standard error is dropped. A tool that waits on
// a window that is going away (import does) is stopped after a while.
std::string output(const std::string& command) {
    FILE* pipe = popen(("timeout 10 " + command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return "";
    std::string text;
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        text.append(chunk, n);
    pclose(pipe);
    return text;
}

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb; // rows from the top, as the screen shows them

    // The pixel at x, y counted from the lower-left corner, as OpenGL counts.
    const unsigned char* at(int x, int y) const {
        return &rgb[3 * ((size_t)(height - 1 - y) * width + x)];
    }
};

// A screenshot of the window, empty when it cannot be taken.
Image screenshot(const std::string& window) {
    std::string ppm = output("import -window " + window + " -depth 8 ppm:-");
    Image image;
    int maxval = 0, header = 0;
    if (sscanf(ppm.c_str(), "P6 %d %d %d%n", &image.width, &image.height, &maxval, &header) != 3 ||
        maxval != 255 || ppm.size() != header + 1 + 3 * (size_t)image.width * image.height)
        return Image();
    image.rgb.assign(ppm.begin() + header + 1, ppm.end());
    return image;
}

// Whether channel c (0 red, 1 green, 2 blue) is clearly the strongest in the pixel.
bool dominant(const unsigned char* p, int c) {
    return p[c] > 40 && p[c] > p[(c + 1) % 3] + 20 && p[c] > p[(c + 2) % 3] + 20;
}

bool lit(const unsigned char* p) {
    return dominant(p, 1);
}

bool clear(const unsigned char* p) {
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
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

// The built viewer, running in dir with its output in files there, given GLUT's -geometry and
// then arguments; killed if still running at the end.
class Viewer {
  public:
    Viewer(const std::string& dir, int x, int y, const std::vector<std::string>& arguments = {})
        : dir(dir), x(x), y(y) {
        std::string geometry = "300x300+" + std::to_string(x) + "+" + std::to_string(y);
        std::vector<std::string> words = {"vak-viewer", "-geometry", geometry};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(&word[0]);
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            int out = open((dir + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open((dir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0 || chdir(dir.c_str()) != 0)
                _exit(127);
            dup2(out, 1);
            dup2(err, 2);
            // In the sanitizer build the GL driver unloads at exit before the leak check runs,
            // so what it held looks lost, with stacks that name no module. The viewer's
            // behaviour is under test here; the library's leaks are its own tests' concern.
            const char* options = getenv("ASAN_OPTIONS");
            setenv("ASAN_OPTIONS",
                   (std::string(options ? options : "") + ":detect_leaks=0").c_str(), 1);
            execv(VAK_BINARY_DIR "/vak-viewer", argv.data());
            _exit(127);
        }
    }
    ~Viewer() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // The wait status once the process has ended, or -1 when it did not end in time.
    int status() {
        int status = -1;
        if (!eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }))
            return -1;
        pid = 0;
        return status;
    }

    // The id of the window with the viewer's title at this viewer's position, or "".
    std::string window() const {
        std::istringstream ids(output("xdotool search --name '^" + std::string(kTitle) + "$'"));
        std::string id, here = "X=" + std::to_string(x) + "\nY=" + std::to_string(y) + "\n";
        while (ids >> id)
            if (output("xdotool getwindowgeometry --shell " + id).find(here) != std::string::npos)
                return id;
        return "";
    }

    std::string out() const {
        return vaktest::readFile(dir + "/stdout");
    }
    std::string err() const {
        return vaktest::readFile(dir + "/stderr");
    }

    pid_t pid = 0;

  private:
    std::string dir;
    int x, y;
};

class ViewerTest : public vaktest::TempDir {
  protected:
    void SetUp() override {
        vaktest::TempDir::SetUp();
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "the GL tests need an X display";
    }

    // Waits for the window's picture to satisfy shows, and returns the picture.
    static Image waitFor(const std::string& window, const std::function<bool(const Image&)>& shows,
                         const char* what) {
        Image image;
        EXPECT_TRUE(eventually([&] { return shows(image = screenshot(window)); })) << what;
        return image;
    }

    static void keys(const std::string& window, const std::string& names) {
        output("xdotool key --window " + window + " " + names);
    }

    // Esc ends the viewer with status 0, having printed out on stdout and nothing on stderr.
    static void expectQuitsOnEscape(Viewer& viewer, const std::string& window,
                                    const std::string& out) {
        keys(window, "Escape");
        int status = viewer.status();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_EQ(viewer.out(), out);
        EXPECT_EQ(viewer.err(), "");
    }

    static void resize(const std::string& window, int width, int height) {
        output("xdotool windowsize " + window + " " + std::to_string(width) + " " +
               std::to_string(height));
    }
};

TEST_F(ViewerTest, ShowsTheLitModelAndSwitchesViewportsWithSpace) {
    write("bronco.obj", std::string("mtllib box.mtl\nusemtl green\n") + kBox);
    write("box.mtl", kGreen);
    Viewer viewer(dir, 100, 100);
    std::string window;
    ASSERT_TRUE(eventually([&] { return !(window = viewer.window()).empty(); }));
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
    keys(window, "a A z Return Tab BackSpace 1 space");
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
        Viewer viewer(dir, 500, 100, c.arguments);
        int status = viewer.status();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
        EXPECT_EQ(viewer.err(),
                  "vakReadOBJ() failed: can't open data file \"" + std::string(c.file) + "\".\n");
        EXPECT_EQ(viewer.out(), "");
    }
}

TEST_F(ViewerTest, ModelWithoutMaterialsWarnsOnEveryFrame) {
    write("bronco.obj", kBox);
    Viewer viewer(dir, 100, 500);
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

// A 2 by 2 texel PNG, red in its top row and blue in its bottom one, as the image is shown.
std::string redOverBluePNG() {
    return vaktest::encodePNG(2, 2, PNG_COLOR_TYPE_RGB, 8,
                              {255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255});
}

// The model named on the command line, wherever it lies, with its library and texture beside
// it: the viewer draws it textured, the image the right way up, and says nothing.
TEST_F(ViewerTest, OpensTheModelNamedOnTheCommandLineAndDrawsItTextured) {
    ASSERT_EQ(mkdir(path("models").c_str(), 0755), 0);
    write("models/picture.obj", kPictureBox);
    write("models/box.mtl", "newmtl picture\nKa 1 1 1\nKd 1 1 1\nmap_Kd picture.png\n");
    write("models/picture.png", redOverBluePNG());
    Viewer viewer(dir, 500, 500, {"models/picture.obj"});
    std::string window;
    ASSERT_TRUE(eventually([&] { return !(window = viewer.window()).empty(); }));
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
    Viewer viewer(dir, 900, 500);
    std::string window;
    ASSERT_TRUE(eventually([&] { return !(window = viewer.window()).empty(); }));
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
