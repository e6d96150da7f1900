// The text scanner both readers share. It reads a source, an open stream or a block of memory,
// through a block buffer of its own (or a string, for reads from a word already taken) and
// reproduces, character for character, what the C stream functions the file formats are defined
// by would consume from the text with its line ends and continuations applied:
//
//   white space  the characters isspace() accepts in the C locale: blank \t \n \v \f \r
//   line end     "\r\n" reads as "\n"; any other \r is an ordinary white-space character
//   continuation a backslash right before a line end is removed with it: the next line goes on
//                the line it ends, and every read below sees the lines so joined
//   word         fscanf "%127s": skip white space, then at most 127 non-white characters
//   line         fgets into 128 bytes: up to and including the next \n, at most 127 characters
//   drop line    the rest of the line, up to and including the next \n, whatever its length
//   drop word    the non-white characters at the cursor: what a word read left of a long word
//   integer      fscanf "%d": skip white space, optional sign, decimal digits, as glibc converts
//                and consumes them (a sign not followed by a digit is consumed and fails)
//   real         fscanf "%f": skip white space, then the longest prefix glibc's scanf takes as
//                a float (decimal with exponent, hex, inf/infinity, nan, nan(...)), rounded to
//                float as strtof rounds it; succeeds exactly when glibc's fscanf does
//   literal      a plain character of a scanf format: consumed when it matches, else left
//   space        a blank in a scanf format: skips any white space, none included
//   reals        count "%f" in a row, as "%f %f %f" reads a vertex
//   line ahead   a look at the characters up to the next \n, and the one after, without reading
//                them; readers that recognise the whole line consume it at once
//
// A UTF-8 byte-order mark at the very start of a stream, lines joined, is skipped. Nothing
// depends on the process locale. The pointer-level work under these reads is kernels.h's.
#ifndef VAK_SCAN_H
#define VAK_SCAN_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "kernels.h"
#include "progress.h"
#include "vak.h"

namespace vak {

// The longest word or line piece a read returns; buffers hold kWordMax + 1 bytes.
constexpr size_t kWordMax = 127;

// Where a scanner's bytes come from: an open stream, or a caller's block of memory, read where
// it lies. Either gives the same bytes in the same pieces, so a text scans the same from both.
class Source {
  public:
    // A stream read up to its end, or, with a limit, up to the limit-th byte from its start at
    // most, wherever its end lies.
    explicit Source(FILE* file, uint64_t limit = UINT64_MAX)
        : file_(file), data_(nullptr), size_(0), offset_(0), limit_(limit) {}
    Source(const void* data, size_t size)
        : file_(nullptr), data_((const char*)data), size_(size), offset_(0), limit_(size) {}

    // Up to size bytes into out, as fread gives them: fewer only at the end of the input.
    size_t read(char* out, size_t size);
    // Starts the input over, for a second pass. A stream's position lives in the stream, so every
    // copy of a stream source moves with it; a block's position is this copy's own.
    void rewind();
    // Whether the whole input is known to hold at most limit bytes: a block of that size, or a
    // regular file read from its start.
    bool holdsAtMost(uint64_t limit) const;
    // The bytes of the whole input: a block's size, a regular file's; 0 when it is not known.
    uint64_t size() const;
    // Counts every byte read from now on, by this source and the copies made of it, into
    // progress.
    void track(Progress* progress) {
        progress_ = progress;
    }
    // Whether parts of the input can be read apart, each on a thread of its own: a block, or a
    // regular file read from its start up to a known size; *size is then the bytes of the whole.
    bool divisible(uint64_t* size) const;
    // The bytes from begin to end of a divisible input, as a source of their own that counts no
    // progress: a part of the block, or of the file read where it lies (platform::readAt), apart
    // from the stream and from every other part.
    Source part(uint64_t begin, uint64_t end) const;

