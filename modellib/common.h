// What every file of the library may use: always-on precondition checks, the one message path
// and its failures, and checked allocation.
#ifndef VAK_COMMON_H
#define VAK_COMMON_H

#include "private.h"
#include "progress.h"
#include "vak.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <new>
#include <string>

// A precondition that stays on in every build type: prints the failed expression and aborts.
#define VAK_CHECK(expr)                                                                            \
    ((expr) ? (void)0 : vakPrivateCheckFailed(#expr, __FILE__, __LINE__, __func__))

// The one message path. Without a handler on the calling thread the text goes to stream, where
// the library has always printed it; with one, the handler gets kind and text and nothing is
// printed. Warnings come through here and the operation goes on. The gl component calls it as
// vakPrivateWarn.
void vakWarn(FILE* stream, const char* format, ...) VAK_PRINTF(2, 3);

// A failure, through the same path. Without a handler the process ends with status 1; with one
// the message is kept for vakLastError and a vak::Failure unwinds to the public entry point,
// which returns its failure value. Callers hold what they allocate in owners (vak::Owned, the
// Scanner, the model record), so unwinding releases it.
[[noreturn]] void vakFatal(FILE* stream, const char* format, ...) VAK_PRINTF(2, 3);

// A failure the caller can do without: it ends the process as vakFatal does without a handler,
// and is a warning, after which the operation goes on, with one.
void vakRecoverable(FILE* stream, const char* format, ...) VAK_PRINTF(2, 3);

namespace vak {

// What vakFatal throws under a handler; only vakRunOperation catches it.
struct Failure {};

// Keeps the calling thread's messages from going out while work a read does aside runs on it:
// within its extent every message goes nowhere and every failure unwinds as a vak::Failure,
// whatever handler the thread has. The read takes such a failure again on its own thread, where
// its message goes out in the one-thread read's order. The thread's handler and last failure are
// as they were afterwards.
class Unheard {
  public:
    Unheard();
    ~Unheard();
    Unheard(const Unheard&) = delete;
    Unheard& operator=(const Unheard&) = delete;

  private:
    VakMessageHandler handler_;
    void* context_;
    std::string failure_;
    bool failed_;
};

// Frees malloc'd memory: the owner of arrays and strings until they are handed on.
struct FreeDeleter {
    void operator()(void* memory) const {
        free(memory);
    }
};
template <typename T> using Owned = std::unique_ptr<T, FreeDeleter>;

// Closes a stream: the owner of a file while it is being written.
struct FileCloser {
    void operator()(FILE* file) const {
        fclose(file);
    }
};
using OwnedFile = std::unique_ptr<FILE, FileCloser>;

// Marks the extent of one public operation that can fail: the outermost one on a thread clears
// the thread's last failure on entry. A public operation called by another (vakReadMTL by the
// reader) lets a failure pass on to the outer one.
class Operation {
  public:
    Operation();
    ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
    bool outermost() const {
        return outermost_;
    }
    // Reports memory that a standard container could not get as vakAlloc reports its own.
    static void outOfMemory();
    // Reports the cancel of the public operation function, ending the process without a
    // handler; by then the operation has unwound, releasing what it made.
    static void cancelled(const char* function);

  private:
    bool outermost_;
};

} // namespace vak

// Runs body, a public operation that can fail, and returns whether it completed. It returns
// false only under a handler, after the failure's message was delivered; everything body
// allocated has been released by then.
template <typename Body> bool vakRunOperation(Body&& body) {
    vak::Operation operation;
    try {
        body();
        return true;
    } catch (const vak::Failure&) {
        if (!operation.outermost())
            throw;
    } catch (const std::bad_alloc&) {
        vak::Operation::outOfMemory();
        if (!operation.outermost())
            throw vak::Failure();
    } catch (const vak::Cancelled& cancelled) {
        if (!operation.outermost())
            throw;
        vak::Operation::cancelled(cancelled.function);
    }
    return false;
}

// Test hook: makes the n-th vakAlloc from now on the calling thread fail as if memory had run
// out, and every one after it succeed again; 0 turns injection off.
void vakFailAllocation(uint64_t n);

// Zero-filled heap memory for count elements of size bytes, from malloc so vakFreeModel and
// users can free() it. A size that overflows, or memory that runs out, is a failure.
void* vakAlloc(uint64_t count, size_t size);
// vakAlloc without the zero fill, for an array its caller writes whole: memory the allocator
// reuses is not cleared first.
void* vakAllocUncleared(uint64_t count, size_t size);
// Resizes memory (a vakAlloc'd or vakResize'd block, or null) to count elements of size, as
// realloc does: the first elements are kept and the rest are not set. Fails as vakAlloc does,
// leaving memory as it was. With hugePages, a large block that has a mapping of its own is
// backed by huge pages where the system gives them: fewer page faults, for as much as one huge
// page more than is written.
void* vakResize(void* memory, uint64_t count, size_t size, bool hugePages = false);

// A 1-based array of count + 1 vectors of width floats, element 0 included and zero.
float* vakAllocVectors(uint64_t count, int width);

// An own heap copy of text.
char* vakStrdup(const char* text);

#endif
