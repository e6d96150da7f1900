// The face grammar: a face's first corner decides which of four corner forms ("%d", "%d/%d",
// "%d//%d", "%d/%d/%d") every corner of it takes, and the corners after it are read in that form
// until one converts nothing, as fscanf reads them. Both passes read faces through readFace, so
// they consume the same characters; what they do with the triangles is their emitter's.
//
// Each form is read three ways, all giving what fscanf gives: a whole line of well-formed corners
// taken in one scan of the text in the scanner's buffer (the fast path), a corner converted where
// the scanner holds it, and the scanner's own stream reads (the exact fallback, for everything
// else: long numbers, lines that cross a block, corners that stop part-way).
#ifndef VAK_FACES_H
#define VAK_FACES_H

#include "kernels.h"
#include "scan.h"

#include <stdint.h>
#include <string.h>

namespace vak {
namespace face {

using text::hasBits;
using text::TokenClasses;

// Which indices a face's corners carry, decided on its first corner.
enum class Form { Vertex, VertexTexture, VertexNormal, All };

// The numbers of one corner as read; a number that does not read keeps its previous value.
struct Corner {
    int v, t, n;
};

// Reads one corner in form's format ("%d", "%d/%d", "%d//%d", "%d/%d/%d") and returns how many
// numbers converted, stopping at the first that does not, as fscanf does.
template <Form form> int readCorner(Scanner& scanner, Corner& corner) {
    if (!scanner.integer(&corner.v))
        return 0;
    if constexpr (form == Form::VertexTexture)
        return scanner.literal('/') && scanner.integer(&corner.t) ? 2 : 1;
    if constexpr (form == Form::VertexNormal)
        return scanner.literal('/') && scanner.literal('/') && scanner.integer(&corner.n) ? 2 : 1;
    if constexpr (form == Form::All) {
        if (!scanner.literal('/') || !scanner.integer(&corner.t))
            return 1;
        return scanner.literal('/') && scanner.integer(&corner.n) ? 3 : 2;
    }
    return 1;
}

// Steps over one corner of form at p, each of its numbers through number(p, field), which steps
// over the number and says whether it is one to accept; false when the corner is incomplete.
// p lies in a scanner's text or in a pass's word buffer, both padded for Scanner::digitRun.
template <Form form, typename Number> bool cornerAt(const char*& p, Number number) {
    if (!number(p, &Corner::v))
        return false;
    if constexpr (form != Form::Vertex) {
        if (*p != '/')
            return false;
        ++p;
        if (form == Form::VertexNormal) {
            if (*p != '/')
                return false;
            ++p;
        }
        if (!number(p, form == Form::VertexNormal ? &Corner::n : &Corner::t))
            return false;
    }
    if constexpr (form == Form::All) {
        if (*p != '/')
            return false;
        ++p;
        return number(p, &Corner::n);
    }
    return true;
}

// Steps over one corner of form at p, of numbers with any count of digits; false when it is
// not a complete one.
template <Form form> bool skipCorner(const char*& p) {
    return cornerAt<form>(p, [](const char*& q, int Corner::*) {
        q += *q == '-' || *q == '+';
        size_t run = text::digitRun(q);
        q += run;
        return run != 0;
    });
}

// Steps over one corner of form at p as skipCorner does, taking a token of up to 31 characters
// followed by a blank or \n at once: its character classes are checked side by side, where
// skipCorner waits for each number's end before it can look at the next. Such a token is a
// complete corner exactly when it holds only digits, slashes and signs, the form's count of
// slashes, each after a digit, and signs only where numbers start (at the start or after a
// slash), and ends in a digit: what follows a sign or a slash can then only be a digit, or a
// sign and a digit. Anything else goes to skipCorner.
template <Form form> bool skipCornerToken(const char*& p) {
    if constexpr (form != Form::VertexNormal) {
        TokenClasses token(p);
        int numbers = form == Form::All ? 3 : form == Form::VertexTexture ? 2 : 1;
        if (token.plain(true) && hasBits(token.slashes, numbers - 1) &&
            (token.slashes & ~(token.digits << 1)) == 0 &&
            (token.signs & ~(1u | token.slashes << 1)) == 0 &&
            ((token.digits << 1) & (1u << token.length)) != 0) {
            p += token.length;
            return true;
        }
    }
    return skipCorner<form>(p);
}

// Converts the corner token at p, followed by a blank or \n, when it is a "%d/%d/%d" of
// unsigned numbers of one to eight digits each, and steps over it: the slashes locate every
// number at once, where integerAt finds a number's start only once the one before it is read.
// False, with nothing changed, for any other token.
inline bool convertPlainCorner(const char*& p, Corner& corner) {
    TokenClasses token(p);
    if (!token.plain(false) || !hasBits(token.slashes, 2))
        return false;
    uint32_t first = (uint32_t)__builtin_ctz(token.slashes);
    uint32_t second = (uint32_t)__builtin_ctz(token.slashes & (token.slashes - 1));
    uint32_t lengths[3] = {first, second - first - 1, token.length - second - 1};
    for (uint32_t length : lengths)
        if (length - 1 >= 8)
            return false;
    corner.v = (int)text::shortNumberAt(p, lengths[0]);
    corner.t = (int)text::shortNumberAt(p + first + 1, lengths[1]);
    corner.n = (int)text::shortNumberAt(p + second + 1, lengths[2]);
    p += token.length;
    return true;
}

// cornerAt's number for a corner converted straight from text into corner: numbers of at most
// 18 digits, those text::integerAt converts as "%d" does.
inline auto convertInto(Corner& corner) {
    return [&corner](const char*& q, int Corner::*field) {
        ptrdiff_t digits = text::integerAt(q, &(corner.*field));
        return digits > 0 && digits <= 18;
    };
}

// The first corner, read from its token as sscanf reads it: a complete corner straight from
// the token, anything else through a scanner of the token.
template <Form form> Corner readFirstCorner(const char* token) {
    Corner corner = {0, 0, 0};
    const char* p = token;
    if (cornerAt<form>(p, convertInto(corner)))
        return corner;
    corner = {0, 0, 0};
    Scanner text(token, strlen(token));
    readCorner<form>(text, corner);
    return corner;
}

// Emits each triangle of the fan about corner, the first, and the corners next(corner) reads
// into corner. next returns whether the corner's first number read; one that did not ends the
// face, after the two corners every face reads.
template <Form form, typename Next, typename Emit>
void emitFan(Corner corner, Next next, Emit& emit) {
    Corner fan[3] = {corner, corner, corner};
    next(corner);
    fan[1] = corner;
    next(corner);
    fan[2] = corner;
    emit(fan, form);
    while (next(corner)) {
        fan[1] = fan[2];
        fan[2] = corner;
        emit(fan, form);
    }
}

// Reads a face, given its first corner: the corners after it come from the stream, and each
// triangle of the fan goes to emit, unless emit takes the rest of the line whole.
template <Form form, typename Emit> void readFan(Scanner& scanner, Corner first, Emit& emit) {
    if (emit.template restOfLine<form>(scanner, first))
        return;
    emitFan<form>(
        first, [&](Corner& corner) { return readCorner<form>(scanner, corner) > 0; }, emit);
}

// Face lines longer than this are read corner by corner.
constexpr size_t kLineAhead = 4096;

// Takes the rest of a face line in one scan when readFan would read the line to its end: blanks
// and corners that take(p) steps over (false when a token is not a complete corner) up to the
// \n, and a next line that no number read would enter (it starts with neither white space, a
// digit nor a sign). readFan would then read every corner and fail at that line's start, where
// this leaves the scanner. Any other line is left unread.
template <typename Take> bool takeLine(Scanner& scanner, Take take) {
    const char *p, *end;
    if (!scanner.lineAhead(kLineAhead, &p, &end))
        return false;
    if (text::isBlank(*end) || (*end >= '\n' && *end <= '\r') ||
        text::isDigit((unsigned char)*end) || *end == '-' || *end == '+')
        return false;
    while (*p != '\n') {
        if (!text::isBlank(*p))
            return false;
        while (text::isBlank(*p))
            ++p;
        if (*p == '\n')
            break;
        if (!take(p))
            return false;
    }
    scanner.skipTo(end);
    return true;
}

// Decides a face's form from the token of its first corner: "//" anywhere means vertex and
// normal, otherwise the first of "%d/%d/%d" and "%d/%d" that converts completely. The token
// holds no white space, so a format converts exactly when skipCorner steps over it; what it
// steps over holds no "//", so only the rest of the token needs looking at.
inline Form firstCornerForm(const char* token) {
    const char* p = token;
    if (skipCorner<Form::All>(p))
        return *p && strstr(p, "//") ? Form::VertexNormal : Form::All;
    if (strstr(token, "//"))
        return Form::VertexNormal;
    p = token;
    if (skipCorner<Form::VertexTexture>(p))
        return Form::VertexTexture;
    return Form::Vertex;
}

// Reads one face after its keyword. Both passes read faces through here, so they consume the
// same characters.
// The common first corner, a complete "%d/%d/%d" token, is converted where the scanner holds
// it, which also decides the form; any other is copied out and looked at as a word.
template <typename Emit> void readFace(Scanner& scanner, char* buf, Emit emit) {
    const char *begin, *end;
    if (scanner.wordAhead(&begin, &end)) {
        Corner corner = {0, 0, 0};
        const char* p = begin;
        if ((convertPlainCorner(p, corner) || cornerAt<Form::All>(p, convertInto(corner))) &&
            p == end) {
            scanner.skipTo(end);
            return readFan<Form::All>(scanner, corner, emit);
        }
    }
    if (!scanner.keyword(buf))
        buf[0] = '\0';
    switch (firstCornerForm(buf)) {
    case Form::Vertex:
        return readFan<Form::Vertex>(scanner, readFirstCorner<Form::Vertex>(buf), emit);
    case Form::VertexTexture:
        return readFan<Form::VertexTexture>(scanner, readFirstCorner<Form::VertexTexture>(buf),
                                            emit);
    case Form::VertexNormal:
        return readFan<Form::VertexNormal>(scanner, readFirstCorner<Form::VertexNormal>(buf), emit);
    case Form::All:
        return readFan<Form::All>(scanner, readFirstCorner<Form::All>(buf), emit);
    }
}

} // namespace face
} // namespace vak

#endif
