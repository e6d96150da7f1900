// The text scanner both readers share. It reads an open stream through a block buffer of its
// own (or a string, for reads from a word already taken) and reproduces, character for
// character, what the C stream functions the file formats are defined by would consume:
//
//   white space  the characters isspace() accepts in the C locale: blank \t \n \v \f \r
//   line end     "\r\n" reads as "\n"; any other \r is an ordinary white-space character
//   word         fscanf "%127s": skip white space, then at most 127 non-white characters
//   line         fgets into 128 bytes: up to and including the next \n, at most 127 characters
//   integer      fscanf "%d": skip white space, optional sign, decimal digits, as glibc converts
//                and consumes them (a sign not followed by a digit is consumed and fails)
//   real         fscanf "%f": skip white space, then the longest prefix glibc's scanf takes as
//                a float (decimal with exponent, hex, inf/infinity, nan, nan(...)), rounded to
//                float as strtof rounds it; succeeds exactly when glibc's fscanf does
//   literal      a plain character of a scanf format: consumed when it matches, else left
//   space        a blank in a scanf format: skips any white space, none included
//
// A UTF-8 byte-order mark at the very start of a stream is skipped. Nothing depends on the
// process locale.
#ifndef VAK_SCAN_H
#define VAK_SCAN_H

#include <stddef.h>
#include <stdio.h>

namespace vak {

// The longest word or line piece a read returns; buffers hold kWordMax + 1 bytes.
constexpr size_t kWordMax = 127;

class Scanner {
  public:
    // Reads file from its current position. The scanner reads ahead: the stream's position is
    // unspecified afterwards, so a second pass rewinds the file and makes a new scanner.
    explicit Scanner(FILE* file);
    // Reads the first length bytes of text, as sscanf reads a string.
    Scanner(const char* text, size_t length);
    ~Scanner();
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;

    // A word into buf (kWordMax + 1 bytes, NUL-terminated). False at end of input.
    bool word(char* buf);
    // A line piece into buf (kWordMax + 1 bytes, NUL-terminated). False at end of input.
    bool line(char* buf);
    // "%d": true when converted; value is unchanged otherwise.
    bool integer(int* value);
    // "%f": true when converted; value is unchanged otherwise.
    bool real(float* value);
    // A literal format character c.
    bool literal(char c);
    // A white-space format directive.
    void space();
    // True when no character is left.
    bool atEnd();

  private:
    // The block buffer and its cursor; the hot reads are inline below the class.
};

} // namespace vak

#endif
