// The face grammar: a face's first corner decides which of four corner forms ("%d", "%d/%d",
// "%d//%d", "%d/%d/%d") every corner of it takes, and the corners after it are read in that form
// until one converts nothing, as fscanf reads them. Both passes read faces through readFace, so
// they consume the same characters; what they do with the triangles is their emitter's.
//
// Every form is read the same ways, all giving what fscanf gives. The fast path works where the
// scanner holds the text: the first corner's token is decided and converted in place (a plain
// token of short numbers from its slashes alone), and the rest of the line is taken in one scan,
// each corner a token stepped over or converted at once. The exact fallback is the scanner's own
// stream reads, for everything else: long numbers, lines that cross a block or go on to the next,
// corners that stop part-way.
#ifndef VAK_FACES_H
#define VAK_FACES_H

#include "kernels.h"
#include "scan.h"

#include <stdint.h>
#include <string.h>

#include <string_view>
#include <type_traits>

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
// p lies in a scanner's text or in a pass's word buffer, both padded for the text kernels.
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

// How many numbers a corner of form carries.
constexpr int numbersOf(Form form) {
    return form == Form::All ? 3 : form == Form::Vertex ? 1 : 2;
}

// Whether the slashes of a token, one bit per character, lie as form's separators do: none,
// one, two apart or two side by side ("//").
template <Form form> bool slashesOf(uint32_t slashes) {
    if constexpr (form == Form::VertexNormal)
        return slashes != 0 && slashes == 3u << __builtin_ctz(slashes);
    return hasBits(slashes, numbersOf(form) - 1);
}

// Whether a token of digits and slashes alone is a complete corner of form: the form's slashes,
// none first or last and, but for the pair of "//", none beside another, so that every number
// has its digits.
template <Form form> bool isPlainCorner(const text::PlainToken& token) {
    if (!token.ended || token.length == 0 || !slashesOf<form>(token.slashes))
        return false;
    uint32_t edges = 1u | 1u << (token.length - 1);
    uint32_t pairs = form == Form::VertexNormal ? 0 : token.slashes & (token.slashes >> 1);
    return (token.slashes & edges) == 0 && pairs == 0;
}

// Steps over one corner of form at p as skipCorner does, taking a token of up to 31 characters
// followed by a blank or \n at once: its character classes are checked side by side, where
// skipCorner waits for each number's end before it can look at the next. Such a token is a
// complete corner exactly when it holds only digits, slashes and signs, the form's slashes,
// each separator after a digit, and signs only where numbers start (at the start or after a
// separator), and ends in a digit: what follows a sign or a separator can then only be a digit,
// or a sign and a digit. Anything else goes to skipCorner.
template <Form form> bool skipCornerToken(const char*& p) {
    // A lone number is stepped over sooner by its digit run than by classifying its token.
    if constexpr (form == Form::Vertex)
        return skipCorner<form>(p);
    // The common corner, unsigned numbers, is recognised with the fewest tests.
    text::PlainToken plain(p);
    if (isPlainCorner<form>(plain)) {
        p += plain.length;
        return true;
    }
    TokenClasses token(p);
    // Where a separator begins and where the number after it starts: for "//" the first slash
    // begins it and the number starts after the second.
    uint32_t separators = token.slashes, starts = token.slashes << 1;
    if constexpr (form == Form::VertexNormal) {
        separators &= ~(token.slashes << 1);
        starts = token.slashes & ~separators;
        starts <<= 1;
    }
    if (token.plain(true) && slashesOf<form>(token.slashes) &&
        (separators & ~(token.digits << 1)) == 0 && (token.signs & ~(1u | starts)) == 0 &&
        ((token.digits << 1) & (1u << token.length)) != 0) {
        p += token.length;
        return true;
    }
    return skipCorner<form>(p);
}

