// Reading one text on several threads: how many the calling thread asks for, where a text may be
// cut into parts that read on their own as they read within the whole, and a crew of threads that
// works through a list of jobs together with the calling thread.
#ifndef VAK_PARTS_H
#define VAK_PARTS_H

#include "scan.h"

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vak {

// The threads the calling thread's reads use: what vakSetReadThreads set, 0 taken as the
// processors the process may run on.
unsigned readThreads();

// The bytes of the parts a read on several threads cuts its text into: at most kPartBytes, and
// less towards the end of the text (a share of what is left for each thread, kLeastPartBytes at
// least), so that the threads run out of work at about the same time; the calling thread's test
// hook (vakSetReadPartBytes) sets them all when set.
constexpr uint64_t kPartBytes = 4u << 20, kLeastPartBytes = 256u << 10;

// Whether a text of size bytes is worth cutting: more than two of the largest parts, 8 MB, the
// threads then paying for themselves. With the test hook set, any text longer than one part is.
bool worthCutting(uint64_t size);

// The places the text of source (size bytes, divisible) is cut at for a read on threads threads,
// parts of the bytes above at least: 0, then each offset where a part may begin, then size. A part
// may begin at a line whose first character no statement of the lines before can take as its own:
// the character after a \n that no continuation backslash comes before, and that begins one of the
// statements v, vn, vt, f, g, usemtl, mtllib, o, s, l, p or a # comment; the line before holds a
// word, and no f in its last (where a face keyword may begin, which would take the next word for
// its first corner, wherever it lies). A number or a corner read across line ends stops there just as it
// stops at the end of the input, so the lines before read the same in either part.
std::vector<uint64_t> cutText(const Source& source, uint64_t size, unsigned threads);

// Threads that work through lists of jobs together with the calling thread, made once for a read
// and kept for each of its rounds: threads - 1 of them, fewer where the system gives fewer.
class Crew {
  public:
    explicit Crew(unsigned threads);
    // Stops the threads and waits for them.
    ~Crew();
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    // Runs job(i) for every i below count, each once, on the crew and the calling thread, and
    // returns once all are done. After each job the calling thread runs, it calls between(),
    // which may throw (a cancel): no job starts after that, and it passes on once the jobs
    // under way are done. job must not throw.
    template <typename Job, typename Between>
    void run(size_t count, const Job& job, const Between& between) {
        std::function<void(size_t)> each = job;
        start(count, &each);
        try {
            for (size_t i; (i = next_++) < count;) {
                job(i);
                between();
            }
        } catch (...) {
            next_ = count;
            finish();
            throw;
        }
        finish();
    }

  private:
    void start(size_t count, const std::function<void(size_t)>* job);
    void finish();
    void help();

    std::mutex lock_;
    std::condition_variable wake_, done_;
    const std::function<void(size_t)>* job_ = nullptr;
    size_t count_ = 0;
    std::atomic<size_t> next_{0};
    uint64_t round_ = 0;
    size_t busy_ = 0; // helpers still on this round
    bool stop_ = false;
    std::vector<std::thread> helpers_;
};

} // namespace vak

// Test hook: the bytes of the parts the calling thread's reads on several threads cut their text
// into, with no least size for cutting; 0 restores the default. Tests make them tiny so that
// parts begin at every line that may begin one.
void vakSetReadPartBytes(uint64_t bytes);

#endif