  private:
    FILE* file_;
    const char* data_;
    size_t size_;
    size_t offset_;
    Progress* progress_ = nullptr;
    uint64_t limit_;
    // For a part of a file: the offset of its first byte; size_ and offset_ then count within it.
    uint64_t origin_ = 0;
    bool part_ = false;
};

// A file a reader reads, opened through the calling thread's file opener when one is installed
// and from disk otherwise, and closed when the reader is done with it.
class InputFile {
  public:
    explicit InputFile(const char* path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool isOpen() const {
        return file_ || opened_;
    }
    // The file's bytes from its start. A file from disk is read no further than the size it
    // reported when it was opened: files of /proc and /sys claim to be regular while they hold
    // far more than their size (or no end at all), and a file that grows meanwhile cannot make a
    // read longer.
    Source source() const {
        return file_ ? Source(file_, fileSize_) : Source(data_, size_);
    }

  private:
    FILE* file_ = nullptr;
    uint64_t fileSize_ = 0; // what file_ reported when it was opened
    bool opened_ = false;   // by the opener, which gave data_ and size_
    const void* data_ = nullptr;
    size_t size_ = 0;
    VakCloseFile close_ = nullptr;
    void* context_ = nullptr;
};

class Scanner {
  public:
    // Bytes one refill asks the stream for; with what a refill keeps, the block stays within
    // 1 MiB.
    static constexpr size_t kReadSize = (1 << 20) - 1024;

    // Reads file from its current position. The scanner reads ahead: the stream's position is
    // unspecified afterwards, so a second pass rewinds the file and makes a new scanner.
    // readSize is how many bytes each refill asks for (tests make it small to put block
    // boundaries anywhere); 0 is the calling thread's choice, kReadSize unless
    // vakSetScannerReadSize made it another.
    explicit Scanner(FILE* file, size_t readSize = 0) : Scanner(Source(file), readSize) {}
    // Reads source from its current position, as the stream constructor reads a file.
    explicit Scanner(const Source& source, size_t readSize = 0);
    // Reads the first length bytes of text, as sscanf reads a string.
    Scanner(const char* text, size_t length);
    ~Scanner();
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    // A word into buf (kWordMax + 1 bytes, NUL-terminated). False at end of input.
    bool word(char* buf);
    // A line piece into buf (kWordMax + 1 bytes, NUL-terminated). False at end of input.
    bool line(char* buf);
    // A word as word() reads it, with the part of a longer word beyond kWordMax characters
    // dropped, so it is not read as the next word.
    bool keyword(char* buf) {
        if (!word(buf))
            return false;
        dropWordRest();
        return true;
    }
    // The rest of the line: its first piece into buf as line() reads it, and whatever lies beyond
    // that piece on the same line dropped. False at end of input.
    bool restOfLine(char* buf);
    // Consumes the rest of the line, up to and including the next \n, however long it is: text
    // a reader discards never comes back as statements.
    void dropLine();
    // Consumes the non-white characters at the cursor, the part of a word beyond what word()
    // returned, so it is not read as the next word.
    void dropWordRest();
    // The next word, after skipping white space, when it is shorter than kWordMax and lies whole
    // in the buffer: *begin and *end delimit it, and *end is readable (white space, or a NUL
    // where the input ends). False otherwise. Only the white space is consumed; skipTo(*end)
    // then consumes the word as word() would.
    bool wordAhead(const char** begin, const char** end);
    // "%d": true when converted; value is unchanged otherwise.
    bool integer(int* value);
    // "%f": true when converted; value is unchanged otherwise.
    bool real(float* value);
    // count of "%f" in a row, as "%f %f %f" reads them, stopping at the first that does not
    // convert. A whole vertex line is read at once: one top-up of the buffer and then each
    // common number straight from it.
    void reals(float* values, int count);
    // A literal format character c.
    bool literal(char c);
    // A white-space format directive.
    void space();
    // True when no character is left.
    bool atEnd();
    // Skips white space up to the next \n; true when that \n (left unread) or the end of the
    // input follows, so that no word is left on the line.
    bool lineEnds();
    // The characters not yet read up to and including the next \n, when that \n is among the
    // first limit of them and the buffer also holds the character after it: *begin and *end
    // delimit them, and *end is readable (the next character, or a NUL where the input ends).
    // False otherwise. Nothing is consumed.
    bool lineAhead(size_t limit, const char** begin, const char** end);
    // The end of the same line, which begins at what ahead() last gave, where its \n is known to
    // be at nl, with no \n before it: false where nl lies past the characters buffered or the
    // buffer does not hold the character after it. This spares the search where the caller found
    // the \n already.
    bool lineEndingAt(const char* nl, const char** end);
    // The characters not yet read, topped up so that at least kMargin of them are buffered
    // (fewer only where the input ends, a NUL then following the last). Nothing is consumed.
    const char* ahead() {
        ensureMargin();
        return cur_;
    }
    // Consumes the characters up to p, a position within what lineAhead or ahead gave.
    void skipTo(const char* p) {
        cur_ = (char*)p;
    }
    // How many characters have been consumed, as the scanner gives them (the CR of a "\r\n"
    // removed).
    uint64_t position() const {
        return passed_ + (uint64_t)(cur_ - start_);
    }
    // Consumes characters up to position, from a position before it: where a scanner of the
    // same input would be after reading that far.
    void skipAhead(uint64_t position);