// Whether the token PlainToken classified is one convertPlainCorner converts: a corner of form of
// unsigned numbers of one to eight digits each, followed by a blank or \n. A pass that needs no
// numbers checks just this, in line: as a call it costs more than its tests.
template <Form form>
inline __attribute__((always_inline)) bool isShortPlainCorner(const text::PlainToken& token) {
    if (!token.ended || !slashesOf<form>(token.slashes))
        return false;
    uint32_t first = token.slashes ? (uint32_t)__builtin_ctz(token.slashes) : token.length;
    uint32_t last = token.slashes ? 31 - (uint32_t)__builtin_clz(token.slashes) : token.length;
    if (first - 1 >= 8)
        return false;
    if constexpr (form != Form::Vertex)
        if (token.length - last - 2 >= 8)
            return false;
    if constexpr (form == Form::All)
        if (last - first - 2 >= 8)
            return false;
    return true;
}

// Converts the corner token at p, followed by a blank or \n, when it is a corner of form of
// unsigned numbers of one to eight digits each, and steps over it: the slashes locate every
// number at once, where integerAt finds a number's start only once the one before it is read.
// False, with nothing changed, for any other token. Nine digits and more take the exact path:
// eight are what one load converts. token is the PlainToken of p.
template <Form form>
bool convertPlainCorner(const char*& p, const text::PlainToken& token, Corner& corner) {
    if (!isShortPlainCorner<form>(token))
        return false;
    uint32_t first = token.slashes ? (uint32_t)__builtin_ctz(token.slashes) : token.length;
    uint32_t last = token.slashes ? 31 - (uint32_t)__builtin_clz(token.slashes) : token.length;
    uint32_t lengths[2] = {first, token.length - last - 1};
    if constexpr (form == Form::All) {
        uint32_t middle = last - first - 1;
        corner.t = (int)text::shortNumberAt(p + first + 1, middle);
    }
    corner.v = (int)text::shortNumberAt(p, lengths[0]);
    if constexpr (form == Form::VertexTexture)
        corner.t = (int)text::shortNumberAt(p + last + 1, lengths[1]);
    if constexpr (form == Form::VertexNormal || form == Form::All)
        corner.n = (int)text::shortNumberAt(p + last + 1, lengths[1]);
    p += token.length;
    return true;
}

template <Form form> bool convertPlainCorner(const char*& p, Corner& corner) {
    return convertPlainCorner<form>(p, text::PlainToken(p), corner);
}

// The form a plain first-corner token takes, by its slashes alone, for convertPlainCorner to
// confirm: none, one, "//", or two apart.
inline Form plainForm(const text::PlainToken& token) {
    if (token.slashes == 0)
        return Form::Vertex;
    if (hasBits(token.slashes, 1))
        return Form::VertexTexture;
    return slashesOf<Form::VertexNormal>(token.slashes) ? Form::VertexNormal : Form::All;
}

// cornerAt's number for a corner converted straight from text into corner: numbers of at most
// 18 digits, those text::integerAt converts as "%d" does.
inline auto convertInto(Corner& corner) {
    return [&corner](const char*& q, int Corner::*field) {
        ptrdiff_t digits = text::integerAt(q, &(corner.*field));
        return digits > 0 && digits <= 18;
    };
}

// Converts one corner of form at p straight from the text into corner and steps over it: a plain
// token at once, any other number by number. False when it is not a complete corner of numbers
// of at most 18 digits; corner and p may then have changed.
template <Form form> bool convertCorner(const char*& p, Corner& corner) {
    if constexpr (form != Form::Vertex)
        if (convertPlainCorner<form>(p, corner))
            return true;
    return cornerAt<form>(p, convertInto(corner));
}

// Emits each triangle of the fan about first and the corners next() gives, as emit(a, b, c,
// form). next returns the next corner, or null where its first number did not read, which ends
// the face after the two corners every face reads (a corner that did not read repeats the one
// before it). The corners are passed where they lie, never copied: a copy would read a corner
// back whole right after its numbers were stored one by one, which waits for those stores.
template <Form form, typename Next, typename Emit>
void emitFan(const Corner& first, Next next, Emit& emit) {
    const Corner* second = next();
    const Corner* last = next();
    second = second ? second : &first;
    last = last ? last : second;
    emit(first, *second, *last, form);
    while (const Corner* corner = next()) {
        emit(first, *last, *corner, form);
        last = corner;
    }
}

