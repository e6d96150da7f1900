// The block writer's way to the file, and the safe output file: temporary file, checks, rename.
#include "output.h"
#include "files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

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
        if (progress_)
            progress_->add((uint64_t)written);
    }
}

namespace {

// The outputs whose temporary files exist, on every thread. A failure without a handler ends the
// process from inside a write, past every destructor: the exit handler removes what they wrote.
std::mutex liveMutex;
Output* liveOutputs = nullptr;
std::once_flag exitHandler;

const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Tries fresh names beside target, target's directory joined to ".vak-" and eight random
// letters, until make(name) succeeds (returns 0 or more) or fails otherwise than with EEXIST.
// Returns what make returned, the name in *name (owned; NULL after a failure).
template <typename Make> int freshName(const char* target, char** name, Make make) {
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

bool Output::isInPlace(const char* target) {
    struct stat status;
    return stat(target, &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

bool Output::open(const char* target, bool named) {
    target_ = target;
    if (named && isInPlace(target)) {
        file_ = fopen(target, "w");
        return file_ != nullptr;
    }
    // A name the caller did not give is looked at itself, never through a link.
    struct stat status;
    bool regular =
        (named ? stat(target, &status) : lstat(target, &status)) == 0 && S_ISREG(status.st_mode);
    int fd = createTemporary(target);
    if (fd < 0)
        return false;
    // A replaced file keeps its permissions; a new one has what the umask leaves, as with
    // fopen.
    if (regular)
        fchmod(fd, status.st_mode & 07777);
    file_ = fdopen(fd, "w");
    if (!file_)
        ::close(fd);
    return file_ != nullptr;
}

int Output::close(int error) {
    if (fclose(file_) != 0 && error == 0)
        error = errno ? errno : EIO;
    file_ = nullptr;
    struct stat status;
    if (error == 0 && temp_ && lstat(target_, &status) == 0 && S_ISDIR(status.st_mode))
        error = EISDIR;
    const char* slash = strrchr(target_, '/');
    long longest = temp_ ? pathconf(temp_, _PC_NAME_MAX) : -1;
    if (error == 0 && longest > 0 && strlen(slash ? slash + 1 : target_) > (size_t)longest)
        error = ENAMETOOLONG;
    if (error != 0)
        discard();
    return error;
}

int Output::rename() {
    int error = temp_ && ::rename(temp_, target_) != 0 ? errno : 0;
    if (error == 0) {
        track(false);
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
    if (temp_) {
        unlink(temp_);
        track(false);
    }
    free(temp_);
    temp_ = nullptr;
}

int Output::renameBoth(Output& first, Output& second, bool* firstFailed) {
    *firstFailed = true;
    char* kept = nullptr;
    bool linked = false, replaces = first.temp_ != nullptr;
    int error = first.keepTarget(&kept, &linked);
    if (error == 0)
        error = first.rename();
    if (error == 0) {
        *firstFailed = false;
        error = second.rename();
        // The file first replaced goes back over the new one, or the new one goes.
        if (error != 0 && kept)
            ::rename(kept, first.target_);
        else if (error != 0 && replaces)
            unlink(first.target_);
        else if (kept)
            unlink(kept);
    } else if (kept) {
        // The target is as it was: a second name goes, a file moved aside comes back.
        linked ? unlink(kept) : ::rename(kept, first.target_);
    }
    free(kept);
    second.discard();
    return error;
}

int Output::keepTarget(char** kept, bool* linked) const {
    struct stat status;
    *kept = nullptr;
    *linked = false;
    if (!temp_ || lstat(target_, &status) != 0)
        return 0;
    // A second name for the file leaves it at the target until the rename replaces it; where the
    // file system has no such names, the file moves aside for that moment.
    if (freshName(target_, kept, [&](const char* name) { return link(target_, name); }) >= 0) {
        *linked = true;
        return 0;
    }
    return freshName(target_, kept,
                     [&](const char* name) {
                         // rename replaces a file of that name: look first, so none is lost.
                         if (lstat(name, &status) == 0) {
                             errno = EEXIST;
                             return -1;
                         }
                         return ::rename(target_, name);
                     }) >= 0
               ? 0
               : errno;
}

int Output::createTemporary(const char* target) {
    int fd = freshName(target, &temp_, [](const char* name) {
        return ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    });
    if (fd >= 0)
        track(true);
    return fd;
}

void Output::track(bool live) {
    std::call_once(exitHandler, [] {
        atexit([] {
            std::lock_guard<std::mutex> lock(liveMutex);
            for (Output* output = liveOutputs; output; output = output->next_)
                unlink(output->temp_);
        });
    });
    std::lock_guard<std::mutex> lock(liveMutex);
    if (live) {
        next_ = liveOutputs;
        previous_ = nullptr;
        if (liveOutputs)
            liveOutputs->previous_ = this;
        liveOutputs = this;
        return;
    }
    if (previous_)
        previous_->next_ = next_;
    else
        liveOutputs = next_;
    if (next_)
        next_->previous_ = previous_;
    previous_ = next_ = nullptr;
}

} // namespace vak
