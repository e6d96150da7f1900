// Progress reports and cancellation: see progress.h.
#include "progress.h"

namespace {

// The calling thread's progress handler, and the operation that reports to it.
struct ProgressState {
    VakProgressHandler handler = nullptr;
    void* context = nullptr;
    vak::Progress* reporting = nullptr;
};

thread_local ProgressState progressState;

constexpr uint64_t kMostBytesBetweenReports = (uint64_t)16 << 20;

} // namespace

namespace vak {

Progress::Progress(const char* function, uint64_t total)
    : function_(function), total_(total), outer_(progressState.reporting) {
    if (progressState.handler && !outer_) {
        handler_ = progressState.handler;
        context_ = progressState.context;
        progressState.reporting = this;
        next_ = 0;
    }
}

Progress::~Progress() {
    if (handler_)
        progressState.reporting = outer_;
}

void Progress::report() {
    // A total that fell short of the bytes done (a forecast, a file that grew) catches up.
    if (done_ > total_)
        total_ = done_;
    if (!handler_(done_, total_, context_))
        throw Cancelled{function_};
    uint64_t step = total_ / 100;
    if (step > kMostBytesBetweenReports)
        step = kMostBytesBetweenReports;
    next_ = done_ + (step ? step : 1);
}

void Progress::finish() {
    if (handler_)
        handler_(done_, done_, context_);
    next_ = UINT64_MAX;
}

} // namespace vak

void vakSetProgressHandler(VakProgressHandler handler, void* context) {
    progressState.handler = handler;
    progressState.context = handler ? context : nullptr;
}