// Reads a face, given its first corner: the corners after it come from the stream, and each
// triangle of the fan goes to emit, unless emit takes the rest of the line whole. A number that
// does not read keeps the previous corner's; each corner read is kept in turn in one of two
// places, which is as long as emitFan uses it. first is taken where it lies, for the reason
// emitFan gives.
template <Form form, typename Emit>
void readFan(Scanner& scanner, const Corner& first, Emit& emit) {
    if (emit.template restOfLine<form>(scanner, first))
        return;
    Corner read = first, kept[2];
    int next = 0;
    emitFan<form>(
        first,
        [&]() -> const Corner* {
            if (readCorner<form>(scanner, read) == 0)
                return nullptr;
            kept[next] = read;
            next ^= 1;
            return &kept[next ^ 1];
        },
        emit);
}

// Face lines longer than this are read corner by corner.
constexpr size_t kLineAhead = 4096;

// Whether a face line may end before the line that starts with c: no number read would enter
// a line that starts with neither white space, a digit nor a sign.
inline bool endsFaceBefore(char c) {
    return !(text::isBlank(c) || (c >= '\n' && c <= '\r') || text::isDigit((unsigned char)c) ||
             c == '-' || c == '+');
}

// Takes the rest of a face line in one scan when readFan would read the line to its end: blanks
// and corners that take(p) steps over (false when a token is not a complete corner) up to the
// \n, and a next line that no number read would enter. readFan would then read every corner and
// fail at that line's start, where this leaves the scanner. Any other line is left unread.
template <typename Take> bool takeLine(Scanner& scanner, Take take) {
    const char *p, *end;
    if (!scanner.lineAhead(kLineAhead, &p, &end) || !endsFaceBefore(*end))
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

// Takes the rest of a line of lone indices at once, as readFan takes it in Form::Vertex, where it
// holds within 32 characters before its \n only blanks and needed or more numbers of one to eight
// digits, each after a blank: every number's place is known from the line's digit runs at once,
// where a corner by corner scan finds it only once the one before is read. Each number becomes
// the v of a corner, the form's only number, in corners (room for 16; their other numbers are
// left as they are), and *count tells how many. False, with nothing read, for any other line.
// The line's characters, read once, both decide it and find its end.
inline bool takeIndexLine(Scanner& scanner, Corner* corners, uint32_t* count, uint32_t needed) {
    const char *p = scanner.ahead(), *end;
    uint32_t length, starts, ends;
    if (!text::indexLine(p, &length, &starts, &ends) || !scanner.lineEndingAt(p + length, &end) ||
        !endsFaceBefore(*end))
        return false;
    uint32_t taken = 0;
    for (; starts; starts &= starts - 1, taken++) {
        uint32_t start = (uint32_t)__builtin_ctz(starts);
        uint32_t digits = (uint32_t)__builtin_ctz(ends >> start) + 1;
        if (digits > 8)
            return false;
        corners[taken].v = (int)text::shortNumberAt(p + start, digits);
    }
    if (taken < needed)
        return false;
    *count = taken;
    scanner.skipTo(end);
    return true;
}

// Decides a face's form from the token [begin, end) of its first corner, which holds no white
// space and no NUL: "//" anywhere means vertex and normal, otherwise the first of "%d/%d/%d"
// and "%d/%d" that converts completely. A format converts exactly when skipCorner steps over it.
inline Form firstCornerForm(const char* begin, const char* end) {
    if (std::string_view(begin, (size_t)(end - begin)).find("//") != std::string_view::npos)
        return Form::VertexNormal;
    const char* p = begin;
    if (skipCorner<Form::All>(p))
        return Form::All;
    p = begin;
    if (skipCorner<Form::VertexTexture>(p))
        return Form::VertexTexture;
    return Form::Vertex;
}

// The first corner's numbers, read from its token [begin, end) in form's format as sscanf reads
// them: a complete corner straight from the token, anything else through a scanner of the token.
template <Form form> Corner firstCorner(const char* begin, const char* end) {
    Corner corner = {0, 0, 0};
    const char* p = begin;
    if (cornerAt<form>(p, convertInto(corner)))
        return corner;
    corner = {0, 0, 0};
    Scanner token(begin, (size_t)(end - begin));
    readCorner<form>(token, corner);
    return corner;
}

// Calls use with form as a constant of its type, std::integral_constant<Form, form>, so that one
// call reaches the code made for each form.
template <typename Use> auto withForm(Form form, Use use) {
    switch (form) {
    case Form::Vertex:
        return use(std::integral_constant<Form, Form::Vertex>());
    case Form::VertexTexture:
        return use(std::integral_constant<Form, Form::VertexTexture>());
    case Form::VertexNormal:
        return use(std::integral_constant<Form, Form::VertexNormal>());
    case Form::All:
        break;
    }
    return use(std::integral_constant<Form, Form::All>());
}

// Reads the face whose first corner is the token [begin, end), after that token: sscanf would
// stop at a NUL in it, so that ends it here too.
template <typename Emit>
void readFaceFrom(Scanner& scanner, const char* begin, const char* end, Emit& emit) {
    if (const void* nul = memchr(begin, '\0', (size_t)(end - begin)))
        end = (const char*)nul;
    withForm(firstCornerForm(begin, end), [&](auto form) {
        readFan<decltype(form)::value>(scanner, firstCorner<decltype(form)::value>(begin, end),
                                       emit);
    });
}

// Reads the face whose first corner is the plain token at p (token, ending at end) when
// convertPlainCorner converts it in its form; false, with nothing read, otherwise.
template <Form form, typename Emit>
bool readPlainFace(Scanner& scanner, const char* p, const text::PlainToken& token, const char* end,
                   Emit& emit) {
    Corner corner = {0, 0, 0};
    if constexpr (Emit::kNumbers) {
        if (!convertPlainCorner<form>(p, token, corner) || p != end)
            return false;
    } else if (!isShortPlainCorner<form>(token) || p + token.length != end) {
        return false;
    }
    scanner.skipTo(end);
    readFan<form>(scanner, corner, emit);
    return true;
}

// Reads one face after its keyword. Both passes read faces through here, so they consume the
// same characters. A line of lone indices is taken whole, its first corner with the rest (see
// takeIndexLine). Otherwise the first corner is looked at where the scanner holds it: a plain token
// of short numbers is converted at once, in the form its slashes give, and any other is decided and
// read from the same place. Only a token too long for that is copied out into buf (kWordMax + 1 +
// text::kPadding bytes) first.
template <typename Emit> void readFace(Scanner& scanner, char* buf, Emit emit) {
    Corner corners[16];
    uint32_t count, next = 1;
    if (takeIndexLine(scanner, corners, &count, 1)) {
        emitFan<Form::Vertex>(
            corners[0], [&]() { return next < count ? &corners[next++] : nullptr; }, emit);
        return;
    }
    const char *begin, *end;
    if (scanner.wordAhead(&begin, &end)) {
        text::PlainToken token(begin);
        bool read = withForm(plainForm(token), [&](auto form) {
            return readPlainFace<decltype(form)::value>(scanner, begin, token, end, emit);
        });
        if (!read) {
            scanner.skipTo(end);
            readFaceFrom(scanner, begin, end, emit);
        }
        return;
    }
    if (!scanner.keyword(buf))
        buf[0] = '\0';
    readFaceFrom(scanner, buf, buf + strlen(buf), emit);
}

} // namespace face
} // namespace vak

#endif
