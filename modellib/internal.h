// Internal helpers every part of the library shares: always-on precondition checks, the one
// message path and its failures, checked allocation, the mode narrowing of drawing and writing, and
// path joining.
#ifndef VAK_INTERNAL_H
#define VAK_INTERNAL_H

#include "vak.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <new>

// A precondition that stays on in every build type: prints the failed expression and aborts.
#define VAK_CHECK(expr) ((expr) ? (void)0 : vakCheckFailed(#expr, __FILE__, __LINE__, __func__))

// VAK_API on an internal name: the gl component is a library of its own and calls it in the core.
// It stays out of vak.h, so it is no part of the interface.
[[noreturn]] VAK_API void vakCheckFailed(const char* expr, const char* file, int line,
                                         const char* func);

// The one message path. Without a handler on the calling thread the text goes to stream, where
// the library has always printed it; with one, the handler gets kind and text and nothing is
// printed. Warnings come through here and the operation goes on. Exported for the gl component.
VAK_API void vakWarn(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A failure, through the same path. Without a handler the process ends with status 1; with one
// the message is kept for vakLastError and a vak::Failure unwinds to the public entry point,
// which returns its failure value. Callers hold what they allocate in owners (vak::Owned, the
// Scanner, the model record), so unwinding releases it.
[[noreturn]] void vakFatal(FILE* stream, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// A failure the caller can do without: it ends the process as vakFatal does without a handler,
// and is a warning, after which the operation goes on, with one.
void vakRecoverable(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The file opener installed on the calling thread (open is NULL when there is none).
struct VakFileOpener {
    VakOpenFile open;
    VakCloseFile close;
    void* context;
};
VakFileOpener vakFileOpener();

namespace vak {

// What vakFatal throws under a handler; only vakRunOperation catches it.
struct Failure {};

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
    }
    return false;
}

// vakRunOperation for the gl component, whose operations cannot reach the core's bookkeeping:
// runs body(context) as one public operation that can fail.
VAK_API bool vakRunOperationCall(void (*body)(void* context), void* context);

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

// The values a material holds before any statement of a library applies to it; no name.
void vakDefaultMaterial(Material* material);

// Releases what one material owns: its name, texture maps and kept statements.
void vakReleaseMaterial(Material* material);
// Opens path for reading when it is a regular file, else NULL. The readers read a file twice and
// rewind between the passes, which a pipe, FIFO, device or directory cannot serve: one would
// read as empty or differently the second time, another would never end. A FIFO is opened
// without waiting for a writer, so refusing it cannot hang.
FILE* vakOpenRegular(const char* path);

// The file at path, opened as the readers open their files (through the calling thread's file
// opener when one is installed), up to limit + 1 bytes, so that an endless one (a device, a pipe)
// ends and a longer one shows as such: a vakAlloc'd block, caller frees, its size in *size. NULL
// when the file cannot be opened. Exported for the gl component, which reads texture images.
VAK_API void* vakReadWholeFile(const char* path, size_t limit, size_t* size);

// The directory of path (vakPathDir) joined to name by plain concatenation; caller frees.
char* vakJoinPath(const char* path, const char* name);

// The shininess an Ns value gives: from the file's 0 to 1000 to OpenGL's 0 to 128 scale in two
// steps, each rounded to float.
float vakShininessFromFile(float ns);

// Whether the text from begin to end is one number that "%f" reads whole, into *value.
bool vakWholeReal(const char* begin, const char* end, float* value);
// Sizes every array of a model once, at the counts its counting pass found: what the reader does
// between its two passes.
void vakAllocateArrays(Model* model);

// Creates a group named name at the head of model's list, without looking for one: vakAddGroup
// once it has found none, and the reader, which looks through an index of its own.
Group* vakPrependGroup(Model* model, const char* name);

// What vakFindMaterial does when no material is named name: prints its message, returns 0.
uint32_t vakMaterialMissing(const char* name);

// The largest of the model's three sizes as vakExtent measures them, but in double, so a size
// beyond the float range is not cut to the largest float; 0 without vertices. Needs vertices.
double vakLargestSize(const Model* model);

// Narrows mode to what model can serve, by the seven tests that drawing and writing share,
// printing messages[k] on stdout for each test k that holds. Drawing passes vertexColorMessage
// too: then an eighth test, after the seven, clears MODE_VERTEXCOLOR from a model without colors
// and prints it. Returns the narrowed mode. Exported for the gl component, as vakCheckFailed is.
VAK_API uint32_t vakNarrowMode(const Model* model, uint32_t mode, const char* const messages[7],
                               const char* vertexColorMessage = nullptr);

// The weld's hash function is picked by a key that each weld draws afresh. The tests that attack
// it name a key of their own, find the table entry where a vector's cell starts under that key,
// and count the weld's work.
struct VakWeldKey {
    uint64_t a[3];
    uint64_t b;
};

// The home entry, in the table of a weld of count vectors with tolerance epsilon under key, of the
// cell of v; UINT64_MAX for a vector that stays out of the table.
uint64_t vakWeldHome(const VakWeldKey& key, uint32_t count, float epsilon, const float* v);

// For tests only: when pinned, each weld's first attempt uses key. steps counts the table entries
// searches passed, attempts the keys used, both summed over every weld of the calling
// thread (each thread has its own, so welds on other threads neither race on it nor count).
struct VakWeldProbe {
    bool pinned;
    VakWeldKey key;
    uint64_t steps;
    uint64_t attempts;
};
extern thread_local VakWeldProbe vakWeldProbe;

#endif
