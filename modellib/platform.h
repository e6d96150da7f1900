// The operating system, behind one small layer: the only files of the library that include a
// system header are its implementations, one per platform (Linux, any POSIX system, Windows),
// which the build picks. Paths are UTF-8 everywhere; errors are errno values everywhere, so that
// messages name them with strerror's text on every platform.
#ifndef VAK_PLATFORM_H
#define VAK_PLATFORM_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace vak::platform {

// Reading.

// Opens path for binary reading when it is a regular file, in the platform's own notion of one,
// else NULL. The readers read a file twice and rewind between the passes, which a pipe, FIFO,
// device or directory cannot serve: one would read as empty or differently the second time,
// another would never end. A FIFO is opened without waiting for a writer, so refusing it cannot
// hang. Files of /proc and /sys pass for regular while reading on past their size: the block
// source reads none further (InputFile).
FILE* openRegular(const char* path);

// The size in bytes of the regular file open as file; false when file is no regular file.
bool regularSize(FILE* file, uint64_t* size);

// The position of file's stream, as ftell gives it past 2 GiB too; -1 on failure.
int64_t position(FILE* file);

// Reads up to size bytes of the regular file open as file from its byte offset on into out,
// past the stream and its position, so that threads may read parts of one file at once. Returns
// how many were read: fewer only at the end of the file or on an error.
size_t readAt(FILE* file, uint64_t offset, char* out, size_t size);

// Threads.

// How many processors the process may run on: its affinity mask where the system has one, the
// processors online otherwise; at least 1.
unsigned processors();

// Keys and memory.

// Fills bytes with size random bytes; false when the system has none to give. Only where wait is
// true does it wait for the system to gather them, as a system that has just started may need.
bool randomBytes(void* bytes, size_t size, bool wait);

// Advice that the fresh block memory of bytes bytes, a large one, is about to be filled: where
// the system has huge pages, they spare most of the page faults.
void preferHugePages(void* memory, size_t bytes);

// The same advice for a block that realloc has just grown to bytes bytes, given only where it
// can be taken for the whole of the block's own mapping.
void preferHugePagesForGrownBlock(void* memory, size_t bytes);

// Paths.

// The last character of path that ends its directory part (a '/', and on Windows a '\' or the
// ':' of a drive letter), or NULL when path has none.
const char* lastSeparator(const char* path);

// Whether path names its file from the root (or, on Windows, from a drive or a share).
bool isAbsolute(const char* path);

// The names of the entries of the directory dir ("" for the working directory), in the order
// the system gives them; none when it cannot be read.
std::vector<std::string> entries(const char* dir);

// Metadata.

enum class Kind { missing, regular, directory, other };

// What is found at a path: its kind and, for a regular file, its permission bits.
struct Status {
    Kind kind;
    unsigned mode;
};

// What is at path, following a symbolic link when follow is true and looking at the link itself
// otherwise (which is then of kind other).
Status status(const char* path, bool follow);

// Whether name is longer than the directory of the file path allows a file's name to be; false
// when that is not known.
bool nameTooLong(const char* path, const char* name);

// Writing.

// Opens path for writing in place, as it is (a device or a pipe), in binary mode; NULL on failure.
FILE* openInPlace(const char* path);

// Creates path, which must not exist, for binary writing, with the permissions a new file gets
// from the process (the umask on POSIX). Returns the stream, or NULL with the errno in *error
// (EEXIST when something has that name). The file may be removed while it is open.
FILE* createNew(const char* path, int* error);

// Gives the file open as file the permission bits mode, where the system keeps them.
void setMode(FILE* file, unsigned mode);

// Writes up to length bytes of data to file's descriptor, past the stream's buffer, retrying
// when interrupted. Returns how many were written (at least one), or 0 with the errno in *error.
size_t writeSome(FILE* file, const char* data, size_t length, int* error);

// Puts the file from at to, replacing any file there in one step: either to names the new file
// or, after a failure, what it named before. Returns 0 or the errno.
int replace(const char* from, const char* to);

// Gives the file from the new name to, which must be free: never replaces. Returns 0 or the
// errno (EEXIST when to is taken).
int moveTo(const char* from, const char* to);

// Gives the file at existing the second name name (a hard link). Returns 0 or the errno.
int link(const char* existing, const char* name);

// Removes the file path; an open one goes once it is closed.
void remove(const char* path);

} // namespace vak::platform

#endif
