// The private interface between the library's two halves: the functions of the core that the gl
// component calls. The gl component is a library of its own, so a shared libvak exports them;
// they have C names, marked private by the prefix vakPrivate, and are declared here only, never in
// vak.h: no program may call them, and they may change in any release.
#ifndef VAK_PRIVATE_H
#define VAK_PRIVATE_H

#include "vak.h"

#ifdef __cplusplus
extern "C" {
#endif

// What a precondition that fails does (VAK_CHECK): prints the failed expression with where it
// stands and aborts.
VAK_API __attribute__((noreturn)) void vakPrivateCheckFailed(const char* expr, const char* file,
                                                             int line, const char* func);

// vakWarn, the one message path for a warning, for the gl component.
VAK_API void vakPrivateWarn(FILE* stream, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// vakRunOperation for the gl component, whose operations cannot reach the core's bookkeeping:
// runs body(context) as one public operation that can fail and returns whether it completed.
VAK_API bool vakPrivateRunOperation(void (*body)(void* context), void* context);

// The file at path, opened as the readers open their files (through the calling thread's file
// opener when one is installed), up to limit + 1 bytes, and from disk no further than the size it
// reported when opened, so that an endless one (a file of /proc) ends and a longer one shows as
// such: a vakAlloc'd block, caller frees, its size in *size. NULL
// when the file cannot be opened. For the gl component, which reads texture images.
VAK_API void* vakPrivateReadWholeFile(const char* path, size_t limit, size_t* size);

// Narrows mode to what model can serve, by the seven tests that drawing and writing share,
// printing messages[k] on stdout for each test k that holds. Drawing passes vertexColorMessage
// too (writing passes NULL): then an eighth test, after the seven, clears MODE_VERTEXCOLOR from a
// model without colors and prints it. Returns the narrowed mode.
VAK_API uint32_t vakPrivateNarrowMode(const Model* model, uint32_t mode,
                                      const char* const messages[7],
                                      const char* vertexColorMessage);

#ifdef __cplusplus
}
#endif

#endif
