// Files that models name: the file opener installed on the calling thread, opening a regular
// file for the readers, and joining a name to the directory of a path.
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

// Opens path for reading when it is a regular file, else NULL. The readers read a file twice and
// rewind between the passes, which a pipe, FIFO, device or directory cannot serve: one would
// read as empty or differently the second time, another would never end. A FIFO is opened
// without waiting for a writer, so refusing it cannot hang.
FILE* vakOpenRegular(const char* path);

// The directory of path (vakPathDir) joined to name by plain concatenation; caller frees.
char* vakJoinPath(const char* path, const char* name);

#endif
