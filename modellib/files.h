// Files that models name: the file opener installed on the calling thread, and joining a name to
// the directory of a path.
#ifndef VAK_FILES_H
#define VAK_FILES_H

#include "vak.h"

#include <stdio.h>

// The file opener installed on the calling thread (open is NULL when there is none).
struct VakFileOpener {
    VakOpenFile open;
    VakCloseFile close;
    void* context;
};
VakFileOpener vakFileOpener();

// The directory of path (vakPathDir) joined to name by plain concatenation; caller frees.
char* vakJoinPath(const char* path, const char* name);

#endif
