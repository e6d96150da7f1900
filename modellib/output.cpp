// The block writer's way to the file, and the safe output file: temporary file, checks, rename.
#include "output.h"
#include "files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vak {

void Writer::send(const char* data, size_t length) {
    int descriptor = fileno(file_);
    while (length > 0 && error_ == 0) {
        ssize_t written = write(descriptor, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            error_ = written < 0 ? errno : EIO;
            return;
        }
        data += written;
        length -= (size_t)written;
    }
}

bool Output::open(const char* target) {
    target_ = target;
    struct stat status;
    bool exists = stat(target, &status) == 0;
    if (exists && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        file_ = fopen(target, "w");
        return file_ != nullptr;
    }
    int fd = createTemporary(target);
    if (fd < 0)
        return false;
    // A replaced file keeps its permissions; a new one has what the umask leaves, as with
    // fopen.
    if (exists && S_ISREG(status.st_mode))
        fchmod(fd, status.st_mode & 07777);
    file_ = fdopen(fd, "w");
    if (!file_)
        close(fd);
    return file_ != nullptr;
}

Output::~Output() {
    discard();
    if (earlier_)
        unlink(earlier_);
    free(earlier_);
}

int Output::close(int error) {
    if (file_ && fclose(file_) != 0 && error == 0)
        error = errno ? errno : EIO;
    file_ = nullptr;
    return error;
}

int Output::finish(int error, bool restorable) {
    error = close(error);
    if (error == 0 && temp_ && restorable)
        error = keepEarlier();
    if (error == 0 && temp_ && rename(temp_, target_) != 0)
        error = errno;
    if (error == 0) {
        placed_ = restorable && temp_;
        free(temp_);
        temp_ = nullptr;
    }
    discard();
    return error;
}

void Output::discard() {
    if (file_)
        fclose(file_);
    file_ = nullptr;
    if (temp_)
        unlink(temp_);
    free(temp_);
    temp_ = nullptr;
}

void Output::restore() {
    if (!placed_)
        return;
    if (earlier_)
        rename(earlier_, target_);
    else
        unlink(target_);
    free(earlier_);
    earlier_ = nullptr;
    placed_ = false;
}

namespace {

// Tries fresh names beside target, target's directory then ".vak-" and eight random letters, with
// make(name), which gives a negative number with errno set when it fails, until one that is not
// taken serves. Returns what make gave, the name in *name; -1 and *name null when none served.
template <typename Make> int tryFreshNames(const char* target, char** name, Make make) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    *name = vakJoinPath(target, ".vak-XXXXXXXX");
    char* suffix = *name + strlen(*name) - 8;
    for (int attempt = 0; attempt < 100; attempt++) {
        unsigned char random[8];
        if (getrandom(random, sizeof random, 0) != (ssize_t)sizeof random)
            break;
        for (int k = 0; k < 8; k++)
            suffix[k] = kLetters[random[k] % (sizeof kLetters - 1)];
        int result = make(*name);
        if (result >= 0)
            return result;
        if (errno != EEXIST)
            break;
    }
    int error = errno;
    free(*name);
    *name = nullptr;
    errno = error;
    return -1;
}

} // namespace

int Output::createTemporary(const char* target) {
    return tryFreshNames(target, &temp_, [](const char* name) {
        return ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    });
}

int Output::keepEarlier() {
    struct stat status;
    if (stat(target_, &status) != 0 || !S_ISREG(status.st_mode))
        return 0;
    if (tryFreshNames(target_, &earlier_, [&](const char* name) { return link(target_, name); }) <
        0)
        return errno ? errno : EIO;
    return 0;
}

} // namespace vak
