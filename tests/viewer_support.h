// What the viewer's tests share: the built viewer run as a user runs it, in a directory of its
// own on the test's display with a frame counter preloaded, keys sent through xdotool, and
// screenshots of its window. Each test places its window elsewhere on the screen (see Slot), so
// tests running side by side neither cover nor find each other's windows.
#ifndef VAK_TESTS_VIEWER_SUPPORT_H
#define VAK_TESTS_VIEWER_SUPPORT_H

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

namespace viewertest {

const char* const kTitle =
    "Viewport example - press SPACE for model aspect change, press Esc for exit";
// What h prints for a model named on the command line.
const char* const kKeys = "Keys:\n"
                          "  drag with the left button  turn the model\n"
                          "  wheel                      zoom\n"
                          "  r                          reset the view\n"
                          "  SPACE                      full-window or square viewport\n"
                          "  w                          wireframe on or off\n"
                          "  f                          flat or smooth shading\n"
                          "  t                          textures on or off\n"
                          "  c                          vertex colours on or off\n"
                          "  h                          these keys\n"
                          "  Esc                        quit\n";

// Seconds: generous for the sanitizer build on a loaded machine, never spent when passing.
const double kTimeout = 240;

// Where each test's 300 by 300 window goes, the first one with room to grow to 400 by 400; each
// test takes its own. The square from 0 to 300 at the top left is left to the windows of other
// GL tests, which open there.
enum Slot {
    kViewportSlot,
    kMissingSlot,
    kEveryFrameSlot,
    kTexturedSlot,
    kTurnSlot,
    kOnceSlot,
    kKeysSlot,
    kCorpusSlot,
    kPointsSlot
};
const int kSlotX[] = {0, 320, 640, 960, 320, 640, 960, 420, 740};
const int kSlotY[] = {620, 0, 0, 0, 310, 310, 310, 620, 620};

inline double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// Polls until done() holds or the timeout passes; true when it held.
inline bool eventually(const std::function<bool()>& done) {
    for (double end = now() + kTimeout; now() < end; usleep(20000))
        if (done())
            return true;
    return done();
}

// The standard output of a shell command; its standard error is dropped. A command still running
// after seconds is killed: one that holds the X server (import) may not end on a gentler signal,
// and the server lets its grab go only once the client is gone.
inline std::string output(const std::string& command, int seconds = 120) {
    FILE* pipe = popen(
        ("timeout -s KILL " + std::to_string(seconds) + " " + command + " 2>/dev/null").c_str(),
        "r");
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
inline Image screenshot(const std::string& window) {
    // import holds the server while it waits, now and then for good, on a window: stopped soon,
    // it holds up the other clients of the display only for a moment, and the caller tries again.
    std::string ppm = output("import -window " + window + " -depth 8 ppm:-", 10);
    Image image;
    int maxval = 0, header = 0;
    if (sscanf(ppm.c_str(), "P6 %d %d %d%n", &image.width, &image.height, &maxval, &header) != 3 ||
        maxval != 255 || ppm.size() != header + 1 + 3 * (size_t)image.width * image.height)
        return Image();
    image.rgb.assign(ppm.begin() + header + 1, ppm.end());
    return image;
}

// Whether channel c (0 red, 1 green, 2 blue) is clearly the strongest in the pixel.
inline bool dominant(const unsigned char* p, int c) {
    return p[c] > 40 && p[c] > p[(c + 1) % 3] + 20 && p[c] > p[(c + 2) % 3] + 20;
}

inline bool clear(const unsigned char* p) {
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
}

// A 2 by 2 texel PNG, red in its top row and blue in its bottom one, as the image is shown.
inline std::string redOverBluePNG() {
    return vaktest::encodePNG(2, 2, PNG_COLOR_TYPE_RGB, 8,
                              {255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255});
}

// The built viewer, running in dir with its output in files there, given GLUT's -geometry of
// its slot and then arguments; killed if still running at the end.
class Viewer {
  public:
    Viewer(const std::string& dir, Slot slot, const std::vector<std::string>& arguments = {})
        : dir(dir), x(kSlotX[slot]), y(kSlotY[slot]) {
        std::string geometry = "300x300+" + std::to_string(x) + "+" + std::to_string(y);
        words = {"vak-viewer", "-geometry", geometry};
        words.insert(words.end(), arguments.begin(), arguments.end());
        start();
    }
    ~Viewer() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Starts the viewer again when it ended because it could not connect to the display, which a
    // server busy with many clients may refuse for a moment; false when it ended otherwise or
    // still runs.
    bool restartIfNoDisplay() {
        // Looked at without reaping, so that status() still finds a viewer that ended otherwise.
        siginfo_t info = {};
        if (pid <= 0 || waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            info.si_pid != pid || err().find("failed to open display") == std::string::npos)
            return false;
        waitpid(pid, nullptr, 0);
        start();
        return true;
    }

    // The wait status once the process has ended, or -1 when it did not end in time.
    int status() {
        int status = -1;
        if (!eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }))
            return -1;
        pid = 0;
        return status;
    }

  private:
    void start() {
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(&word[0]);
        argv.push_back(nullptr);
        unlink((dir + "/frames").c_str());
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
            // The frame counter comes before the sanitizer's runtime, which it does not need.
            const char* options = getenv("ASAN_OPTIONS");
            setenv(
                "ASAN_OPTIONS",
                (std::string(options ? options : "") + ":detect_leaks=0:verify_asan_link_order=0")
                    .c_str(),
                1);
            setenv("LD_PRELOAD", VAK_FRAME_COUNTER, 1);
            setenv("VAK_FRAME_LOG", (dir + "/frames").c_str(), 1);
            execv(VAK_BINARY_DIR "/vak-viewer", argv.data());
            _exit(127);
        }
    }

  public:
    // The id of the mapped window with the viewer's title at this viewer's position, or "".
    // Only a mapped one: import grabs the server while it waits for a window to be mapped,
    // and a window that is mapping then waits for the server.
    std::string window() const {
        std::istringstream ids(
            output("xdotool search --onlyvisible --name '^" + std::string(kTitle) + "$'"));
        std::string id, here = "X=" + std::to_string(x) + "\nY=" + std::to_string(y) + "\n";
        while (ids >> id)
            if (output("xdotool getwindowgeometry --shell " + id).find(here) != std::string::npos)
                return id;
        return "";
    }

    // The frames the viewer has shown so far.
    size_t frames() const {
        return vaktest::readFile(dir + "/frames").size();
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
    std::vector<std::string> words;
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

    // Waits for the viewer's window to appear and returns its id, "" when it did not.
    static std::string mapped(Viewer& viewer) {
        std::string window;
        EXPECT_TRUE(eventually([&] {
            viewer.restartIfNoDisplay();
            return !(window = viewer.window()).empty();
        })) << "the window appears; the viewer's stderr: "
            << viewer.err();
        return window;
    }

    static void resize(const std::string& window, int width, int height) {
        output("xdotool windowsize " + window + " " + std::to_string(width) + " " +
               std::to_string(height));
    }
};

} // namespace viewertest

#endif
