// The scanner against glibc on arbitrary bytes: the input's first bytes choose a read size and a
// script of reads, the rest is the text, read from a stream and from a memory block; any difference
// in success, value or the input left behind aborts.
#include "../tests/scan_reference.h"

#include "scan.h"

#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

const size_t kReadSizes[] = {1, 2, 3, 7, 64, vak::Scanner::kReadSize};
const char kLiterals[] = "/ex.";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    // Byte 0: the read size, and whether to read the text as a string instead of a stream.
    size_t readSize = kReadSizes[data[0] % 6];
    bool fromString = data[0] & 0x80;
    size_t count = data[1] % 16u;
    if (size < 2 + count)
        return 0;
    std::vector<vaktest::Step> steps;
    for (size_t i = 0; i < count; ++i) {
        uint8_t op = data[2 + i];
        steps.push_back({(vaktest::Read)(op % 10), kLiterals[(op / 10) % 4]});
    }
    std::string text((const char*)data + 2 + count, size - 2 - count);

    vaktest::Traces traces;
    if (fromString) {
        vak::Scanner scanner(text.data(), text.size());
        vaktest::TextStream stream(text);
        traces.scanner = vaktest::runScanner(scanner, steps);
        traces.libc = vaktest::runLibc(stream.file, steps);
    } else {
        traces = vaktest::traceBoth(text, steps, readSize);
    }
    if (traces.scanner != traces.libc || (!fromString && traces.memory != traces.libc))
        abort();
    return 0;
}
