// The threads a read asks for, and the places its text is cut into parts at.
#include "parts.h"
#include "platform.h"

using vak::Source;

namespace {

thread_local unsigned requestedThreads = 1;
thread_local uint64_t forcedPartBytes = 0; // the test hook's, or 0

// Whether c begins a statement that a line of its own holds: a keyword of the statements the
// reader reads or a comment, none of which a number ("%d", "%f", which take digits, signs, dots,
// inf and nan) or a face corner goes on into.
bool beginsStatement(char c) {
    switch (c) {
    case 'v':
    case 'f':
    case 'g':
    case 'u':
    case 'm':
    case 'o':
    case 's':
    case 'l':
    case 'p':
    case '#':
        return true;
    }
    return false;
}

// Whether the \n at window[at] is continued: a backslash comes before it, or before the \r of a
// "\r\n". offset is the text's offset of window[0]; where the bytes before lie outside the
// window, it may be.
bool continued(const char* window, size_t at, uint64_t offset) {
    size_t before = at >= 1 && window[at - 1] == '\r' ? at - 1 : at;
    if (before == 0)
        return offset != 0;
    return window[before - 1] == '\\';
}

// Whether the line that ends at the \n at window[at] leaves the next line to a statement of its
// own. It must lie whole in the window (from the text's start, or after a \n), no line end of its
// own continued, and hold a word with no f in its last: a statement may begin wherever the one
// before stopped, at a word or inside one after the number a read took from it ("1f"), and a face
// keyword reads its first corner, a word, from wherever the next word lies. A byte-order mark
// before the text's first word would hide it: that line is no place either.
bool lineLeavesNext(const char* window, size_t at, uint64_t offset) {
    if (continued(window, at, offset))
        return false;
    size_t start = at;
    while (start > 0 && window[start - 1] != '\n')
        start--;
    if (start == 0 ? offset != 0 || (unsigned char)window[0] == 0xEF
                   : continued(window, start - 1, offset))
        return false;
    bool words = false, faceInLast = false;
    for (size_t i = start; i < at; i++) {
        if (vak::text::isSpace((unsigned char)window[i]))
            continue;
        if (i == start || vak::text::isSpace((unsigned char)window[i - 1]))
            faceInLast = false;
        words = true;
        faceInLast = faceInLast || window[i] == 'f';
    }
    return words && !faceInLast;
}

// The first offset at or after from (from >= 3) where a part may begin, or size when none does:
// the character after a \n, which begins a statement, the line before leaving it to that
// statement. The text is looked at through window, kWindow bytes, each time with up to kBehind
// bytes before, which must hold the line before a place for it to be one.
constexpr size_t kWindow = 16 << 10, kBehind = 256;
uint64_t nextPartBegin(const Source& source, uint64_t from, uint64_t size, char* window) {
    while (from < size) {
        uint64_t offset = from > kBehind ? from - kBehind : 0;
        uint64_t end = size - offset < kWindow ? size : offset + kWindow;
        size_t got = source.part(offset, end).read(window, (size_t)(end - offset));
        size_t first = (size_t)(from - offset);
        if (got <= first)
            return size;
        for (size_t i = first; i < got; i++)
            if (window[i - 1] == '\n' && beginsStatement(window[i]) &&
                lineLeavesNext(window, i - 1, offset))
                return offset + i;
        from = offset + got;
    }
    return size;
}

} // namespace

namespace vak {

unsigned readThreads() {
    return requestedThreads ? requestedThreads : platform::processors();
}

bool worthCutting(uint64_t size) {
    return forcedPartBytes ? size > forcedPartBytes : size > 2 * kPartBytes;
}

std::vector<uint64_t> cutText(const Source& source, uint64_t size, unsigned threads) {
    std::vector<uint64_t> cuts = {0};
    std::vector<char> window(kWindow);
    // Parts shrink towards the end, so that the threads run out of work at about the same time.
    auto bytesFrom = [&](uint64_t at) {
        if (forcedPartBytes)
            return forcedPartBytes > 3 ? forcedPartBytes : 3;
        uint64_t share = (size - at) / (2 * (uint64_t)threads);
        return share < kLeastPartBytes ? kLeastPartBytes : share > kPartBytes ? kPartBytes : share;
    };
    for (uint64_t from = bytesFrom(0); from < size;) {
        uint64_t at = nextPartBegin(source, from, size, window.data());
        if (at >= size)
            break;
        cuts.push_back(at);
        from = at + bytesFrom(at);
    }
    cuts.push_back(size);
    return cuts;
}

Crew::Crew(unsigned threads) {
    try {
        helpers_.reserve(threads > 1 ? threads - 1 : 0);
        for (unsigned t = 1; t < threads; t++)
            helpers_.emplace_back([this] { help(); });
    } catch (...) {
        // No more threads to be had: those that started, and the calling thread, do the jobs.
    }
}

Crew::~Crew() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& each : helpers_)
        each.join();
}

void Crew::start(size_t count, const std::function<void(size_t)>* job) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        job_ = job;
        count_ = count;
        next_ = 0;
        busy_ = helpers_.size();
        round_++;
    }
    wake_.notify_all();
}

void Crew::finish() {
    std::unique_lock<std::mutex> hold(lock_);
    done_.wait(hold, [&] { return busy_ == 0; });
}

// A helper's life: each round, the jobs it can take, until the crew stops.
void Crew::help() {
    uint64_t seen = 0;
    for (;;) {
        const std::function<void(size_t)>* job;
        size_t count;
        {
            std::unique_lock<std::mutex> hold(lock_);
            wake_.wait(hold, [&] { return stop_ || round_ != seen; });
            if (stop_)
                return;
            seen = round_;
            job = job_;
            count = count_;
        }
        for (size_t i; (i = next_++) < count;)
            (*job)(i);
        std::lock_guard<std::mutex> hold(lock_);
        if (--busy_ == 0)
            done_.notify_one();
    }
}

} // namespace vak

void vakSetReadThreads(unsigned threads) {
    requestedThreads = threads;
}

void vakSetReadPartBytes(uint64_t bytes) {
    forcedPartBytes = bytes;
}
