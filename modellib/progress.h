// The progress of a long read or write: the bytes done and the total, reported to the calling
// thread's progress handler, which may cancel the operation.
#ifndef VAK_PROGRESS_H
#define VAK_PROGRESS_H

#include "vak.h"

#include <stdint.h>

namespace vak {

// What a cancelled operation throws; vakRunOperation catches it and fails with the message
// "function() failed: cancelled.", after everything the operation made was released.
struct Cancelled {
    const char* function;
};

// The progress of one public operation, the public function named function, of total bytes.
// It reports only when the calling thread has a progress handler and no operation around this
// one reports already (reading the material library of a model being read counts nothing):
// a report each time the bytes done pass another 1% of the total or another 16 MB, whichever
// comes first, and a last one, done equal to total, from finish.
class Progress {
  public:
    Progress(const char* function, uint64_t total);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Counts bytes done. Throws Cancelled when the handler returns false.
    void add(uint64_t bytes) {
        done_ += bytes;
        if (done_ >= next_)
            report();
    }
    // The total the rest of the operation comes to from here: bytes more than those done.
    void expectMore(uint64_t bytes) {
        total_ = done_ + bytes;
    }
    uint64_t done() const {
        return done_;
    }
    // The operation has completed, its files in place: the last report, done equal to total,
    // which can no longer cancel anything.
    void finish();

  private:
    void report();

    const char* function_;
    uint64_t total_;
    uint64_t done_ = 0;
    uint64_t next_ = UINT64_MAX; // the bytes done at which the next report is due
    Progress* outer_;            // the thread's progress before this one
    VakProgressHandler handler_ = nullptr;
    void* context_ = nullptr;
};

} // namespace vak

#endif
