/* Preloaded into the viewer by its tests: counts the frames it shows. Each buffer swap appends
 * one byte to the file named by VAK_FRAME_LOG, so a test reads the number of frames drawn as the
 * file's size, without a hook in the viewer itself. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

typedef void (*SwapBuffers)(void* display, unsigned long drawable);

void glXSwapBuffers(void* display, unsigned long drawable) {
    static SwapBuffers swap = 0;
    static int log = -2;
    if (!swap)
        swap = (SwapBuffers)dlsym(RTLD_NEXT, "glXSwapBuffers");
    if (log == -2) {
        const char* path = getenv("VAK_FRAME_LOG");
        log = path ? open(path, O_WRONLY | O_CREAT | O_APPEND, 0644) : -1;
    }
    swap(display, drawable);
    /* After the swap, so a counted frame is one the window shows. */
    if (log >= 0 && write(log, "f", 1) != 1)
        abort();
}
