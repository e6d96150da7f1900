// The one message path and its failures: what the library prints, or hands to the calling
// thread's handler, and how a failing operation ends: the process, or the operation.
#include "common.h"

#include <stdarg.h>
#include <stdlib.h>

#include <string>

namespace {

// What the library keeps for each thread of its messages: the caller's handler, and how the last
// operation that can fail ended. Everything else lives in the caller's models.
struct MessageState {
    VakMessageHandler handler = nullptr;
    void* handlerContext = nullptr;
    std::string failure; // the message of the failure that ended the last operation
    bool failed = false;
    int depth = 0; // public operations under way, one inside another
};

thread_local MessageState state;

// The one place a message goes out: to the handler, or printed on stream.
void deliver(VakMessageKind kind, FILE* stream, const char* format, va_list args) {
    if (!state.handler) {
        // Warnings already printed on stdout come before a message on stderr.
        if (kind == VAK_FAILURE)
            fflush(stdout);
        vfprintf(stream, format, args);
        return;
    }
    va_list measure;
    va_copy(measure, args);
    int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text(length > 0 ? (size_t)length : 0, '\0');
    vsnprintf(&text[0], text.size() + 1, format, args);
    if (kind == VAK_FAILURE) {
        state.failure = text;
        state.failed = true;
    }
    state.handler(kind, text.c_str(), state.handlerContext);
}

void message(VakMessageKind kind, FILE* stream, const char* format, ...) VAK_PRINTF(3, 4);
void message(VakMessageKind kind, FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    deliver(kind, stream, format, args);
    va_end(args);
}

// Ends the failing operation: the process without a handler, the operation with one. Whether
// there was a handler is taken before the message went out, so a handler that removes itself
// still gets its failure back as a return.
[[noreturn]] void fail(bool handled) {
    if (!handled)
        exit(1);
    throw vak::Failure();
}

} // namespace

void vakPrivateCheckFailed(const char* expr, const char* file, int line, const char* func) {
    fflush(stdout);
    fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", file, line, func, expr);
    abort();
}

void vakWarn(FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    deliver(VAK_WARNING, stream, format, args);
    va_end(args);
}

void vakPrivateWarn(FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    deliver(VAK_WARNING, stream, format, args);
    va_end(args);
}

void vakFatal(FILE* stream, const char* format, ...) {
    bool handled = state.handler != nullptr;
    va_list args;
    va_start(args, format);
    deliver(VAK_FAILURE, stream, format, args);
    va_end(args);
    fail(handled);
}

void vakRecoverable(FILE* stream, const char* format, ...) {
    bool handled = state.handler != nullptr;
    va_list args;
    va_start(args, format);
    deliver(handled ? VAK_WARNING : VAK_FAILURE, stream, format, args);
    va_end(args);
    if (!handled)
        fail(false);
}

vak::Operation::Operation() : outermost_(state.depth++ == 0) {
    if (outermost_) {
        state.failed = false;
        state.failure.clear();
    }
}

vak::Operation::~Operation() {
    state.depth--;
}

void vak::Operation::outOfMemory() {
    bool handled = state.handler != nullptr;
    message(VAK_FAILURE, stderr, "vakAlloc() failed: out of memory.\n");
    if (!handled)
        exit(1);
}

void vak::Operation::cancelled(const char* function) {
    bool handled = state.handler != nullptr;
    message(VAK_FAILURE, stderr, "%s() failed: cancelled.\n", function);
    if (!handled)
        exit(1);
}

bool vakPrivateRunOperation(void (*body)(void* context), void* context) {
    return vakRunOperation([&] { body(context); });
}

// A handler that keeps every message from going out.
static void dropMessage(VakMessageKind, const char*, void*) {}

vak::Unheard::Unheard()
    : handler_(state.handler), context_(state.handlerContext), failure_(std::move(state.failure)),
      failed_(state.failed) {
    state.handler = dropMessage;
}

vak::Unheard::~Unheard() {
    state.handler = handler_;
    state.handlerContext = context_;
    state.failure = std::move(failure_);
    state.failed = failed_;
}

void vakSetMessageHandler(VakMessageHandler handler, void* context) {
    state.handler = handler;
    state.handlerContext = handler ? context : nullptr;
}

const char* vakLastError(void) {
    return state.failed ? state.failure.c_str() : NULL;
}
