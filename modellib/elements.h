// The OBJ statements beyond faces that the reader keeps: objects (o), smoothing groups (s),
// polylines (l) and points (p). Both passes read them through here, so they consume the same
// characters.
#ifndef VAK_ELEMENTS_H
#define VAK_ELEMENTS_H

#include "common.h"
#include "faces.h"
#include "names.h"
#include "scan.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace vak {

// Whether the word [begin, end) is the keyword of one of these statements: o, s, l or p alone.
inline bool isElementKeyword(const char* begin, const char* end) {
    return end - begin == 1 && (*begin == 'o' || *begin == 's' || *begin == 'l' || *begin == 'p');
}

// The objects of one read by name: the first o of a name appends it to model->objects, a later
// one finds it.
class ObjectIndex {
  public:
    explicit ObjectIndex(Model* model) : model_(model), room_(model->numobjects) {
        for (uint32_t i = 1; i <= model->numobjects; i++)
            objects_.insert(model->objects[i], i);
    }
    // The object named name, or 0.
    uint32_t find(const char* name) const {
        const uint32_t* found = objects_.find(name);
        return found ? *found : 0;
    }
    // The object named name, appended when there is none.
    uint32_t add(const char* name) {
        if (uint32_t found = find(name))
            return found;
        if (model_->numobjects == UINT32_MAX - 1)
            vakFatal(stderr, "vakFirstPass() failed: too many objects.\n");
        if (model_->numobjects == room_) {
            uint32_t room = room_ < 8 ? 8 : room_ < UINT32_MAX / 2 ? room_ * 2 : UINT32_MAX - 1;
            model_->objects = (char**)vakResize(model_->objects, (uint64_t)room + 1, sizeof(char*));
            model_->objects[0] = NULL;
            room_ = room;
        }
        // Counted only once its name is in place, so a failed copy leaves nothing to free twice.
        char* copy = vakStrdup(name);
        uint32_t object = model_->numobjects + 1;
        model_->objects[object] = copy;
        model_->numobjects = object;
        objects_.insert(copy, object);
        return object;
    }

  private:
    Model* model_;
    uint32_t room_; // the names model->objects has room for
    NameIndex<uint32_t> objects_;
};

// The name of an o statement: the rest of the line without the white space around it.
inline void readObjectName(Scanner& scanner, char* buf) {
    if (!scanner.restOfLine(buf))
        buf[0] = '\0';
    size_t length = strlen(buf);
    while (length > 0 && text::isSpace((unsigned char)buf[length - 1]))
        --length;
    buf[length] = '\0';
    size_t start = 0;
    while (text::isSpace((unsigned char)buf[start]))
        ++start;
    memmove(buf, buf + start, length - start + 1);
}

// The smoothing group of an s statement: its first word as a decimal number below 2^32; 0 for
// off, and for any other word or none.
inline uint32_t readSmoothingGroup(Scanner& scanner, char* buf) {
    if (!scanner.restOfLine(buf))
        return 0;
    const char* p = buf;
    while (text::isSpace((unsigned char)*p))
        ++p;
    uint64_t group = 0;
    const char* digits = p;
    while (text::isDigit((unsigned char)*p) && group <= UINT32_MAX)
        group = group * 10 + (uint64_t)(*p++ - '0');
    bool whole = p != digits && (*p == '\0' || text::isSpace((unsigned char)*p));
    return whole && group <= UINT32_MAX ? (uint32_t)group : 0;
}

// The corner of an l or p statement in the word at buf: its numbers as a face's first corner
// gives them, and in *textured whether it carries a texture coordinate. False for a word that
// does not begin with a number. Out of line, so that its forms are made once.
__attribute__((noinline)) inline bool elementCorner(const char* buf, face::Corner* corner,
                                                    bool* textured) {
    const char* end = buf + strlen(buf);
    bool signed_ = *buf == '-' || *buf == '+';
    if (!text::isDigit((unsigned char)buf[signed_]))
        return false;
    face::Form form = face::firstCornerForm(buf, end);
    *corner = face::withForm(
        form, [&](auto each) { return face::firstCorner<decltype(each)::value>(buf, end); });
    *textured = form == face::Form::All || form == face::Form::VertexTexture;
    return true;
}

// Reads the corners of an l or p statement, the words up to the end of its line, and gives each
// to take(corner, textured) as elementCorner reads it. The first word that does not begin with a
// number ends the statement, and the rest of the line is dropped. buf holds kWordMax + 1 bytes.
template <typename Take> void readElementCorners(Scanner& scanner, char* buf, Take take) {
    face::Corner corner;
    bool textured;
    while (!scanner.lineEnds() && scanner.keyword(buf)) {
        if (!elementCorner(buf, &corner, &textured)) {
            scanner.dropLine();
            return;
        }
        take(corner, textured);
    }
}

// Reads an o, s, l or p statement, its keyword in buf, and hands what it says to take:
// take.object(name) and take.smoothing(group) for o and s, take.segment(a, b, textured) for each
// segment of a polyline (textured[k] saying whether its end k carries a texture coordinate), and
// take.point(corner) for each point.
template <typename Take> void readElement(Scanner& scanner, char* buf, Take& take) {
    face::Corner last = {0, 0, 0};
    bool textured[2] = {false, false};
    bool first = true;
    switch (buf[0]) {
    case 'o':
        readObjectName(scanner, buf);
        take.object(buf);
        break;
    case 's':
        take.smoothing(readSmoothingGroup(scanner, buf));
        break;
    case 'l':
        // Each corner after the first ends a segment that the corner before it starts.
        readElementCorners(scanner, buf, [&](const face::Corner& corner, bool hasTexture) {
            textured[1] = hasTexture;
            if (!first)
                take.segment(last, corner, textured);
            first = false;
            last = corner;
            textured[0] = hasTexture;
        });
        break;
    case 'p':
        readElementCorners(scanner, buf,
                           [&](const face::Corner& corner, bool) { take.point(corner); });
        break;
    }
}

} // namespace vak

#endif
