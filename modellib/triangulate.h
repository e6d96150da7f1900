// The triangles of a face of four or more corners: the fan about its first corner where the face
// is convex in its own plane, the triangles ear clipping cuts where it is not. The reader builds
// every face as a fan and hands the ones that may need another shape here.
#ifndef VAK_TRIANGULATE_H
#define VAK_TRIANGULATE_H

#include "vak.h"

#include <stdint.h>

#include <vector>

namespace vak {

// Faces of more corners than this keep their fan, whatever their shape: ear clipping costs time
// quadratic in the corners, and a file may write a face of any number of them.
constexpr uint32_t kEarClipCorners = 256;

// What shaping one face needs, kept from face to face so that a read allocates it once.
struct PolygonWork {
    std::vector<const float*> positions; // each corner's vertex
    std::vector<double> points;          // each corner from corner 0, three coordinates each
    double normal[3];                    // the polygon's Newell normal
    std::vector<uint32_t> prev, next;    // the ring of corners not yet cut off
    std::vector<char> ears;              // whether each corner of the ring is an ear
    std::vector<char> reflex;            // whether each corner of the ring does not turn left
    std::vector<uint32_t> triangles;     // three corner numbers each
    std::vector<Triangle> cut;           // the face's triangles as they are cut
};

// Cuts the polygon of the count corners at positions (three floats each, count >= 4) into
// count - 2 triangles, three corner numbers each in the polygon's winding, into work.triangles,
// and returns true; or returns false where its fan about corner 0 stands: when the polygon is
// convex in the plane of its Newell normal (no corner turns right or back, repeated corners
// passed over, and no triangle of the fan turns right), when that normal is zero or not finite,
// or when ear clipping cannot finish, as on a polygon that crosses itself. Turns are seen along
// the normal, in the plane it stands on. An ear is a corner that does not turn right and whose
// triangle holds no other corner that does not turn left (a corner at the same place as one of
// its three aside); degenerate ears, collinear or repeated corners, go as soon as they are met.
// A quad is decided by the triangles on either side of each diagonal where none is flat: it is
// cut along the diagonal whose two triangles alone turn left, from corner 1, where that is not
// the fan's, as ear clipping would cut it, and keeps the fan where neither pair does (it then
// crosses itself).
bool earClip(PolygonWork& work, uint32_t count);

// Gives the face whose fan is the count triangles of model from first on (count >= 2) the
// triangles earClip cuts, in the fan's places, where the fan does not stand; a face of more
// than kEarClipCorners corners keeps its fan. Returns false, changing nothing, when the face
// names a vertex at or past known, one not yet read: the caller shapes it again once it is.
bool shapeFace(Model* model, uint32_t first, uint32_t count, uint32_t known, PolygonWork& work);

// Shapes the faces of a read once the read is complete, after the indices that name no element
// have been set to 0 and counted on the fans: a face is then shaped, and its indices counted, the
// same however the read went (in one pass, in two, or in one that went on in two). Each face's
// vertices, which may lie anywhere in the array, are fetched from memory a few faces ahead of its
// shaping, so that shaping many faces waits for memory far less than shaping each at once would.
class FaceShaper {
  public:
    // Takes the face whose triangles are the model's from first up to end, to be shaped (see
    // shapeFace) by finish.
    void add(uint32_t first, uint32_t end);
    // Makes room beforehand for everything finish needs, so that finish allocates nothing and
    // cannot fail: it may then run on a thread of its own.
    void prepare();
    // Shapes every face taken, once the model's arrays are complete and every vertex index is
    // below known.
    void finish(Model* model, uint32_t known);

  private:
    struct Face {
        uint32_t first, count;
    };
    static constexpr uint32_t kAhead = 8; // how many faces ahead the vertices are fetched

    void takeQuad(uint32_t first);
    void shapeQuads(Model* model, uint32_t known);

    // Quads, by far the most common face past a triangle, are one bit each, at their first
    // triangle counted from quadBase_: a list of them took as much memory as a tenth of the
    // triangles.
    std::vector<uint64_t> quads_;
    uint32_t quadBase_ = 0;
    std::vector<Face> faces_; // the other faces
    PolygonWork work_;
};

} // namespace vak

#endif