    // The bytes each refill asks for where the maker of a scanner on the calling thread does not
    // say (see vakSetScannerReadSize).
    static size_t threadReadSize();

    // Readable bytes the scanner keeps past the end of its text, for the text kernels.
    static constexpr size_t kPadding = text::kPadding;

  private:
    // The block buffer and its cursor; the hot reads are inline below the class.
    //
    // The characters not yet read are [cur_, end_), with the CR of every "\r\n" already
    // removed, and *end_ is a NUL sentinel, so scanning loops stop at the end without a bound
    // check; kPadding readable bytes follow it, for reads of eight bytes at once. Before a token
    // the hot reads top the buffer up to kMargin characters (unless the input ends sooner), so a
    // token shorter than that is read straight from the buffer; a longer one, or input that ends
    // inside it, takes a slower path that refills as it goes.
    static constexpr size_t kMargin = 128;

    // Moves what is left to the front of the block and reads on; false when nothing came.
    bool refill();
    // Refills until kMargin characters are buffered or the input ends.
    void topUp();
    void ensureMargin() {
        if ((size_t)(end_ - cur_) < kMargin && !eof_)
            topUp();
    }
    void skipSpace() {
        for (;;) {
            while (text::isSpace(*cur_))
                ++cur_;
            if (cur_ != end_ || !refill())
                return;
        }
    }
    // The next character, consumed, or EOF; unget puts back the one just taken (as ungetc).
    int get() {
        if (cur_ == end_ && !refill())
            return EOF;
        return (unsigned char)*cur_++;
    }
    void unget(int c) {
        if (c != EOF)
            --cur_;
    }

    // Skips white space and tops up; then *length is that of the word at cur_, up to kWordMax,
    // and *buffered how many characters are buffered. False at end of input.
    bool measureWord(size_t* length, size_t* buffered);
    // The first \n among the n characters at cur_, or null.
    const char* lineFeed(size_t n) const;
    bool wordSlow(char* buf);
    bool lineSlow(char* buf);
    void dropLineSlow();
    bool integerSlow(int* value);
    // Decimals the inline path leaves: exponents, up to 19 digits.
    bool realGeneral(float* value);
    // Everything else, character by character as glibc reads it.
    bool realSlow(float* value);

