// Runs a script of scanner reads twice, through vak::Scanner and through the C library's own
// fscanf/fgets on the same bytes, and records everything each read produced, so the scanner tests
// and the scanner fuzz target compare the two the same way.
#ifndef VAK_TESTS_SCAN_REFERENCE_H
#define VAK_TESTS_SCAN_REFERENCE_H

#include "scan.h"
#include "support.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

namespace vaktest {

// Reals is three "%f" in a row, as a vertex line is read: each converted value, and those left
// unchanged after the first that does not convert.
enum class Read { Word, Line, Integer, Real, Literal, Space, AtEnd, DropLine, DropWord, Reals };

struct Step {
    Read read;
    char literal; // the format character of a Literal step
};

inline std::string withoutCRLF(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

// text with each backslash that ends a line removed together with that line's \n, read from the
// start: the backslash a removal brings before a \n stays.
inline std::string withoutContinuations(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        else
            out += text[i];
    }
    return out;
}

// One entry per step: whether it succeeded and the bytes it produced (a whole pre-filled buffer for
// words and lines, so bytes after an embedded NUL count too). Then the rest of the input, read as
// line pieces the same way.
using Trace = std::vector<std::string>;

inline std::string outcome(bool ok, const void* data, size_t size) {
    return std::string(ok ? "ok:" : "no:") + std::string((const char*)data, size);
}

// Where one step writes, filled with a pattern beforehand so any byte written shows.
struct Outputs {
    Outputs() {
        memset(this, 0x5a, sizeof *this);
    }
    char buf[vak::kWordMax + 1];
    int integer;
    float real;
    float reals[3];
};

// Appends the rest of the input, read as line pieces by readLine(buf), to trace.
template <typename ReadLine> Trace& traceRest(Trace& trace, ReadLine readLine) {
    for (;;) {
        Outputs out;
        bool ok = readLine(out.buf);
        trace.push_back(outcome(ok, out.buf, sizeof out.buf));
        if (!ok)
            return trace;
    }
}

inline Trace runScanner(vak::Scanner& scanner, const std::vector<Step>& steps) {
    Trace trace;
    for (const Step& step : steps) {
        Outputs out;
        switch (step.read) {
        case Read::Word:
            trace.push_back(outcome(scanner.word(out.buf), out.buf, sizeof out.buf));
            break;
        case Read::Line:
            trace.push_back(outcome(scanner.line(out.buf), out.buf, sizeof out.buf));
            break;
        case Read::Integer:
            trace.push_back(outcome(scanner.integer(&out.integer), &out.integer, sizeof(int)));
            break;
        case Read::Real:
            trace.push_back(outcome(scanner.real(&out.real), &out.real, sizeof(float)));
            break;
        case Read::Literal:
            trace.push_back(outcome(scanner.literal(step.literal), "", 0));
            break;
        case Read::Space:
            scanner.space();
            trace.push_back(outcome(true, "", 0));
            break;
        case Read::AtEnd:
            trace.push_back(outcome(scanner.atEnd(), "", 0));
            break;
        case Read::DropLine:
            scanner.dropLine();
            trace.push_back(outcome(true, "", 0));
            break;
        case Read::DropWord:
            scanner.dropWordRest();
            trace.push_back(outcome(true, "", 0));
            break;
        case Read::Reals:
            scanner.reals(out.reals, 3);
            trace.push_back(outcome(true, out.reals, sizeof out.reals));
            break;
        }
    }
    return traceRest(trace, [&](char* buf) { return scanner.line(buf); });
}

inline Trace runLibc(FILE* file, const std::vector<Step>& steps) {
    Trace trace;
    for (const Step& step : steps) {
        Outputs out;
        switch (step.read) {
        case Read::Word:
            trace.push_back(outcome(fscanf(file, "%127s", out.buf) == 1, out.buf, sizeof out.buf));
            break;
        case Read::Line:
            trace.push_back(
                outcome(fgets(out.buf, sizeof out.buf, file) != nullptr, out.buf, sizeof out.buf));
            break;
        case Read::Integer:
            trace.push_back(
                outcome(fscanf(file, "%d", &out.integer) == 1, &out.integer, sizeof(int)));
            break;
        case Read::Real:
            trace.push_back(outcome(fscanf(file, "%f", &out.real) == 1, &out.real, sizeof(float)));
            break;
        case Read::Literal: {
            // A plain format character converts nothing, so "%n" tells whether it matched.
            char format[] = {step.literal, '%', 'n', '\0'};
            int matched = -1;
            if (fscanf(file, format, &matched) == EOF)
                matched = -1;
            trace.push_back(outcome(matched >= 0, "", 0));
            break;
        }
        case Read::Space:
            // A blank directive converts nothing (always true here): where it leaves the
            // stream is what counts.
            trace.push_back(outcome(fscanf(file, " ") >= EOF, "", 0));
            break;
        case Read::AtEnd: {
            int c = fgetc(file);
            if (c != EOF)
                ungetc(c, file);
            trace.push_back(outcome(c == EOF, "", 0));
            break;
        }
        case Read::DropLine: {
            // The readers' own discard: every character up to and including the next line feed.
            int c;
            while ((c = fgetc(file)) != EOF && c != '\n') {
            }
            trace.push_back(outcome(true, "", 0));
            break;
        }
        case Read::DropWord: {
            int c;
            while ((c = fgetc(file)) != EOF && !isspace(c)) {
            }
            if (c != EOF)
                ungetc(c, file);
            trace.push_back(outcome(true, "", 0));
            break;
        }
        case Read::Reals:
            for (int k = 0; k < 3 && fscanf(file, "%f", &out.reals[k]) == 1; k++) {
            }
            trace.push_back(outcome(true, out.reals, sizeof out.reals));
            break;
        }
    }
    return traceRest(trace,
                     [&](char* buf) { return fgets(buf, vak::kWordMax + 1, file) != nullptr; });
}

// A stream over text, closed with it.
class TextStream {
  public:
    explicit TextStream(const std::string& text) : file(textStream(text)) {}
    ~TextStream() {
        fclose(file);
    }
    TextStream(const TextStream&) = delete;
    TextStream& operator=(const TextStream&) = delete;
    FILE* file;
};

// The text as the C library must see it: the scanner drops the \r of every "\r\n", joins each
// line that ends in a backslash to the next and skips a byte-order mark at the start.
inline std::string asLibcSees(const std::string& text) {
    std::string joined = withoutContinuations(withoutCRLF(text));
    bool bom = joined.compare(0, 3, "\xEF\xBB\xBF") == 0;
    return bom ? joined.substr(3) : joined;
}

// The traces of the scanner on text (read readSize bytes at a time) from a stream and from a
// memory block, and of the C library on the same text as the C library must see it.
struct Traces {
    Trace scanner;
    Trace memory;
    Trace libc;
};

inline Traces traceBoth(const std::string& text, const std::vector<Step>& steps,
                        size_t readSize = vak::Scanner::kReadSize) {
    Traces traces;
    TextStream ours(text), theirs(asLibcSees(text));
    {
        vak::Scanner scanner(ours.file, readSize);
        traces.scanner = runScanner(scanner, steps);
    }
    {
        vak::Scanner scanner(vak::Source(text.data(), text.size()), readSize);
        traces.memory = runScanner(scanner, steps);
    }
    traces.libc = runLibc(theirs.file, steps);
    return traces;
}

} // namespace vaktest

#endif
