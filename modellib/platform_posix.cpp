// The platform layer on every POSIX system, Linux included: files, metadata and replacement.
// Keys and memory, where Linux offers more than POSIX, are in platform_linux.cpp and
// platform_generic.cpp.
#include "platform.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace vak::platform {

FILE* openRegular(const char* path) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return NULL;
    struct stat status;
    // A regular file ignores O_NONBLOCK, so the stream reads it as any other.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return NULL;
    }
    FILE* file = fdopen(fd, "r");
    if (!file)
        close(fd);
    return file;
}

bool regularSize(FILE* file, uint64_t* size) {
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    *size = (uint64_t)status.st_size;
    return true;
}

int64_t position(FILE* file) {
    return (int64_t)ftello(file);
}

size_t readAt(FILE* file, uint64_t offset, char* out, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t got = pread(fileno(file), out + done, size - done, (off_t)(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += (size_t)got;
    }
    return done;
}

const char* lastSeparator(const char* path) {
    return strrchr(path, '/');
}

bool isAbsolute(const char* path) {
    return path[0] == '/';
}

std::vector<std::string> entries(const char* dir) {
    std::vector<std::string> names;
    // Closed however the function ends: a name that cannot be kept throws.
    std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(dir[0] ? dir : "."), closedir);
    if (!listing)
        return names;
    while (const dirent* entry = readdir(listing.get()))
        names.push_back(entry->d_name);
    return names;
}

Status status(const char* path, bool follow) {
    struct stat status;
    if ((follow ? stat(path, &status) : lstat(path, &status)) != 0)
        return {Kind::missing, 0};
    Kind kind = S_ISREG(status.st_mode)   ? Kind::regular
                : S_ISDIR(status.st_mode) ? Kind::directory
                                          : Kind::other;
    return {kind, (unsigned)(status.st_mode & 07777)};
}

bool nameTooLong(const char* path, const char* name) {
    long longest = pathconf(path, _PC_NAME_MAX);
    return longest > 0 && strlen(name) > (size_t)longest;
}

FILE* openInPlace(const char* path) {
    return fopen(path, "w");
}

// Created with mode 0666 so that the kernel applies the umask itself (mkstemp's 0600 would need
// the umask read, and changing it to read it races with other threads).
FILE* createNew(const char* path, int* error) {
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    FILE* file = fd >= 0 ? fdopen(fd, "w") : NULL;
    if (!file) {
        *error = errno;
        if (fd >= 0) {
            close(fd);
            unlink(path);
        }
    }
    return file;
}

void setMode(FILE* file, unsigned mode) {
    fchmod(fileno(file), (mode_t)mode);
}

size_t writeSome(FILE* file, const char* data, size_t length, int* error) {
    for (;;) {
        ssize_t written = write(fileno(file), data, length);
        if (written > 0)
            return (size_t)written;
        if (written < 0 && errno == EINTR)
            continue;
        *error = written < 0 ? errno : EIO;
        return 0;
    }
}

int replace(const char* from, const char* to) {
    return rename(from, to) == 0 ? 0 : errno;
}

// rename replaces a file of that name: look first, so none is lost.
int moveTo(const char* from, const char* to) {
    struct stat status;
    if (lstat(to, &status) == 0)
        return EEXIST;
    return rename(from, to) == 0 ? 0 : errno;
}

int link(const char* existing, const char* name) {
    return ::link(existing, name) == 0 ? 0 : errno;
}

void remove(const char* path) {
    unlink(path);
}

} // namespace vak::platform
