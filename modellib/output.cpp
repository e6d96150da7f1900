// The block writer's way to the file, and the safe output file: temporary file, checks, rename.
#include "output.h"
#include "files.h"
#include "platform.h"

#include <errno.h>
#include <stdlib.h>

#include <mutex>

#include <mutex>

namespace vak {

void Writer::send(const char* data, size_t length) {
    while (length > 0 && error_ == 0) {
        size_t written = platform::writeSome(file_, data, length, &error_);
        data += written;
        length -= written;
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
// letters, until make(name) succeeds (returns 0) or fails otherwise than with EEXIST. Returns
// what make returned last, the name in *name (owned; NULL after a failure).
template <typename Make> int freshName(const char* target, char** name, Make make) {
    *name = vakJoinPath(target, ".vak-XXXXXXXX");
    char* suffix = *name + strlen(*name) - 8;
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; attempt++) {
        unsigned char random[8];
        if (!platform::randomBytes(random, sizeof random, true)) {
            error = EAGAIN;
            break;
        }
        for (int k = 0; k < 8; k++)
            suffix[k] = kLetters[random[k] % (sizeof kLetters - 1)];
        error = make(*name);
    }
    if (error != 0) {
        free(*name);
        *name = nullptr;
    }
    return error;
}

} // namespace

bool Output::isInPlace(const char* target) {
    return platform::status(target, true).kind == platform::Kind::other;
}

bool Output::open(const char* target, bool named) {
    target_ = target;
    if (named && isInPlace(target)) {
        file_ = platform::openInPlace(target);
        return file_ != nullptr;
    }
    // A name the caller did not give is looked at itself, never through a link.
    platform::Status status = platform::status(target, named);
    if (!createTemporary(target))
        return false;
    // A replaced file keeps its permissions; a new one has what the umask leaves, as with
    // fopen.
    if (status.kind == platform::Kind::regular)
        platform::setMode(file_, status.mode);
    return true;
}

int Output::close(int error) {
    if (fclose(file_) != 0 && error == 0)
        error = errno ? errno : EIO;
    file_ = nullptr;
    if (error == 0 && temp_ && platform::status(target_, false).kind == platform::Kind::directory)
        error = EISDIR;
    const char* slash = platform::lastSeparator(target_);
    if (error == 0 && temp_ && platform::nameTooLong(temp_, slash ? slash + 1 : target_))
        error = ENAMETOOLONG;
    if (error != 0)
        discard();
    return error;
}

int Output::rename() {
    int error = temp_ ? platform::replace(temp_, target_) : 0;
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
        platform::remove(temp_);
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
            platform::replace(kept, first.target_);
        else if (error != 0 && replaces)
            platform::remove(first.target_);
        else if (kept)
            platform::remove(kept);
    } else if (kept) {
        // The target is as it was: a second name goes, a file moved aside comes back.
        linked ? platform::remove(kept) : (void)platform::replace(kept, first.target_);
    }
    free(kept);
    second.discard();
    return error;
}

int Output::keepTarget(char** kept, bool* linked) const {
    *kept = nullptr;
    *linked = false;
    if (!temp_ || platform::status(target_, false).kind == platform::Kind::missing)
        return 0;
    // A second name for the file leaves it at the target until the rename replaces it; where the
    // file system has no such names, the file moves aside for that moment.
    if (freshName(target_, kept, [&](const char* name) { return platform::link(target_, name); }) ==
        0) {
        *linked = true;
        return 0;
    }
    return freshName(target_, kept,
                     [&](const char* name) { return platform::moveTo(target_, name); });
}

bool Output::createTemporary(const char* target) {
    freshName(target, &temp_, [&](const char* name) {
        int error = 0;
        file_ = platform::createNew(name, &error);
        return error;
    });
    if (file_)
        track(true);
    return file_ != nullptr;
}

void Output::track(bool live) {
    std::call_once(exitHandler, [] {
        atexit([] {
            std::lock_guard<std::mutex> lock(liveMutex);
            for (Output* output = liveOutputs; output; output = output->next_)
                platform::remove(output->temp_);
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
