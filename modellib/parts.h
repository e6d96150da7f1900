// Reading one text on several threads: how many the calling thread asks for, where a text may be
// cut into parts that read on their own as they read within the whole, and a crew of threads that
// works through a list of jobs together with the calling thread.
#ifndef VAK_PARTS_H
#define VAK_PARTS_H

#include "scan.h"

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vak {

// The threads the calling thread's reads use: what vakSetReadThreads set, 0 taken as the
// processors the process may run on.
unsigned readThreads();

// The bytes of each part a read on several threads cuts its text into, about: the calling
// thread's test hook (vakSetReadPartBytes) when set, else kPartBytes.
constexpr uint64_t kPartBytes = 4u << 20;
uint64_t partBytes();

// Whether a text of size bytes is worth cutting: it holds two parts at least, the threads then
// paying for themselves. With the test hook set, any text longer than one part is cut.
bool worthCutting(uint64_t size);

// The places the text of source (size bytes, divisible) is cut at, about partBytes() apart:
// 0, then each offset where a part may begin, then size. A part may begin at a line whose first
// character no statement of the lines before can take as its own: the character after a \n that
// no continuation backslash comes before, and that begins one of the statements v, vn, vt, f, g,
// usemtl, mtllib, o, s, l, p or a # comment; the line before holds a word, its last not beginning
// with f (a face keyword, which would take the next word for its first corner, wherever it lies).
// A number or a corner read across line ends stops there just as it stops at the end of the
// input, so the lines before read the same in either part.
std::vector<uint64_t> cutText(const Source& source, uint64_t size);

// Runs job(i) for every i below count on up to threads threads, the calling thread among them,
// each job once; after each job the calling thread runs, it calls between(), which may throw
// (a cancel): the other threads then take no further job, and all are joined before it passes
// on. job must not throw. Fewer threads work when the system gives fewer.
template <typename Job, typename Between>
void runJobs(unsigned threads, size_t count, const Job& job, const Between& between) {
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    auto work = [&] {
        for (size_t i; !stop.load(std::memory_order_relaxed) && (i = next++) < count;)
            job(i);
    };
    struct Crew {
        std::vector<std::thread> threads;
        std::atomic<bool>& stop;
        ~Crew() {
            stop = true;
            for (std::thread& each : threads)
                each.join();
        }
    } crew{{}, stop};
    size_t working = threads < count ? threads : count;
    size_t helpers = working > 1 ? working - 1 : 0;
    try {
        if (helpers > 0)
            crew.threads.reserve(helpers);
        for (size_t t = 0; t < helpers; t++)
            crew.threads.emplace_back(work);
    } catch (...) {
        // No more threads to be had: those that started, and this one, do the jobs.
    }
    for (size_t i; (i = next++) < count;) {
        job(i);
        between();
    }
}

} // namespace vak

// Test hook: the bytes of the parts the calling thread's reads on several threads cut their text
// into, with no least size for cutting; 0 restores the default. Tests make them tiny so that
// parts begin at every line that may begin one.
void vakSetReadPartBytes(uint64_t bytes);

#endif