    Source source_;
    size_t readSize_;
    char* block_;     // owned: the stream's block, or the copy of a long string
    char* start_;     // where the buffered characters begin
    uint64_t passed_; // characters consumed before start_
    char* cur_;
    char* end_;
    bool eof_; // the stream has nothing more to give: end_ ends the input
    // The end of the last read that what follows decides (a \r, a backslash, or both), held back
    // to be read again with it.
    char held_[2];
    size_t heldLength_ = 0;
    char small_[kWordMax + 2 + kPadding]; // the copy of a short string, its sentinel, padding
};

inline bool Scanner::word(char* buf) {
    size_t n, avail;
    if (!measureWord(&n, &avail))
        return false;
    if (n == avail && n < kWordMax && !eof_)
        return wordSlow(buf);
    // Copied: nothing past the terminating NUL is written, as fscanf writes nothing there.
    memcpy(buf, cur_, n);
    buf[n] = '\0';
    cur_ += n;
    return true;
}

inline bool Scanner::wordAhead(const char** begin, const char** end) {
    size_t n, avail;
    if (!measureWord(&n, &avail) || n >= kWordMax || (n == avail && !eof_))
        return false;
    *begin = cur_;
    *end = cur_ + n;
    return true;
}

inline bool Scanner::measureWord(size_t* length, size_t* buffered) {
    skipSpace();
    if (cur_ == end_)
        return false;
    ensureMargin();
    size_t avail = (size_t)(end_ - cur_);
    *buffered = avail;
    // Eight characters at a time: a chunk read whole stays within the padding.
    size_t limit = avail < kWordMax ? avail : kWordMax;
    size_t n = 0;
    for (;;) {
        uint64_t spaces = text::spaceMask(text::load8(cur_ + n));
        if (spaces != 0) {
            n += (size_t)(__builtin_ctzll(spaces) >> 3);
            break;
        }
        n += 8;
        if (n >= limit)
            break;
    }
    *length = n < limit ? n : limit;
    return true;
}

inline bool Scanner::line(char* buf) {
    ensureMargin();
    size_t avail = (size_t)(end_ - cur_);
    if (avail < kWordMax && !eof_)
        return lineSlow(buf);
    size_t n = avail < kWordMax ? avail : kWordMax;
    if (n == 0)
        return false;
    if (const void* nl = memchr(cur_, '\n', n))
        n = (size_t)((const char*)nl - cur_) + 1;
    memcpy(buf, cur_, n);
    buf[n] = '\0';
    cur_ += n;
    return true;
}

inline void Scanner::dropLine() {
    if (const char* nl = lineFeed((size_t)(end_ - cur_)))
        cur_ = (char*)nl + 1;
    else
        dropLineSlow();
}

inline bool Scanner::restOfLine(char* buf) {
    if (!line(buf))
        return false;
    // Every read path leaves the last character it consumed right before the cursor.
    if (cur_[-1] != '\n')
        dropLine();
    return true;
}

inline bool Scanner::integer(int* value) {
    skipSpace();
    ensureMargin();
    const char* p = cur_;
    ptrdiff_t digits = text::integerAt(p, value);
    if (digits > 18)
        return integerSlow(value);
    // With no digit nothing converts; glibc keeps a sign it took (the margin holds what
    // follows it).
    cur_ = (char*)p;
    return digits != 0;
}

inline bool Scanner::real(float* value) {
    skipSpace();
    ensureMargin();
    const char* p = cur_;
    if (text::shortRealAt(p, value)) {
        cur_ = (char*)p;
        return true;
    }
    return realGeneral(value);
}

inline void Scanner::reals(float* values, int count) {
    ensureMargin();
    const char* p = cur_;
    for (int k = 0; k < count; k++) {
        while (text::isSpace((unsigned char)*p))
            ++p;
        // Near the end of a block a number may go on in the next one: the stream reads take it.
        if (((size_t)(end_ - p) <= 32 && !eof_) || !text::shortRealAt(p, &values[k])) {
            cur_ = (char*)p;
            while (k < count && real(&values[k]))
                k++;
            return;
        }
    }
    cur_ = (char*)p;
}

inline bool Scanner::literal(char c) {
    if (cur_ == end_ && !refill())
        return false;
    if (*cur_ != c)
        return false;
    ++cur_;
    return true;
}

inline void Scanner::space() {
    skipSpace();
}

inline bool Scanner::lineAhead(size_t limit, const char** begin, const char** end) {
    ensureMargin();
    size_t avail = (size_t)(end_ - cur_);
    const char* nl = lineFeed(avail < limit ? avail : limit);
    if (!nl || !lineEndingAt(nl, end))
        return false;
    *begin = cur_;
    return true;
}

inline bool Scanner::lineEndingAt(const char* nl, const char** end) {
    if (nl >= end_ || (nl + 1 == end_ && !eof_))
        return false;
    *end = nl + 1;
    return true;
}

inline const char* Scanner::lineFeed(size_t n) const {
    return text::lineFeed(cur_, n);
}

inline bool Scanner::atEnd() {
    return cur_ == end_ && !refill();
}

inline bool Scanner::lineEnds() {
    for (;;) {
        while (*cur_ != '\n' && text::isSpace((unsigned char)*cur_))
            ++cur_;
        if (cur_ != end_)
            return *cur_ == '\n';
        if (!refill())
            return true;
    }
}

} // namespace vak

// Test hook: the bytes each refill of a scanner that the calling thread makes from then on asks
// for, where its maker does not say; 0 restores kReadSize. Tests make it small so that whole
// reads of a model meet block boundaries everywhere.
void vakSetScannerReadSize(size_t readSize);

// The name a mtllib, usemtl or newmtl line gives: its second word when it holds two or more, its
// only word when it holds one. Writes it into name (kWordMax + 1 bytes); false when line holds
// no word, leaving name untouched.
bool vakNameArgument(const char* line, char* name);

// Whether the text from begin to end is one number that "%f" reads whole, into *value.
bool vakWholeReal(const char* begin, const char* end, float* value);

// Reads count numbers as "%f %f %f" does into values, stopping at the first that does not read.
inline void vakReadReals(vak::Scanner& scanner, float* values, int count) {
    scanner.reals(values, count);
}

#endif
