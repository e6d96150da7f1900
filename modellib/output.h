// The writer's output: a block writer that gathers text and hands it to the file in large pieces,
// and the safe output file it writes into, which replaces its target whole or not at all.
#ifndef VAK_OUTPUT_H
#define VAK_OUTPUT_H

#include "common.h"
#include "numtext.h"

#include <stdio.h>
#include <string.h>

namespace vak {

// Text for one open file, gathered in a block and handed to the stream when the block fills.
class Writer {
  public:
    explicit Writer(FILE* file)
        : file_(file), block_((char*)vakAlloc(kBlockSize, 1)), cur_(block_) {}
    ~Writer() {
        free(block_);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Hands everything gathered so far to the file.
    void flush() {
        send(block_, (size_t)(cur_ - block_));
        cur_ = block_;
    }

    // Everything gathered handed to the file: the errno of the first write that failed, or 0.
    int finish() {
        flush();
        return error_;
    }

    // Room for length more characters at the cursor: the caller writes them and hands the new
    // end to advance(), so a whole line costs one test for room.
    char* reserve(size_t length) {
        if (length > room())
            flush();
        return cur_;
    }
    void advance(char* end) {
        cur_ = end;
    }

    void text(const char* s) {
        size_t length = strlen(s);
        if (length > room()) {
            flush();
            // Longer than a whole block (a very long name): straight to the file.
            if (length > kBlockSize) {
                send(s, length);
                return;
            }
        }
        memcpy(cur_, s, length);
        cur_ += length;
    }

    // As "%d" prints a count. No model whose arrays fit in memory counts more than INT_MAX; a
    // count field above it goes out as its unsigned value, not as the negative number "%d" would
    // make of it (count lines are comments, which the reader skips).
    void count(uint32_t value) {
        advance(formatUnsigned(reserve(kIntegerMax), value));
    }

    // As "%f" prints value.
    void real(double value) {
        advance(formatFixed(reserve(kRealMax), value));
    }

  private:
    static constexpr size_t kBlockSize = 1 << 18;

    // The one place text leaves the writer: straight to the file's descriptor, which the kernel
    // copies from, past the stream's own buffer, which would copy it once more. Nothing goes
    // through the stream, so it holds nothing to flush first. Keeps the errno of the first write
    // that fails (a full disk); after one has failed nothing more is written.
    void send(const char* data, size_t length);

    size_t room() const {
        return (size_t)(block_ + kBlockSize - cur_);
    }

    FILE* file_;
    char* block_; // owned
    char* cur_;
    int error_ = 0;
};

// One file being written: into a temporary file beside its target, renamed over the target only
// once everything is written and closed, so an existing file is either replaced whole or left as
// it was. A target that exists but is neither a regular file nor a directory (a device such as
// /dev/null, a pipe) cannot be replaced by a rename and is written in place.
class Output {
  public:
    Output() = default;
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Creates the file to write; false when it cannot be.
    bool open(const char* target);

    FILE* file() const {
        return file_;
    }

    // Closes the file, unless it is closed already; returns error, or the errno of the close
    // when error is 0. The file is not put in place yet.
    int close(int error);

    // Closes the file and puts it in place, unless error, the errno of a write that already
    // failed, is set. Returns the errno of the first failure, or 0; after a failure the target
    // is as it was and the temporary file is gone. With restorable, the file it replaced is kept
    // aside until the Output goes, so that restore() can put it back.
    int finish(int error, bool restorable = false);

    // Closes and removes what was written, leaving the target as it was.
    void discard();

    // Takes back a file that finish put in place restorably: the file it replaced goes back, or,
    // where there was none, the new one is removed. For a write of several files that fails
    // after this one was placed.
    void restore();

  private:
    // Creates a file of a fresh name beside target, for writing, and keeps its name in temp_. It
    // is created with mode 0666 so that the kernel applies the umask itself (mkstemp's 0600 would
    // need the umask read, and changing it to read it races with other threads).
    int createTemporary(const char* target);
    // Keeps the regular file at the target under a fresh name in earlier_, as a second link to
    // it, so the target stays in place meanwhile. Returns 0, or the errno of the failure.
    int keepEarlier();

    const char* target_ = nullptr;
    char* temp_ = nullptr; // owned; null when writing in place or once renamed
    FILE* file_ = nullptr;
    char* earlier_ = nullptr; // owned: the name the replaced file is kept under, or null
    bool placed_ = false;     // put in place restorably, and not taken back
};

} // namespace vak

#endif
